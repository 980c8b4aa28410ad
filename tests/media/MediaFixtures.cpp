/*
 * Builds the pictures, byte strings and files that the media tests read: a four-colour picture,
 * JPEGs with chosen EXIF fields written through exiv2, HEIC files encoded through libheif, and
 * JPEG, HEIF and PNG bytes edited by hand so that each breaks one rule. The EXIF builder in the
 * anonymous namespace serves both the JPEG and the HEIC writer, so one set of fields means the
 * same in either format. Every function that encodes calls initMediaLibraries first, so tests may
 * call them in any order. The rest read and write test files, run the ffmpeg command, and name the
 * fixture paths.
 */
#include "tests/media/MediaFixtures.h"

#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/VipsImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Turns the fields into an exiv2 ExifData: each text under its own key, then the orientation, then
// the thumbnail.
Exiv2::ExifData exifData(const ExifFields& fields)
{
    Exiv2::ExifData exif;
    for (const auto& [key, text] : fields.texts)
        exif[key] = text;
    // The integer type picks the EXIF tag type: int32_t is stored as SLONG and uint16_t as SHORT,
    // so one orientation value can be written both ways.
    if (fields.orientation && fields.orientationAsSignedLong)
        exif["Exif.Image.Orientation"] = int32_t(*fields.orientation);
    else if (fields.orientation)
        exif["Exif.Image.Orientation"] = uint16_t(*fields.orientation);
    if (fields.thumbnailJpeg) {
        // ExifThumb edits the ExifData it is given, so the thumbnail tags end up in `exif` itself.
        Exiv2::ExifThumb thumb(exif);
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(fields.thumbnailJpeg->constData()),
                               long(fields.thumbnailJpeg->size()));
    }
    return exif;
}

// Turns every libheif status other than heif_error_Ok into an exception, so a failed step stops
// the fixture instead of producing a half-built file.
void check(heif_error error)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(error.message);
}

// The caller owns the returned image and must release it with heif_image_release, as heicFile does
// through unique_ptr.
heif_image* heifImage(const QImage& image)
{
    // Three bytes per pixel match the interleaved RGB plane below, whatever format the source
    // image has.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    heif_image* result = nullptr;
    check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &result));
    check(heif_image_add_plane(result, heif_channel_interleaved, rgb.width(), rgb.height(), 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(result, heif_channel_interleaved, &stride);
    // Copies row by row because libheif's stride and QImage's padded bytesPerLine can both differ
    // from width * 3; for example, a 5-pixel row has 15 bytes of data, while QImage pads it to 16.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return result;
}

} // namespace

// Odd sizes give the extra row and column to the right and bottom quarters: for 5 x 3, red covers
// x 0–1 and y 0, green x 2–4 and y 0, blue x 0–1 and y 1–2, and white x 2–4 and y 1–2, so every
// pixel is painted.
QImage quarteredImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
    return image;
}

QByteArray encodedJpeg(const QImage& image)
{
    initMediaLibraries();
    // Quality 0.9 is passed to the project's encoder.
    return encodedImage(toVips(image), ImageFileType::jpeg, 0.9);
}

QByteArray jpegWithExif(const QImage& image, const ExifFields& fields)
{
    initMediaLibraries();
    const QByteArray jpeg = encodedJpeg(image);
    // Opens the JPEG from memory, so the metadata is written into an in-memory io and not into a
    // file.
    auto file = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
    file->setExifData(exifData(fields));
    file->writeMetadata();
    Exiv2::BasicIo& io = file->io();
    // writeMetadata leaves the io's position wherever it ends, so it must rewind before reading
    // the whole rewritten file back.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
}

QByteArray withBrokenProfileAfterFrame(const QByteArray& jpeg)
{
    // Starts after the two-byte start-of-image marker and walks from segment to segment. Each
    // length is big-endian, counts its own two bytes, and sits two bytes after the segment's 0xff.
    qsizetype p = 2;
    while (p + 4 <= jpeg.size()) {
        const auto marker = quint8(jpeg[p + 1]);
        const qsizetype segmentEnd = p + 2 + ((quint8(jpeg[p + 2]) << 8) | quint8(jpeg[p + 3]));
        // 0xc0–0xc2 are the frame header markers of baseline, extended and progressive JPEG.
        if (marker >= 0xc0 && marker <= 0xc2) {
            // An ICC segment's identifier, then chunk 1 of 1, then 20 zero bytes in place of a
            // profile: 14 + 20 = 34 bytes, so the length field holds 36.
            const QByteArray profile = QByteArrayLiteral("ICC_PROFILE\0\1\1") + QByteArray(20, '\0');
            const qsizetype length = profile.size() + 2;
            const QByteArray segment = QByteArrayLiteral("\xff\xe2") + char(length >> 8) + char(length & 0xff) + profile;
            // Inserted right after the frame header, before the scan data, so the JPEG still
            // decodes.
            return jpeg.left(segmentEnd) + segment + jpeg.mid(segmentEnd);
        }
        p = segmentEnd;
    }
    // Reached when the walk runs off the end without meeting a frame header.
    throw std::runtime_error("no frame header");
}

QByteArray heicFile(const QImage& image, std::optional<int> thumbnailSize, const std::optional<ExifFields>& exif,
                    const std::optional<QImage>& thumbnailImage)
{
    initMediaLibraries();
    // Each libheif object is wrapped in a unique_ptr with its release function, so a throwing
    // check still frees what was made so far.
    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    heif_encoder* encoderPointer = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoderPointer));
    const std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(encoderPointer, &heif_encoder_release);
    check(heif_encoder_set_lossy_quality(encoder.get(), 80));

    const std::unique_ptr<heif_image, decltype(&heif_image_release)> picture(heifImage(image), &heif_image_release);
    heif_image_handle* handle = nullptr;
    check(heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &handle));
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> primary(handle, &heif_image_handle_release);
    if (thumbnailSize) {
        const std::unique_ptr<heif_image, decltype(&heif_image_release)> small(
            thumbnailImage ? heifImage(*thumbnailImage) : nullptr, &heif_image_release);
        heif_image_handle* thumbnail = nullptr;
        check(heif_context_encode_thumbnail(context.get(), small ? small.get() : picture.get(), primary.get(),
                                            encoder.get(), nullptr, *thumbnailSize, &thumbnail));
        // Only the handle is released here; the thumbnail stays in the context and is written with
        // it. A thumbnailImage with no thumbnailSize is ignored.
        heif_image_handle_release(thumbnail);
    }
    if (exif) {
        Exiv2::Blob tiff;
        // libheif takes EXIF as a TIFF-structured blob, which exiv2 encodes here in little-endian
        // order.
        Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exifData(*exif));
        check(heif_context_add_exif_metadata(context.get(), primary.get(), tiff.data(), int(tiff.size())));
    }

    QByteArray bytes;
    // Version-1 writer whose captureless lambda becomes the C callback; libheif passes back
    // `&bytes` as its last argument, and each chunk of the file is appended to it.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* target) {
                           static_cast<QByteArray*>(target)->append(static_cast<const char*>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    check(heif_context_write(context.get(), &writer, &bytes));
    return bytes;
}

namespace {

// Four bytes, most significant first, as HEIF and PNG store their integers.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

QByteArray withDeclaredSize(QByteArray heif, QSize actual, QSize declared)
{
    // An "ispe" box: its type, version and flags, then width and height.
    const QByteArray size = bigEndian(quint32(actual.width())) + bigEndian(quint32(actual.height()));
    // An ispe box has its 4-byte type at `at`, 4 bytes of version and flags, then width and
    // height, so the size starts at at + 8. Only boxes that hold exactly `actual` are rewritten,
    // so a thumbnail of another size keeps its own. The search resumes at at + 4 to find every
    // box.
    for (qsizetype at = heif.indexOf("ispe"); at >= 0; at = heif.indexOf("ispe", at + 4)) {
        if (heif.mid(at + 8, 8) == size)
            heif.replace(at + 8, 8, bigEndian(quint32(declared.width())) + bigEndian(quint32(declared.height())));
    }
    return heif;
}

QByteArray pngHead(quint32 width, quint32 height)
{
    // CRC-32 computed one bit at a time, with the reflected polynomial that PNG chunks use; it is
    // taken over the chunk type and its data.
    const auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xffffffff;
        for (const char byte : bytes) {
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
        return ~crc;
    };
    // A PNG chunk: data length, type, data, then the CRC of type and data.
    const auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
    };
    // 8-bit RGB, then the start of a zlib stream of zeros.
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // The stream ends after IDAT with no IEND chunk, so only the head of a file is there.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
        + chunk("IDAT", QByteArray("\x78\x9c\xed\xc1\x01\x0d\x00\x00\x00", 9));
}

QString quarterColourAt(const QImage& image, int x, int y)
{
    // Chooses the quarter colour nearest to the pixel by the sum of channel differences, which
    // tolerates JPEG and HEIC loss. For example, (200, 30, 30) is 55 + 30 + 30 = 115 from red and
    // 505 from white. Because the test is strict, a tie keeps the colour listed first.
    const QColor pixel = image.pixelColor(x, y);
    const std::array<std::pair<QString, QColor>, 4> quarters{{
        {QStringLiteral("red"), Qt::red},
        {QStringLiteral("green"), Qt::green},
        {QStringLiteral("blue"), Qt::blue},
        {QStringLiteral("white"), Qt::white},
    }};
    QString nearest;
    int best = INT_MAX;
    for (const auto& [name, colour] : quarters) {
        const int distance = std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
            + std::abs(pixel.blue() - colour.blue());
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, so a test can write to a nested path that does not yet
    // exist.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure, just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray madeWithFfmpeg(const QString& fileName, const QStringList& arguments)
{
    // The work folder and the output file are deleted when this function returns, after the bytes
    // have been read.
    QTemporaryDir work;
    const QString output = work.filePath(fileName);
    QProcess ffmpeg;
    // ffmpeg's output goes straight to the test's own output, and -loglevel error keeps only its
    // errors there.
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    // The output path goes last, after the caller's arguments, and -y lets ffmpeg overwrite it
    // without asking.
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                       QStringLiteral("error"), QStringLiteral("-y")}
                                               + arguments + QStringList{output});
    // Fails on a run that passes 60 seconds, crashes, or exits with any nonzero code.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        throw std::runtime_error("the ffmpeg command (scripts/setup installs it) did not make " + fileName.toStdString());
    return readBytes(output);
}

QString mediaFixture(const QString& name)
{
    // QUORVIN_FIXTURES must expand to a string literal, so that it joins the literal that follows.
    return QStringLiteral(QUORVIN_FIXTURES "/media/") + name;
}

QString canonRawFixture()
{
    // A fixed absolute path outside the repository, so the tests that use it need that file
    // installed.
    return QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2");
}
