/*
 * Makes the small JPEG tile images that sit beside preview files. encodedTileImage scales a
 * libvips picture so that its shorter side is tileImageSide and encodes it, and
 * writeEncodedTileImage writes those bytes or removes the tile file. writeTileImage starts from a
 * QImage already in memory, and makeTileImage starts from a preview file on disk. A libvips or
 * write failure never escapes: it ends with no tile file, and callers see only an empty result or
 * false.
 */
#include "Pellmar/media/TileImages.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/media/ImageDecoding.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/OwnPictures.h"
#include "Pellmar/media/VipsImages.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr double tileImageQuality = 0.85;

// The scale that brings the shorter side of a `width` x `height` picture to tileImageSide, at most 1.
double tileScale(int width, int height)
{
    // For example, 4000 x 3000 gives 352 / 3000 ≈ 0.117, while 200 x 100 gives 3.52, which is
    // capped to 1 so that nothing is enlarged; the max(1, ...) keeps an empty picture from
    // dividing by zero.
    return std::min(1.0, double(tileImageSide) / std::max(1, std::min(width, height)));
}

} // namespace

QString tileImagePath(const QString& previewPath)
{
    const qsizetype dot = previewPath.lastIndexOf(u'.');
    // A dot only counts when it comes after the last slash and is not the first character of the
    // name: "a/b.jpg" gives "a/b.tile.jpg", while "a.b/c" and "a/.x" keep their whole name and get
    // ".tile.jpg" added.
    const bool hasExtension = dot > previewPath.lastIndexOf(u'/') + 1;
    return (hasExtension ? previewPath.first(dot) : previewPath) + QStringLiteral(".tile.jpg");
}

QByteArray encodedTileImage(const VipsPicture& preview)
{
    try {
        const double scale = tileScale(preview.width(), preview.height());
        // Failures come back as an empty array, which writeEncodedTileImage takes as the signal to
        // leave no tile.
        return encodedImage(scale < 1 ? preview.resize(scale) : preview, ImageFileType::jpeg, tileImageQuality);
    } catch (const VipsFailure&) {
        // Clears the message libvips keeps for the failed call.
        libvips().vips_error_clear();
    } catch (const DatabaseError&) {
    }
    return {};
}

void writeEncodedTileImage(const QByteArray& tile, const QString& previewPath)
{
    const QString output = tileImagePath(previewPath);
    try {
        if (!tile.isEmpty()) {
            writeProxyFile(output, tile);
            return;
        }
    } catch (const DatabaseError&) {
    }
    // Reached on an empty tile or a failed write, so that an older tile never stays beside a newer
    // preview.
    QFile::remove(output);
}

void saveTileImage(const VipsPicture& preview, const QString& previewPath)
{
    writeEncodedTileImage(encodedTileImage(preview), previewPath);
}

void writeTileImage(const QImage& preview, const QString& previewPath)
{
    try {
        initMediaLibraries();
        saveTileImage(toVips(preview), previewPath);
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
        QFile::remove(tileImagePath(previewPath));
    } catch (const DatabaseError&) {
        // libvips could not be loaded.
        QFile::remove(tileImagePath(previewPath));
    }
}

bool makeTileImage(const QString& previewPath)
{
    try {
        initMediaLibraries();
        requireOwnPictureSize(previewPath);
        // Opening reads only the header; the preview was written upright.
        const VipsPicture header =
            VipsPicture::made(libvips().vips_image_new_from_file(QFile::encodeName(previewPath).constData(), nullptr));
        const int longer = std::max(header.width(), header.height());
        // The longer side the tile will have; for example, 4000 x 3000 gives ceil(0.1173 × 4000) =
        // 470.
        const int size = int(std::ceil(tileScale(header.width(), header.height()) * longer));
        saveTileImage(toVips(decodePhoto(previewPath, size)), previewPath);
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
        return false;
    } catch (const DatabaseError&) {
        return false;
    }
    // saveTileImage reports nothing, so success is judged by whether the file is there.
    return QFile::exists(tileImagePath(previewPath));
}
