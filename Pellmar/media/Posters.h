#pragma once

// Poster frames of videos: one upright frame as a JPEG.

#include <QImage>
#include <QString>

// JPEG quality of poster files.
inline constexpr double posterQuality = 0.85;

// Why a file has no poster: it has no picture track (a voice note, a song). Such a file is indexed
// without a poster; it is no failure.
inline constexpr char noVideoTrackText[] = "no video track";

// Writes the frame at half the clip's length, but at most 1 s in (the first frame at or after that
// time), upright and at most `maxPixelSize` on its longer side, as a JPEG to `output`. Throws
// DatabaseError noVideoTrackText for a file without a picture track, FFmpeg's reason when the file
// cannot be read (readingErrorText, FfmpegFiles.h) or "no video frame" when no frame decodes, and
// the image writer's "cannot create proxy" or "proxy write failed". Blocks for the decode.
void makePoster(const QString& path, const QString& output, int maxPixelSize);

// The same frame as makePoster writes, upright (turns and mirroring of the track applied); an MNG
// animation's first frame, decoded as decodePhoto decodes a picture.
QImage posterImage(const QString& path, int maxPixelSize);
