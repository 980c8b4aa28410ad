#pragma once

// The readings of strangers' files, each done by a reader process (ReaderPool::shared()) on the
// descriptor of the file the caller opened once: a decoder that crashes, hangs or runs out of
// memory there fails only this file. Each blocks for its reading, so callers run it off the GUI
// thread. When the reading stopped for a reason that is not the file's (the program quits, no
// reader can be started) they throw ReaderFailure.

#include "Pellmar/index/Model.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

class Defaults;
class RegularFile;

// readImageMetadata and readVideoMetadata of the open `file` named `path`; throw FileError with
// the reader's failure ("could not be read: the reader crashed", "… took too long", "… needed too
// much memory").
// With `headLength`, the photo's metadata come from its first bytes only, as from a head of that length.
MediaInfo isolatedImageMetadata(const RegularFile& file, const QString& path,
                                std::optional<qint64> headLength = std::nullopt);
MediaInfo isolatedVideoMetadata(const RegularFile& file, const QString& path);

// readImageMetadata of `head`, the first bytes of a photo named `fileName` that is not a file of
// its own here (a photo library's resource), handed to the reader as a file in memory; throws as
// isolatedImageMetadata does, FileError naming `fileName`.
MediaInfo isolatedHeadMetadata(const QByteArray& head, const QString& fileName);

// A photo's metadata (from its head of `headLength` bytes when that holds them) and its small
// preview (smallPreviewJpeg of that head, written by the reader), in one reading of the
// open `file` named `path`; throws as the above.
struct PhotoReading {
    MediaInfo info;
    std::optional<QByteArray> smallPreview;
};
PhotoReading isolatedPhotoReading(const RegularFile& file, const QString& path, qint64 headLength);

// isolatedPhotoReading of several open files, handed to readers a few in one request, starting
// no reader while `readersAtMost` run: for each, in their order, its reading or what
// isolatedPhotoReading throws for it.
struct PhotoToRead {
    const RegularFile* file = nullptr;
    QString path;
    qint64 headLength = 0;
};
std::vector<std::variant<PhotoReading, std::exception_ptr>> isolatedPhotoReadings(const std::vector<PhotoToRead>& photos,
                                                                                  int readersAtMost);

// posterImage, decodePhoto and quickLookThumbnail of the open `file` named `path`. They throw
// DatabaseError with the decoder's reason, the reader's failure, or why the file is not open; once `isCancelled` answers true
// the reading stops, throwing DatabaseError "no decodable image".
QImage isolatedPosterImage(const RegularFile& file, const QString& path, int maxPixelSize);
QImage isolatedPhotoImage(const RegularFile& file, const QString& path, int maxPixelSize,
                          const std::function<bool()>& isCancelled = {});
QImage isolatedDocumentImage(const RegularFile& file, const QString& path, int side,
                             const std::function<bool()>& isCancelled = {});

// A picture kept in the program's own folders (`bytes`, an image file named `fileName`) decoded
// by a reader, handed over as a file in memory, as isolatedPhotoImage decodes it.
QImage isolatedStoredPicture(const QByteArray& bytes, const QString& fileName, int maxPixelSize);

// makePhotoPreview of the open `file` named `path`: the reader process decodes and encodes the
// preview, which is written here, so that a stop ends the encoding at once. Throws as
// isolatedPhotoImage does, and the writer's errors.
void isolatedPhotoPreview(const RegularFile& file, const QString& path, const QString& output, int maxPixelSize,
                          const std::function<bool()>& isCancelled = {});

// makePhotoPreview of a picture the program holds (a photo library's rendering), handed to a reader
// as a file in memory, which it encodes: a stop ends the encoding at once. Throws as
// isolatedPhotoPreview does.
void isolatedPicturePreview(const QImage& picture, const QString& output, int maxPixelSize,
                            const std::function<bool()>& isCancelled = {});

// The picture a preview shows of the stranger's file at `path`, of `kind`, at most `side` on its
// longer side: a photo decoded, a video's poster frame, a document's first page; null for audio.
// Opens the file here; throws as the readings above, and FileError when it cannot be opened.
QImage isolatedFilePicture(const QString& path, MediaKind kind, int side, const std::function<bool()>& isCancelled = {});

// makeVideoProxy of the open `file` named `path`: the reader process exports into the temporary
// beside `output`, which is renamed over it here once complete. Throws as makeVideoProxy does, and
// DatabaseError with the reader's failure; once `isCancelled` answers true the export stops,
// throwing "export status 5".
void isolatedVideoProxy(const RegularFile& file, const QString& path, const QString& output,
                        const std::function<bool()>& isCancelled, const Defaults& defaults);
