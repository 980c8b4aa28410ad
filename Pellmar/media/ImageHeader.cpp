#include "Pellmar/media/ImageHeader.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/VipsImages.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <vips/vips8>

#include <memory>

namespace {

struct ObjectUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};

// The header libvips reads from `bytes`, the head of the file or the whole of it.
std::optional<DecoderHeader> vipsHeader(const QByteArray& bytes)
{
    // ImageMagick, behind libvips' loader of last resort, runs whole decoders (and other programs)
    // just to read a header, and librsvg would parse any file that looks like a drawing, whatever
    // its name: the formats they would take are left to Qt's reader.
    const char* loader = vips_foreign_find_load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!loader || QByteArrayView(loader).contains("Magick") || QByteArrayView(loader).contains("Svg")) {
        vips_error_clear();
        return std::nullopt;
    }
    // Opening reads the header only; the pixels would be read on first use.
    VipsImage* opened = vips_image_new_from_buffer(bytes.constData(), size_t(bytes.size()), "", "access",
                                                   VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!opened) {
        vips_error_clear();
        return std::nullopt;
    }
    const std::unique_ptr<VipsImage, ObjectUnref> image(opened);
    DecoderHeader header{.width = vips_image_get_width(opened), .height = vips_image_get_height(opened)};
    int orientation = 0;
    if (vips_image_get_typeof(opened, VIPS_META_ORIENTATION) != 0
        && vips_image_get_int(opened, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 1 && orientation <= 8)
        header.orientation = orientation;
    const void* exif = nullptr;
    size_t exifSize = 0;
    if (vips_image_get_typeof(opened, VIPS_META_EXIF_NAME) != 0
        && vips_image_get_blob(opened, VIPS_META_EXIF_NAME, &exif, &exifSize) == 0) {
        header.exifTiff = QByteArray(static_cast<const char*>(exif), qsizetype(exifSize));
        if (header.exifTiff.startsWith(QByteArrayLiteral("Exif\0\0")))
            header.exifTiff.remove(0, 6);
    }
    vips_error_clear();
    return header;
}

// The size Qt's reader for the format `path` names reads from `bytes`, the head of the file or the
// whole of it.
std::optional<DecoderHeader> qtHeader(const QString& path, const QByteArray& bytes)
{
    // Qt tells some formats (TGA) only by the file's name, and a device has none: without the
    // format it would guess one from the content.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (!QImageReader::supportedImageFormats().contains(format))
        format.clear();
    QBuffer buffer;
    buffer.setData(bytes);
    const QSize size = buffer.open(QIODevice::ReadOnly) ? QImageReader(&buffer, format).size() : QSize();
    // Qt's BMP reader gives the height of a picture stored top-down as the file has it: negative.
    if (size == QSize() || size.width() == 0 || size.height() == 0)
        return std::nullopt;
    return DecoderHeader{.width = qAbs(size.width()), .height = qAbs(size.height())};
}

} // namespace

std::optional<DecoderHeader> readDecoderHeader(const QString& path, const std::optional<QByteArray>& head)
{
    initMediaLibraries();
    std::optional<MappedInput> whole;
    if (!head && whole.emplace(path).isEmpty())
        return std::nullopt;
    const QByteArray bytes = head ? *head : whole->bytes();
    std::optional<DecoderHeader> header = vipsHeader(bytes);
    if (!header || header->width < 1 || header->height < 1)
        header = qtHeader(path, bytes);
    if (!header || header->width < 1 || header->height < 1)
        return std::nullopt;
    return header;
}

std::optional<DecoderHeader> readMagickHeader(const QString& path)
{
    initMediaLibraries();
    if (isSpecialFile(path))
        return std::nullopt;
    try {
        // libvips' loaders open files by name alone.
        const QByteArray file = QFile::encodeName(namedDecoderInput(path));
        const char* loader = photoLoader(file);
        if (!loader || !isMagickLoader(loader))
            return std::nullopt;
        const vips::VImage picture = vips::VImage::magickload(magickSource(file).constData());
        if (picture.width() < 1 || picture.height() < 1)
            return std::nullopt;
        return DecoderHeader{.width = picture.width(), .height = picture.height()};
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    } catch (const DatabaseError&) {
        return std::nullopt;   // no copy of it could be made
    }
}
