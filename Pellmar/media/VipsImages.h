#pragma once

// Bridges between QImage, the media layer's image type in memory, and libvips, which decodes,
// scales and encodes. Only the media layer's sources include this header.

#include "Pellmar/media/Thumbnails.h"
#include "Pellmar/media/VipsPicture.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// An 8-bit sRGB image (3 bands, or 4 with alpha) as a QImage; a null QImage when vips fails.
QImage toQImage(const VipsPicture& image);

// A copy of `image` in vips' memory, RGB or RGBA with 8 bits per band.
VipsPicture toVips(const QImage& image);

// The libvips loader that decodes the file named `file` (its encoded path) as the photo its name
// says it is. libvips tells a format by content; a loader outside its trusted set is taken only
// for a file named for that loader's format, ImageMagick's for a file named for one of the
// formats it is let read (magickSource). Nothing when no loader fits or the one that fits is
// blocked in this process.
const char* photoLoader(const QByteArray& file);

// The libvips loader that decodes, through `source`, the file named `file` as the photo its name
// says it is, as photoLoader chooses among the loaders that read sources; nothing when none fits.
const char* photoSourceLoader(const VipsSourceHeld& source, const QByteArray& file);

// Whether `file` is named for a picture format that a loader let run in the reader processes
// decodes.
bool namedForDecodedFormat(const QByteArray& file);

// Whether `loader` is ImageMagick's.
bool isMagickLoader(const char* loader);

// `file` as ImageMagick is to open it when its name is that of a picture format ImageMagick may
// read: with the format's name before it ("BMP:<file>"), so that ImageMagick reads it as that
// format only, whatever its content looks like. Empty for any other name.
QByteArray magickSource(const QByteArray& file);

// The JPEG `data` decoded with shrink-on-load to at most `maxPixelSize` on its longer side, never
// enlarged and not turned by any orientation it carries itself; nothing when it is no JPEG, vips
// cannot decode it or it declares more pixels than a decode may take.
std::optional<QImage> decodeShrunk(const QByteArray& data, int maxPixelSize);

// The image without its alpha, laid on white: dark artwork on transparency (icons, logos, scans)
// stays visible in every preview. An image without alpha is returned as it is.
VipsPicture flattenedOnWhite(const VipsPicture& image);

// The bytes of the file writeImageFile writes, for an image in vips; an image with alpha is
// flattened onto white first. Throws DatabaseError "proxy write failed" when encoding fails.
QByteArray encodedImage(const VipsPicture& image, ImageFileType type, double quality);

// writeImageFile for an image in vips, as encodedImage encodes it.
void saveImageFile(const VipsPicture& image, const QString& output, ImageFileType type, double quality);

// The bytes of the tile image of a preview in vips; empty when it cannot be encoded.
QByteArray encodedTileImage(const VipsPicture& preview);

// writeTileImage for a preview in vips.
void saveTileImage(const VipsPicture& preview, const QString& previewPath);
