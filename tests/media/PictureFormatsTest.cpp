// Every picture that a decoder here reads gets its true size and a sharp larger preview through a
// reader, whatever its format or size: JPEG 2000 and tiled pyramids are previewed from the level at
// least as large as asked for (never their smallest), OpenEXR's size is read from the bytes handed
// over, the formats only ImageMagick reads are decoded, and a file over 1 GiB is read by position,
// never mapped or copied whole. A format that no decoder here reads fails in those words.

#include "MediaFixtures.h"
#include "tests/media/VipsFixtures.h"
#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ImageDecoding.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/MediaLibraries.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vips/vips8>

#include <functional>

namespace {

// A 640 x 426 picture with detail in it, which a preview blurred up from a small level loses.
vips::VImage detailedPicture()
{
    initMediaLibraries();
    const vips::VImage noise = vips::VImage::gaussnoise(640, 426);
    return noise.bandjoin({noise.flip(VIPS_DIRECTION_HORIZONTAL), noise.flip(VIPS_DIRECTION_VERTICAL)})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The picture saved by libvips as `suffix` says ("[tile,pyramid]" options included), or by the
// ImageMagick behind it in the format named `magickFormat`; empty when this system's libvips or
// ImageMagick cannot write that format.
QByteArray savedIfWritable(const vips::VImage& picture, const char* suffix, const char* magickFormat = nullptr)
{
    try {
        if (!magickFormat)
            return savedByVips(picture, suffix);
        // Blocked in the program's processes with the other foreign libraries' operations.
        vips_operation_block_set("VipsForeignSaveMagick", FALSE);
        VipsBlob* blob = picture.magicksave_buffer(vips::VImage::option()->set("format", magickFormat));
        size_t length = 0;
        const void* bytes = vips_blob_get(blob, &length);
        const QByteArray saved(static_cast<const char*>(bytes), qsizetype(length));
        vips_area_unref(VIPS_AREA(blob));
        return saved;
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

// An uncompressed 640 x 426 RGB TIFF whose directory lies past the file's first 1.1 GiB, the space
// before it a hole: a file over 1 GiB that takes a few hundred kilobytes of disk.
void writeSparseTiff(const QString& path)
{
    constexpr quint32 width = 640, height = 426, stripBytes = width * height * 3;
    constexpr qint64 directoryAt = qint64(1100) << 20;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray head("II*\0", 4);
    head.append(QByteArray(4, '\0'));
    qToLittleEndian<quint32>(quint32(directoryAt), head.data() + 4);
    const QByteArray bitsPerSample("\x08\x00\x08\x00\x08\x00", 6);
    const qint64 bitsAt = head.size();
    head += bitsPerSample;
    const qint64 stripAt = head.size();
    QByteArray pixels(stripBytes, Qt::Uninitialized);
    for (quint32 i = 0; i < stripBytes; ++i)
        pixels[i] = char((i * 7 + i / 1920) & 0xff);
    ASSERT_EQ(file.write(head + pixels), head.size() + pixels.size());
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, quint32(bitsAt)}, {259, 3, 1, 1}, {262, 3, 1, 2},
        {273, 4, 1, quint32(stripAt)}, {277, 3, 1, 3}, {278, 4, 1, height}, {279, 4, 1, stripBytes}, {284, 3, 1, 1},
    };
    QByteArray directory(2 + 12 * int(std::size(entries)) + 4, '\0');
    qToLittleEndian<quint16>(quint16(std::size(entries)), directory.data());
    for (size_t i = 0; i < std::size(entries); ++i) {
        char* at = directory.data() + 2 + 12 * i;
        qToLittleEndian<quint16>(entries[i].tag, at);
        qToLittleEndian<quint16>(entries[i].type, at + 2);
        qToLittleEndian<quint32>(entries[i].count, at + 4);
        if (entries[i].type == 3 && entries[i].count == 1)
            qToLittleEndian<quint16>(quint16(entries[i].value), at + 8);
        else
            qToLittleEndian<quint32>(entries[i].value, at + 8);
    }
    ASSERT_TRUE(file.seek(directoryAt));
    ASSERT_EQ(file.write(directory), directory.size());
}

TEST(PictureFormatsTest, EveryPictureADecoderReadsGetsItsSizeAndAFullPreview)
{
    QTemporaryDir dir;
    const vips::VImage picture = detailedPicture();
    const struct {
        const char* name;
        std::function<QByteArray()> make;   // empty when this system cannot write the format
    } cases[] = {
        {"picture.jp2", [&] { return savedIfWritable(picture, ".jp2"); }},
        {"named-jpf.jpf", [&] { return savedIfWritable(picture, ".jp2"); }},
        {"pyramid.tif", [&] { return savedIfWritable(picture, ".tif[tile,pyramid,tile-width=128,tile-height=128]"); }},
        {"subifd-pyramid.tif",
         [&] { return savedIfWritable(picture, ".tif[tile,pyramid,subifd,tile-width=128,tile-height=128]"); }},
        {"radiance.hdr", [&] { return savedIfWritable(picture, ".hdr"); }},
        {"silicon-graphics.sgi", [&] { return savedIfWritable(picture, nullptr, "SGI"); }},
        {"openexr.exr", [&] { return savedIfWritable(picture, nullptr, "EXR"); }},
        {"large-document.psb", [&] { return savedIfWritable(picture, nullptr, "PSB"); }},
        {"sun-raster.ras", [&] { return savedIfWritable(picture, nullptr, "SUN"); }},
        {"sparse-over-1-gib.tif", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.make) {
            const QByteArray bytes = c.make();
            if (bytes.isEmpty()) {
                std::printf("[ SKIPPED  ] %s: this system's libvips and ImageMagick cannot write it\n", c.name);
                continue;
            }
            writeBytes(path, bytes);
        } else {
            writeSparseTiff(path);
        }
        const RegularFile file(path);
        const PhotoReading reading = isolatedPhotoReading(file, path, headByteBudget(path));
        EXPECT_EQ(reading.info.width, 640);
        EXPECT_EQ(reading.info.height, 426);
        try {
            const QImage preview = isolatedPhotoImage(file, path, 2048);
            EXPECT_EQ(preview.width(), 640);
            EXPECT_EQ(preview.height(), 426);
        } catch (const DatabaseError& error) {
            ADD_FAILURE() << error.what();
        }
    }
    QFile::remove(dir.filePath(QStringLiteral("sparse-over-1-gib.tif")));
}

// A preview smaller than the picture is made from the pyramid's level at least that large: as
// sharp as from the whole picture, not blurred up from a small level.
TEST(PictureFormatsTest, APyramidsPreviewComesFromALevelAtLeastAsLarge)
{
    QTemporaryDir dir;
    const vips::VImage picture = detailedPicture();
    for (const char* name : {"levels.jp2", "levels.tif"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeBytes(path, savedByVips(picture, QByteArrayView(name).endsWith(".tif") ? ".tif[tile,pyramid]" : ".jp2"));
        const QImage preview = isolatedPhotoImage(RegularFile(path), path, 300);
        ASSERT_EQ(preview.width(), 300);
        // Noise shrunk by half a level keeps its contrast; blurred up from a level of 80 wide it has almost none.
        const QImage grey = preview.convertToFormat(QImage::Format_Grayscale8);
        double squares = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                const double value = grey.constScanLine(y)[x];
                const double left = x > 0 ? grey.constScanLine(y)[x - 1] : value;
                squares += (value - left) * (value - left);
            }
        EXPECT_GT(squares / (grey.width() * grey.height()), 100.0);
    }
}

// A file named for a picture format that no decoder here reads fails in those words, not as
// unreadable or damaged; one named for a format read here that holds no picture is unreadable.
TEST(PictureFormatsTest, AFormatNoDecoderReadsFailsInPlainWords)
{
    QTemporaryDir dir;
    const QString jpegXr = dir.filePath(QStringLiteral("photo.jxr"));
    writeBytes(jpegXr, QByteArray("II\xbc\x01", 4) + QByteArray(4096, '\x11'));
    const QString notAPicture = dir.filePath(QStringLiteral("photo.png"));
    writeBytes(notAPicture, QByteArray(4096, '\x11'));
    for (const auto& [path, reason] : {std::pair{jpegXr, QString::fromLatin1(undecodablePictureFormatText)},
                                       std::pair{notAPicture, QStringLiteral("unreadable image")}}) {
        try {
            isolatedPhotoImage(RegularFile(path), path, 512);
            ADD_FAILURE() << path.toStdString() << " decoded";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.description(), reason);
        }
    }
}

// A raw Motion-JPEG stream, as IP cameras and webcams write it, is a video of its size and length.
TEST(PictureFormatsTest, ARawMotionJpegStreamIsAVideo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.mjpeg"));
    writeBytes(path, madeWithFfmpeg(QStringLiteral("camera.mjpeg"),
                                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("testsrc=duration=2:size=320x240:rate=25"), QStringLiteral("-c:v"),
                                     QStringLiteral("mjpeg"), QStringLiteral("-f"), QStringLiteral("mjpeg")}));
    const RegularFile file(path);
    const MediaInfo info = isolatedVideoMetadata(file, path);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_NEAR(info.duration, 2.0, 0.05);
    EXPECT_EQ(isolatedPosterImage(file, path, 256).width(), 256);
}

} // namespace
