#include "Pellmar/media/ImageHeader.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/PhotoSource.h"
#include "Pellmar/media/VipsImages.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// How much of a file's head is read for a header that lies there.
constexpr qint64 headerBytes = 1 << 20;

// Whether libvips' `loader` is let read a header here: ImageMagick, behind libvips' loader of last
// resort, runs whole decoders (and other programs) just to read a header, and librsvg would parse
// any file that looks like a drawing, whatever its name: the formats they would take are left to
// Qt's reader.
bool readsHeaders(const char* loader)
{
    libvips().vips_error_clear();
    return loader && !QByteArrayView(loader).contains("Magick") && !QByteArrayView(loader).contains("Svg");
}

// What libvips read of the header of `opened` (taken over); nothing when it opened nothing.
std::optional<DecoderHeader> headerOf(VipsImage* opened)
{
    const VipsFunctions& vips = libvips();
    if (!opened) {
        vips.vips_error_clear();
        return std::nullopt;
    }
    const VipsPicture image(opened);
    DecoderHeader header{.width = image.width(), .height = image.height()};
    int orientation = 0;
    if (image.has(VIPS_META_ORIENTATION) && vips.vips_image_get_int(opened, VIPS_META_ORIENTATION, &orientation) == 0
        && orientation >= 1 && orientation <= 8)
        header.orientation = orientation;
    const void* exif = nullptr;
    size_t exifSize = 0;
    if (image.has(VIPS_META_EXIF_NAME) && vips.vips_image_get_blob(opened, VIPS_META_EXIF_NAME, &exif, &exifSize) == 0) {
        header.exifTiff = QByteArray(static_cast<const char*>(exif), qsizetype(exifSize));
        if (header.exifTiff.startsWith(QByteArrayLiteral("Exif\0\0")))
            header.exifTiff.remove(0, 6);
    }
    vips.vips_error_clear();
    return header;
}

// The header libvips reads from `bytes`, the head of the file. Opening reads the header only; the
// pixels would be read on first use.
std::optional<DecoderHeader> vipsHeader(const QByteArray& bytes)
{
    const VipsFunctions& vips = libvips();
    if (!readsHeaders(vips.vips_foreign_find_load_buffer(bytes.constData(), size_t(bytes.size()))))
        return std::nullopt;
    return headerOf(vips.vips_image_new_from_buffer(bytes.constData(), size_t(bytes.size()), "", "access",
                                                    VIPS_ACCESS_SEQUENTIAL, nullptr));
}

// The header libvips reads of the whole open `file`, by position: a picture of any size.
std::optional<DecoderHeader> vipsHeader(const FileDescriptor& file)
{
    const VipsFunctions& vips = libvips();
    const VipsSourceHeld source(vips.vips_source_new_from_descriptor(file.get()));
    if (!source.get()) {
        vips.vips_error_clear();
        return std::nullopt;
    }
    if (!readsHeaders(vips.vips_foreign_find_load_source(source.get())))
        return std::nullopt;
    return headerOf(vips.vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
}

// The size of an OpenEXR picture, from its header in `bytes` (the file's first bytes): its data
// window, the first part's in a file of several. libvips' loader of OpenEXR opens files by name
// alone, and a reader opens none by a name.
std::optional<DecoderHeader> openExrHeader(const QByteArray& bytes)
{
    if (!bytes.startsWith("\x76\x2f\x31\x01") || bytes.size() < 8)
        return std::nullopt;
    // The attributes after the version: a name and a type, each ended by a zero byte, the size of
    // the value, the value; an empty name ends the header.
    for (qsizetype at = 8; at < bytes.size() && bytes[at] != 0;) {
        const qsizetype nameEnd = bytes.indexOf('\0', at);
        const qsizetype typeEnd = nameEnd < 0 ? -1 : bytes.indexOf('\0', nameEnd + 1);
        if (typeEnd < 0 || typeEnd + 4 > bytes.size())
            return std::nullopt;
        const QByteArrayView name(bytes.constData() + at, nameEnd - at);
        const QByteArrayView type(bytes.constData() + nameEnd + 1, typeEnd - nameEnd - 1);
        const qint64 size = qint32(readUnsigned(bytes, typeEnd + 1, 4, true));
        const qsizetype value = typeEnd + 5;
        if (size < 0 || value + size > bytes.size())
            return std::nullopt;
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            const auto corner = [&](int index) { return qint64(qint32(readUnsigned(bytes, value + 4 * index, 4, true))); };
            const qint64 width = corner(2) - corner(0) + 1;
            const qint64 height = corner(3) - corner(1) + 1;
            if (width < 1 || height < 1)
                return std::nullopt;
            return DecoderHeader{.width = width, .height = height};
        }
        at = value + size;
    }
    return std::nullopt;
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
    // A header lies at the file's head (OpenEXR's in its first few kilobytes, with its attributes),
    // or where the file's own offsets lead, which libvips follows by position.
    const FileDescriptor file = head ? FileDescriptor() : openDecoderInput(path);
    if (!head && !file.isOpen())
        return std::nullopt;
    const QByteArray bytes = head ? *head : readFileHead(file, headerBytes);
    std::optional<DecoderHeader> header = openExrHeader(bytes);
    if (!header)
        header = head ? vipsHeader(bytes) : vipsHeader(file);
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
        const std::optional<PhotoSource> photo = PhotoSource::open(path);
        if (!photo || !isMagickLoader(photo->loader()))
            return std::nullopt;
        const VipsPicture picture = photo->load();
        if (picture.width() < 1 || picture.height() < 1)
            return std::nullopt;
        return DecoderHeader{.width = picture.width(), .height = picture.height()};
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
        return std::nullopt;
    } catch (const DatabaseError&) {
        return std::nullopt;   // no copy of it could be made
    }
}
