#pragma once

// Small JPEG previews taken from the previews a camera file already carries (the EXIF thumbnail
// of a JPEG, the thumbnail of a HEIF image, the preview of a RAW file), found without decoding the
// photo itself; and the image-file writer shared with the larger previews.

#include "Pellmar/index/RegularFiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <optional>

// Longest side of a small preview, in pixels.
inline constexpr int smallPreviewSize = 2048;

// Writes a JPEG of the file's embedded preview to `output`, upright. `head` is the start of the
// file, as long as headByteBudget says. False, with nothing written, when the file carries no
// usable preview; throws DatabaseError "cannot create proxy" or "proxy write failed" when writing
// fails. Blocks on the file.
bool makeThumbnail(const QString& path, const QByteArray& head, const QString& output);

// JPEG quality of small previews.
inline constexpr double smallPreviewQuality = 0.8;

// The preview a photo file carries, as makeThumbnail finds it, decoded and upright.
std::optional<QImage> embeddedThumbnail(const QString& path, const QByteArray& head);

// The JPEG that makeThumbnail writes, every byte of it written here so that what the program shows
// later is never a camera's stream: an upright EXIF thumbnail that fits is written again from its
// coefficients (rewrittenJpeg, lossless), any other embeddedThumbnail encoded at smallPreviewQuality.
std::optional<QByteArray> smallPreviewJpeg(const QString& path, const QByteArray& head);

// The bytes of the EXIF thumbnail inside the head of a JPEG file, or nothing.
std::optional<QByteArray> exifThumbnail(const QByteArray& head);

// The EXIF orientation (1 to 8) of the photo whose JPEG head this is; nothing when it has none.
std::optional<int> exifOrientation(const QByteArray& head);

// The upright reduced-resolution JPEG that the first image directory of a TIFF-structured RAW
// file describes, at most `maxPixelSize` on its longer side; nothing when there is none.
std::optional<QImage> tiffPreview(const QString& path, int maxPixelSize);

// The largest preview that LibRaw finds in a RAW file (read without developing the RAW data),
// upright and at most `maxPixelSize` on its longer side; nothing when there is none.
std::optional<QImage> rawEmbeddedPreview(const QString& path, int maxPixelSize);

// The image turned by EXIF orientation `orientation` (1 to 8; other values leave it as it is).
QImage applyOrientation(const QImage& image, int orientation);

enum class ImageFileType { jpeg, heic };

// Replaces `output` with `bytes` in one rename of a new file (a link planted at the name is replaced,
// never written through), flushed to the disk as `sync` says. Throws DatabaseError "cannot create
// proxy" when the new file cannot be created and "proxy write failed" when writing it fails.
void writeProxyFile(const QString& output, QByteArrayView bytes, FileSync sync = FileSync::beforeRename);
// The same for the file `name` of the open folder `folder`, for a caller that writes many files
// there and opens the folder once for them all. With FileSync::withFileSystem a file new to its
// name is created there directly (createNewFileAt): until the flush, nothing may name it.
void writeProxyFileAt(int folder, const QString& name, QByteArrayView bytes, FileSync sync = FileSync::beforeRename);

// `image` encoded by Qt's writer of `format` ("jpeg", "png") at `quality` (0 to 100; -1 for the
// format's default). Throws DatabaseError "proxy write failed" when it cannot be.
QByteArray encodeWithQt(const QImage& image, const char* format, int quality = -1);

// `image` encoded as JPEG or HEIC at `quality` (0 to 1), flattened onto white when it has alpha.
// Throws DatabaseError "proxy write failed" when encoding fails.
QByteArray encodeImage(const QImage& image, ImageFileType type, double quality);

// Encodes `image` as encodeImage does and replaces `output` with it in one rename, so a failed
// write leaves no partial file. Throws DatabaseError "cannot create proxy" when the output cannot
// be created and "proxy write failed" when encoding or writing fails.
void writeImageFile(const QImage& image, const QString& output, ImageFileType type, double quality);
