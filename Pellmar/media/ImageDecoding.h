#pragma once

// Larger previews of photos: HEIC files at the size the caller asks for (the "proxySize" setting),
// decoded with shrink-on-load, upright, in sRGB and without alpha. RAW files are developed with
// LibRaw. Blocks for the whole decode and write, so callers run it off the GUI thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Why a photo fails whose name is that of a picture format that no decoder here reads.
inline constexpr char undecodablePictureFormatText[] = "a picture format Quorvin cannot decode";

// The image scaled to at most `maxPixelSize` on its longer side (never enlarged), drawn as 8-bit
// sRGB without alpha (transparent parts over white); null when a side would truncate to 0.
QImage redraw(const QImage& image, int maxPixelSize);

// The photo at `path` decoded upright in 8-bit sRGB without alpha, at most `maxPixelSize` on its
// longer side and never enlarged; from the image itself, never from a smaller picture the file
// carries (a RAW file's embedded preview only when it is large enough). Throws as makePhotoPreview
// does, without the writer's errors.
QImage decodePhoto(const QString& path, int maxPixelSize);

// The photo at `path` decoded as decodePhoto does, scaled down until it just covers `cover` and
// cut to it, centred: the picture of a tile that `cover` fills. A photo too small to cover it
// keeps its own scale and is cut to no more than `cover`. Once `isCancelled` answers true the
// decode stops at its next step (a RAW develop's or a HEIC decode's step, or the end of libvips'
// computation, which is never stopped part way) and throws "no decodable image".
QImage decodePhotoCovering(const QString& path, QSize cover, const std::function<bool()>& isCancelled = {});

// Writes the photo at `path` as a HEIC of at most `maxPixelSize` on its longer side to `output`,
// and its tile image beside it (writeTileImage).
// Throws DatabaseError "unreadable image" when the file opens as no image (or only through a
// loader that is not its type's) though it is named for a format a decoder here reads,
// undecodablePictureFormatText when it is named for one that none reads, "no decodable image" when it cannot be decoded,
// tooLargeImageText (DecodeBudget.h) when it declares more pixels than a decode may take, and the
// writer's "cannot create proxy" or "proxy write failed". Once `isCancelled` answers true the
// decode stops at its next step, as decodePhotoCovering's does, and throws "no decodable image",
// writing nothing.
void makePhotoPreview(const QString& path, const QString& output, int maxPixelSize,
                      const std::function<bool()>& isCancelled = {});

// A photo's larger preview as makePhotoPreview writes it: the HEIC, and the JPEG of its tile image
// (empty when that could not be encoded).
struct EncodedPreview {
    QByteArray picture;
    QByteArray tile;
};

// The photo at `path` decoded and encoded as makePhotoPreview does, with nothing written; throws
// as makePhotoPreview does, "proxy write failed" when encoding fails.
EncodedPreview encodePhotoPreview(const QString& path, int maxPixelSize, const std::function<bool()>& isCancelled = {});

// Writes `preview` as makePhotoPreview writes its picture: the HEIC at `output` and its tile image
// beside it. Throws the writer's errors.
void writePhotoPreview(const EncodedPreview& preview, const QString& output);
