/*
 * Gets a small preview of a photo from a picture already stored in it, without decoding the photo
 * itself. For JPEGs it uses the thumbnail in the EXIF block of the head bytes, for HEIF files the
 * primary image's first thumbnail, and for RAW files LibRaw's embedded preview, or else a JPEG
 * named in the first TIFF directory. smallPreviewJpeg tries a lossless rewrite of an upright
 * JPEG's EXIF thumbnail first, then decodes, turns by the EXIF orientation and re-encodes. Results
 * go to proxy files through ReplacingFile, and every write failure surfaces as a DatabaseError.
 */
#include "Pellmar/media/Thumbnails.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/HeifFiles.h"
#include "Pellmar/media/JpegRewrite.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/RawFunctions.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/media/VipsImages.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>


#include <algorithm>
#include <memory>

namespace {

// Embedded thumbnails of files other than RAW files are used up to this size; a larger one
// is a full-size image that the larger-preview worker renders instead.
constexpr int largestEmbeddedThumbnail = 640;

// Tag numbers looked up in TIFF directories: 513 and 514 give a JPEG's offset and length, and the
// strip tags stand in for them in a RAW file's first directory.
constexpr quint16 tagNewSubfileType = 254;
constexpr quint16 tagCompression = 259;
constexpr quint16 tagStripOffsets = 273;
constexpr quint16 tagOrientation = 274;
constexpr quint16 tagStripByteCounts = 279;
constexpr quint16 tagJpegOffset = 513;
constexpr quint16 tagJpegLength = 514;

// Caps the byte count read for a JPEG in a TIFF directory at 24 MiB, so a wild length value cannot
// make readFileBytes allocate without limit.
constexpr qint64 largestTiffPreview = 24 * 1024 * 1024;

const QByteArray jpegStart("\xff\xd8", 2);

// The TIFF block inside the APP1 "Exif" segment of a JPEG head: where its header begins, where
// the segment (or the head) ends, and its byte order.
struct ExifBlock {
    qint64 tiff = 0;
    qint64 end = 0;
    bool littleEndian = false;
};

// Walks the marker segments after SOI. Each segment is 0xFF, a marker, then a big-endian length
// that counts itself but not the marker, so an APP0 at 2 with length 16 puts the next segment at
// 20. The walk stops at end of image (D9) or start of scan (DA), because EXIF comes before the
// scan.
std::optional<ExifBlock> findExifBlock(const QByteArray& b)
{
    const qint64 n = b.size();
    if (n < 5 || quint8(b[0]) != 0xff || quint8(b[1]) != 0xd8)
        return std::nullopt;
    qint64 p = 2;
    for (;;) {
        if (p + 4 > n || quint8(b[p]) != 0xff)
            return std::nullopt;
        const quint8 marker = quint8(b[p + 1]);
        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt;
        const qint64 length = qint64(readUnsigned(b, p + 2, 2, false));
        // The six-byte "Exif" identifier and its two padding bytes put the TIFF header at p + 10.
        if (marker == 0xe1 && p + 10 <= n && b.mid(p + 4, 4) == "Exif")
            break;
        // Each step adds at least 2, so the check on p + 4 above always ends the loop.
        p += 2 + length;
    }
    const qint64 length = qint64(readUnsigned(b, p + 2, 2, false));
    const qint64 tiff = p + 10;
    // Clamped to the bytes held, because the head may cut the segment short.
    const qint64 end = std::min(p + 2 + length, n);
    // The byte order is read only once the TIFF header is known to lie inside the bytes.
    if (end < tiff + 8)
        return std::nullopt;
    // 'I' is the little-endian "II" header; anything else is read as big-endian.
    return ExifBlock{tiff, end, b[tiff] == 'I'};
}

std::optional<qint64> firstDirectory(const ExifBlock& block, const QByteArray& b)
{
    // Header bytes 4 to 7 hold the first directory's offset relative to the TIFF header, so the
    // offset is added to block.tiff to give a position in the head.
    const auto offset = readUInt32(block.tiff + 4, block.end, block.littleEndian, b);
    if (!offset)
        return std::nullopt;
    return block.tiff + qint64(*offset);
}

QImage scaledDown(const QImage& image, int maxPixelSize)
{
    // Returned unchanged when it fits; 1280x960 at 320 becomes 320x240.
    if (std::max(image.width(), image.height()) <= maxPixelSize)
        return image;
    return image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The first thumbnail of a HEIF file's primary image, decoded upright.
std::optional<QImage> heifThumbnail(const QString& path, const QByteArray& head, int maxPixelSize)
{
    const HeifContext context = openHeif(path, head);
    const HeifHandle primary = context ? primaryHeifImage(context.get()) : nullptr;
    const HeifFunctions& heif = libheif();
    heif_item_id thumbnailID = 0;
    // Only one thumbnail ID is asked for, and a count other than 1 means the primary image has
    // none.
    if (!primary || heif.heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), &thumbnailID, 1) != 1)
        return std::nullopt;
    heif_image_handle* thumbnailHandle = nullptr;
    if (heif.heif_image_handle_get_thumbnail(primary.get(), thumbnailID, &thumbnailHandle).code != heif_error_Ok)
        return std::nullopt;
    const HeifHandle thumbnail(thumbnailHandle);
    // A thumbnail larger than a thumbnail can be is refused by the size it declares, before the
    // decoder allocates it.
    if (std::max(heif.heif_image_handle_get_width(thumbnailHandle), heif.heif_image_handle_get_height(thumbnailHandle))
        > largestEmbeddedThumbnail)
        return std::nullopt;
    heif_image* decodedImage = nullptr;
    if (heif.heif_decode_image(thumbnail.get(), &decodedImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               nullptr)
            .code
        != heif_error_Ok)
        return std::nullopt;
    const HeifImage decoded(decodedImage);
    const int width = heif.heif_image_get_width(decodedImage, heif_channel_interleaved);
    const int height = heif.heif_image_get_height(decodedImage, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif.heif_image_get_plane_readonly(decodedImage, heif_channel_interleaved, &stride);
    if (!pixels || width < 1 || height < 1)
        return std::nullopt;
    // The view borrows libheif's plane, so copy() must run before `decoded` frees it on return.
    const QImage view(pixels, width, height, stride, QImage::Format_RGB888);
    return scaledDown(view.copy(), maxPixelSize);
}

// What the first frame header of a JPEG declares.
struct JpegFrame {
    int width = 0;
    int height = 0;
};

std::optional<JpegFrame> jpegFrame(const QByteArray& b)
{
    qint64 p = 2;
    while (p + 4 <= b.size() && quint8(b[p]) == 0xff) {
        const quint8 marker = quint8(b[p + 1]);
        // Start-of-frame markers C0 to CF, leaving out C4, C8 and CC, which share the range but
        // are not frame headers.
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            // A frame header holds length (2), precision (1), height (2) and width (2), so height
            // is at p + 5, width at p + 7, and bytes up to p + 8 must be present.
            if (p + 9 >= b.size())
                return std::nullopt;
            return JpegFrame{.width = int(readUnsigned(b, p + 7, 2, false)),
                             .height = int(readUnsigned(b, p + 5, 2, false))};
        }
        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt;
        p += 2 + qint64(readUnsigned(b, p + 2, 2, false));
    }
    return std::nullopt;
}

// The integer value of a directory entry whose value lies in the entry itself, by its TIFF type
// (BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG); nothing for other types.
std::optional<qint64> tiffInteger(quint16 type, qint64 offset, qint64 limit, bool littleEndian, const QByteArray& b)
{
    // Byte width by TIFF type: BYTE/SBYTE 1, SHORT/SSHORT 2, LONG/SLONG 4; types below 6 are
    // unsigned.
    const int width = type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : 0;
    if (width == 0 || offset + width > limit)
        return std::nullopt;
    const quint64 value = readUnsigned(b, offset, width, littleEndian);
    if (type < 6)
        return qint64(value);
    const quint64 sign = quint64(1) << (8 * width - 1);
    // For width 1 and byte 0xFF: 0xFF ^ 0x80 = 127, and 127 - 128 = -1.
    return qint64(value ^ sign) - qint64(sign);   // two's complement of that width
}

int orientationOfRawFlip(int flip)
{
    // Maps LibRaw's flip value to an EXIF orientation; 0 and any value not listed count as
    // upright.
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

// `place`: what ReplacingFile is made from, a path or an open folder and a name.
template <typename... Place>
void replaceProxyFile(QByteArrayView bytes, FileSync sync, const Place&... place)
{
    // Creation and commit sit in separate try blocks, so their FileErrors become DatabaseErrors
    // with different messages.
    std::optional<ReplacingFile> file;
    try {
        file.emplace(place...);
    } catch (const FileError&) {
        throw DatabaseError(QStringLiteral("cannot create proxy"));
    }
    try {
        file->commit(bytes, sync);
    } catch (const FileError&) {
        throw DatabaseError(QStringLiteral("proxy write failed"));
    }
}

} // namespace

void writeProxyFile(const QString& output, QByteArrayView bytes, FileSync sync)
{
    replaceProxyFile(bytes, sync, output);
}

void writeProxyFileAt(int folder, const QString& name, QByteArrayView bytes, FileSync sync)
{
    const QByteArray encodedName = QFile::encodeName(name);
    // Only with FileSync::withFileSystem is a new file created directly; when createNewFileAt
    // returns false, the file is written through ReplacingFile as with other sync modes.
    if (sync == FileSync::withFileSystem) {
        try {
            if (createNewFileAt(folder, encodedName, bytes))
                return;
        } catch (const FileError&) {
            throw DatabaseError(QStringLiteral("proxy write failed"));
        }
    }
    replaceProxyFile(bytes, sync, folder, encodedName);
}

std::optional<QByteArray> exifThumbnail(const QByteArray& head)
{
    const auto block = findExifBlock(head);
    if (!block)
        return std::nullopt;
    const qint64 e = block->end;
    const bool little = block->littleEndian;
    const auto d0 = firstDirectory(*block, head);
    const auto count0 = d0 ? readUInt16(*d0, e, little, head) : std::nullopt;
    // IFD0 has a two-byte count and 12-byte entries, followed by the next directory's offset. With
    // 10 entries that offset sits at d0 + 122, and 0 means there is no IFD1, which holds the
    // thumbnail.
    const auto next = count0 ? readUInt32(*d0 + 2 + 12 * qint64(*count0), e, little, head) : std::nullopt;
    if (!next || *next < 1)
        return std::nullopt;
    const qint64 d1 = block->tiff + qint64(*next);
    const auto count1 = readUInt16(d1, e, little, head);
    if (!count1 || *count1 < 1)
        return std::nullopt;

    std::optional<quint32> offset;
    std::optional<quint32> length;
    // One unreadable entry abandons the whole directory. Both tags are read as 32-bit values from
    // the entry's value field.
    for (qint64 i = 0; i < *count1; ++i) {
        const qint64 q = d1 + 2 + 12 * i;
        const auto tag = readUInt16(q, e, little, head);
        const auto value = readUInt32(q + 8, e, little, head);
        if (!tag || !value)
            return std::nullopt;
        if (*tag == tagJpegOffset)
            offset = value;
        else if (*tag == tagJpegLength)
            length = value;
    }
    if (!offset || !length || *length < 1)
        return std::nullopt;
    const qint64 start = block->tiff + qint64(*offset);
    // The thumbnail must end inside the EXIF segment, or inside the head when that is shorter.
    if (start + qint64(*length) > e)
        return std::nullopt;
    return head.mid(start, qint64(*length));
}

std::optional<int> exifOrientation(const QByteArray& head)
{
    const auto block = findExifBlock(head);
    const auto d0 = block ? firstDirectory(*block, head) : std::nullopt;
    const auto count = d0 ? readUInt16(*d0, block->end, block->littleEndian, head) : std::nullopt;
    if (!count)
        return std::nullopt;
    // Only IFD0 is searched, and the first orientation tag decides; a value outside 1 to 8 gives
    // nothing.
    for (qint64 i = 0; i < *count; ++i) {
        const qint64 q = *d0 + 2 + 12 * i;
        const auto tag = readUInt16(q, block->end, block->littleEndian, head);
        const auto type = readUInt16(q + 2, block->end, block->littleEndian, head);
        if (!tag || !type)
            return std::nullopt;
        if (*tag != tagOrientation)
            continue;
        // Cameras write it as a SHORT, some software as a LONG or SLONG, a few as a BYTE.
        const auto value = tiffInteger(*type, q + 8, block->end, block->littleEndian, head);
        return value && *value >= 1 && *value <= 8 ? std::optional<int>(int(*value)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QImage> tiffPreview(const QString& path, int maxPixelSize)
{
    initMediaLibraries();
    const FileDescriptor opened = openDecoderInput(path);
    QFile file;
    if (!opened.isOpen() || !file.open(opened.get(), QIODevice::ReadOnly))
        return std::nullopt;
    const auto header = readFileBytes(0, 8, file);
    // A TIFF file begins "II" or "MM", and bytes 4 to 7 give the first directory's offset.
    if (!header || (*header)[0] != (*header)[1] || ((*header)[0] != 'I' && (*header)[0] != 'M'))
        return std::nullopt;
    const bool little = (*header)[0] == 'I';
    const qint64 directory = qint64(readUnsigned(*header, 4, 4, little));
    const auto countBytes = readFileBytes(directory, 2, file);
    // An unreadable count becomes 0 and is refused, as is a count over 511.
    const qint64 count = countBytes ? qint64(readUnsigned(*countBytes, 0, 2, little)) : 0;
    if (count < 1 || count > 511)
        return std::nullopt;
    const auto entries = readFileBytes(directory + 2, 12 * count, file);
    if (!entries)
        return std::nullopt;

    QHash<quint16, quint32> values;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 q = 12 * i;
        // Only entries with a count of 1 are kept, so each value lies in the entry itself and a
        // multi-strip image has no strip offset here. SHORTs are read as 2 bytes, all other types
        // as 4, and a repeated tag keeps its later value.
        if (readUnsigned(*entries, q + 4, 4, little) != 1)
            continue;
        const auto tag = quint16(readUnsigned(*entries, q, 2, little));
        const auto type = readUnsigned(*entries, q + 2, 2, little);
        values[tag] = quint32(type == 3 ? readUnsigned(*entries, q + 8, 2, little) : readUnsigned(*entries, q + 8, 4, little));
    }
    // NewSubfileType 1 marks a reduced-resolution image. Compression 7 or 6 means it is stored as
    // JPEG.
    if (values.value(tagNewSubfileType) != 1)
        return std::nullopt;
    const quint32 compression = values.value(tagCompression);
    if (compression != 7 && compression != 6)
        return std::nullopt;
    // The JPEG tags win, and the strip tags are used only when a JPEG tag is absent.
    const auto valueOf = [&](quint16 tag, quint16 fallbackTag) -> std::optional<quint32> {
        if (values.contains(tag))
            return values.value(tag);
        if (values.contains(fallbackTag))
            return values.value(fallbackTag);
        return std::nullopt;
    };
    const auto offset = valueOf(tagJpegOffset, tagStripOffsets);
    const auto length = valueOf(tagJpegLength, tagStripByteCounts);
    if (!offset || !length || *length < 1 || *length > largestTiffPreview)
        return std::nullopt;
    const auto jpeg = readFileBytes(*offset, *length, file);
    if (!jpeg || !hasBytePrefix(jpegStart, *jpeg))
        return std::nullopt;
    const auto image = decodeShrunk(*jpeg, maxPixelSize);
    if (!image)
        return std::nullopt;
    // A missing or out-of-range orientation counts as 1, upright.
    const quint32 orientation = values.value(tagOrientation, 1);
    return applyOrientation(*image, orientation >= 1 && orientation <= 8 ? int(orientation) : 1);
}

QImage applyOrientation(const QImage& image, int orientation)
{
    const QTransform quarterTurn = QTransform().rotate(90);
    // EXIF orientations 2 to 8: mirrors, half and quarter turns, and a quarter turn combined with
    // a mirror for 5 and 7. Any other value leaves the image as it is.
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(quarterTurn).mirrored(true, false);
    case 6: return image.transformed(quarterTurn);
    case 7: return image.transformed(quarterTurn).mirrored(false, true);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

std::optional<QImage> rawEmbeddedPreview(const QString& path, int maxPixelSize)
{
    const MappedInput whole(path);
    // LibRaw reads from a mapping of the whole file.
    const RawProcessor processor = openRaw(whole.data(), whole.size());
    const RawFunctions& raw = libraw();
    if (!processor || raw.libraw_unpack_thumb(processor.get()) != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    const RawPicture thumbnail(raw.libraw_dcraw_make_mem_thumb(processor.get(), &error));
    if (!thumbnail)
        return std::nullopt;
    std::optional<QImage> image;
    // A JPEG thumbnail is decoded by decodeShrunk. A bitmap is used only when it is 8-bit,
    // three-channel and its data_size covers width × height × 3, with rows packed at width × 3
    // bytes.
    if (thumbnail->type == LIBRAW_IMAGE_JPEG) {
        image = decodeShrunk(QByteArray::fromRawData(reinterpret_cast<const char*>(thumbnail->data),
                                                     qsizetype(thumbnail->data_size)),
                             maxPixelSize);
    } else if (thumbnail->type == LIBRAW_IMAGE_BITMAP && thumbnail->colors == 3 && thumbnail->bits == 8
               && qint64(thumbnail->width) * thumbnail->height * 3 <= qint64(thumbnail->data_size)) {
        // The view borrows LibRaw's memory, so it is copied before `thumbnail` is freed.
        const QImage view(thumbnail->data, thumbnail->width, thumbnail->height, thumbnail->width * 3,
                          QImage::Format_RGB888);
        image = scaledDown(view.copy(), maxPixelSize);
    }
    if (!image || image->isNull())
        return std::nullopt;
    return applyOrientation(*image, orientationOfRawFlip(processor->sizes.flip));
}

QByteArray encodeWithQt(const QImage& image, const char* format, int quality)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // A null image or a failed write throws DatabaseError rather than returning empty bytes.
    if (image.isNull() || !writer.write(image))
        throw DatabaseError(QStringLiteral("proxy write failed"));
    return encoded;
}

QByteArray encodeImage(const QImage& image, ImageFileType type, double quality)
{
    if (type == ImageFileType::jpeg) {
        // Written by libjpeg through Qt: for pictures this small, libvips' pipeline (its objects
        // and worker threads) costs several times the encoding itself.
        QImage opaque = image;
        // JPEG has no alpha, so a transparent image is drawn over white first.
        if (image.hasAlphaChannel()) {
            opaque = QImage(image.size(), QImage::Format_RGB32);
            opaque.fill(Qt::white);
            QPainter(&opaque).drawImage(0, 0, image);
        }
        // Quality runs from 0 to 1 and is rounded to Qt's 0 to 100: 0.85 gives int(85.5), which is
        // 85.
        return encodeWithQt(opaque, "jpeg", int(quality * 100 + 0.5));
    }
    // Every format but JPEG is encoded by libvips.
    initMediaLibraries();
    return encodedImage(toVips(image), type, quality);
}

void writeImageFile(const QImage& image, const QString& output, ImageFileType type, double quality)
{
    writeProxyFile(output, encodeImage(image, type, quality));
}

namespace {

// JPEG and HEIF are told by their content, whatever the file is named (.jpe, .jfif, a HEIC named
// .jpg); a flat format is not looked into.
enum class CarrierKind { none, jpeg, heif, other };

CarrierKind carrierKind(const QString& path, const QByteArray& head)
{
    // A flat-format extension settles it before any content check, so nothing is looked for in
    // such a file even if its bytes are JPEG. HEIF is recognised from its first 64 bytes.
    if (flatImageExtensions().contains(pathExtension(path).toLower()))
        return CarrierKind::none;
    if (isHeif(head.left(64)))
        return CarrierKind::heif;
    return hasBytePrefix(jpegStart, head) ? CarrierKind::jpeg : CarrierKind::other;
}

// The EXIF thumbnail of an upright JPEG photo that fits a small preview as it is, written again from
// its coefficients: nothing decoded, scaled or encoded. Nothing for any other, and for one that
// libjpeg finds fault with.
std::optional<QByteArray> rewrittenExifThumbnail(const QString& path, const QByteArray& head)
{
    // Only an upright photo qualifies, because rewritten coefficients cannot be turned; a missing
    // orientation counts as upright.
    if (carrierKind(path, head) != CarrierKind::jpeg || exifOrientation(head).value_or(1) != 1)
        return std::nullopt;
    const std::optional<QByteArray> bytes = exifThumbnail(head);
    const std::optional<JpegFrame> frame = bytes ? jpegFrame(*bytes) : std::nullopt;
    // The frame header's longer side must fit smallPreviewSize.
    if (!frame || frame->width < 1 || frame->height < 1 || std::max(frame->width, frame->height) > smallPreviewSize)
        return std::nullopt;
    return rewrittenJpeg(*bytes);
}

} // namespace

std::optional<QImage> embeddedThumbnail(const QString& path, const QByteArray& head)
{
    initMetadataLibraries();
    const CarrierKind carrier = carrierKind(path, head);
    if (carrier == CarrierKind::none)
        return std::nullopt;
    const bool heif = carrier == CarrierKind::heif;

    // This path bounds the thumbnail by its pixel area, not its longer side, before it is decoded.
    if (carrier == CarrierKind::jpeg) {
        const auto bytes = exifThumbnail(head);
        const auto frame = bytes ? jpegFrame(*bytes) : std::nullopt;
        // A thumbnail that declares more than a small preview's pixels is no thumbnail: it is
        // refused before its decode.
        if (!frame || qint64(frame->width) * frame->height > qint64(smallPreviewSize) * smallPreviewSize)
            return std::nullopt;
        const QImage decoded = QImage::fromData(*bytes, "JPEG");
        if (decoded.isNull())
            return std::nullopt;
        // The thumbnail is stored as the sensor saw it, like the photo: turn it by the photo's orientation.
        return applyOrientation(scaledDown(decoded, smallPreviewSize), exifOrientation(head).value_or(1));
    }
    // A RAW file's preview may be decoded by libvips; a JPEG's thumbnail never is.
    initMediaLibraries();
    // RAW is told by extension alone. A file that is neither HEIF nor RAW and not a JPEG gets no
    // thumbnail.
    const bool raw = rawExtensions().contains(pathExtension(path).toLower());
    std::optional<QImage> thumbnail;
    if (heif)
        thumbnail = heifThumbnail(path, head, smallPreviewSize);
    else if (raw)
        thumbnail = rawEmbeddedPreview(path, smallPreviewSize);
    // When LibRaw finds no preview, the RAW file's first TIFF directory is tried.
    if (!thumbnail && raw)
        thumbnail = tiffPreview(path, smallPreviewSize);
    // The 640-pixel limit applies only to files other than RAW; RAW previews are kept at whatever
    // size they come.
    if (!thumbnail || (!raw && std::max(thumbnail->width(), thumbnail->height()) > largestEmbeddedThumbnail))
        return std::nullopt;
    return thumbnail;
}

std::optional<QByteArray> smallPreviewJpeg(const QString& path, const QByteArray& head)
{
    // The lossless rewrite comes first. Only when it gives nothing is a thumbnail decoded and
    // encoded again at smallPreviewQuality.
    if (std::optional<QByteArray> rewritten = rewrittenExifThumbnail(path, head))
        return rewritten;
    if (const std::optional<QImage> thumbnail = embeddedThumbnail(path, head))
        return encodeImage(*thumbnail, ImageFileType::jpeg, smallPreviewQuality);
    return std::nullopt;
}

bool makeThumbnail(const QString& path, const QByteArray& head, const QString& output)
{
    const std::optional<QByteArray> preview = smallPreviewJpeg(path, head);
    // False only when the file yields no preview. A failed write throws instead.
    if (!preview)
        return false;
    writeProxyFile(output, *preview);
    return true;
}
