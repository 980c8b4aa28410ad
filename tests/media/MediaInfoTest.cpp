/*
 * Tests the media metadata readers: image size by orientation, capture date, camera and lens from
 * EXIF, HEIC read through libheif, video tracks and container dates, and the small byte helpers
 * used to read file heads. Most inputs are built in memory by MediaFixtures and written to a
 * temporary folder, so each image case reads both the path alone and the path with its bytes, and
 * the two results must agree. Committed fixtures cover cases that are hard to generate. A global
 * gtest environment fixes the local time zone before any test, because dates without a zone are
 * turned into epoch seconds in local time.
 */
#include "Pellmar/media/MediaInfo.h"

#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/VipsImages.h"
#include "tests/media/MediaFixtures.h"
#include "tests/media/VipsFixtures.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Dates without a zone are read in the local time zone: pin it.
class NewYorkTime : public ::testing::Environment {
public:
    void SetUp() override
    {
        // tzset makes the C library read the new TZ, so local-time conversions use it from this
        // point.
        qputenv("TZ", "America/New_York");
        tzset();
    }
};
// Registered during static initialisation, so gtest runs SetUp before the first test; gtest takes
// ownership of the object.
[[maybe_unused]] const auto* const newYorkTime = ::testing::AddGlobalTestEnvironment(new NewYorkTime);

// 2021-07-04 15:30:00 in New York (EDT, UTC-4).
constexpr double independenceDayAfternoon = 1625427000;

// Reads the metadata of a JPEG carrying `fields`, through the form that takes bytes as well as a
// name; by default the picture is a 40 x 30 quartered one.
MediaInfo metadataOfJpeg(const ExifFields& fields, const QImage& image = quarteredImage(40, 30))
{
    return readImageMetadata(QStringLiteral("unused.jpg"), jpegWithExif(image, fields));
}

TEST(ImageMetadata, ReportsTheDisplayedSizeByOrientation)
{
    QTemporaryDir dir;
    // Orientations 5, 6 and 8 involve a quarter turn, so the 40 x 30 stored picture is shown as 30
    // x 40; orientations 1 and 3 keep it 40 x 30.
    for (const auto& [orientation, width, height] : {std::tuple{1, 40, 30}, {3, 40, 30}, {5, 30, 40}, {6, 30, 40}, {8, 30, 40}}) {
        SCOPED_TRACE(orientation);
        // No texts and no thumbnail, with the orientation stored as a SHORT.
        const QByteArray jpeg = jpegWithExif(quarteredImage(40, 30), ExifFields{{}, orientation, {}});
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        writeBytes(path, jpeg);
        for (const MediaInfo& info : {readImageMetadata(path), readImageMetadata(path, jpeg)}) {
            EXPECT_EQ(info.width, width);
            EXPECT_EQ(info.height, height);
        }
    }
}

// A 24-bit BMP of a grey picture: Windows' 40-byte header, its rows top-down (a negative height)
// when `topDown`, or OS/2's 12-byte header.
QByteArray bmp(int width, int height, bool os2, bool topDown)
{
    // BMP rows are padded to a multiple of four bytes: a width of 16 gives 48, and a width of 5
    // gives 15 rounded up to 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    const quint32 headerSize = os2 ? 12 : 40;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    // The 14-byte file header: the file size, a reserved zero, the offset of the pixels (just
    // after both headers), then the size of the info header, which tells the two layouts apart.
    out << quint32(14 + headerSize + rowBytes * height) << quint32(0) << quint32(14 + headerSize) << headerSize;
    // OS/2's header stores width and height in 16 bits and has no room for a sign, which is why
    // top-down rows are only made in the Windows layout.
    if (os2)
        out << quint16(width) << quint16(height) << quint16(1) << quint16(24);
    else
        out << qint32(width) << qint32(topDown ? -height : height) << quint16(1) << quint16(24) << quint32(0)
            << quint32(rowBytes * height) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    // Every byte is 0x80, so each pixel is mid-grey.
    out.writeRawData(QByteArray(rowBytes * height, '\x80').constData(), rowBytes * height);
    return bytes;
}

// Files whose metadata exiv2 reads wrong, in part or not at all: the size is the decoder's, and
// every field that was read stays.
TEST(ImageMetadata, SizeIsTheDecodersAndFieldsReadBeforeABadBlockStay)
{
    // Needed before toVImage and savedByVips, which use the libraries directly instead of through
    // a fixture that calls it first.
    initMediaLibraries();
    ExifFields dated;
    dated.texts["Exif.Photo.DateTimeOriginal"] = "2021:07:04 15:30:00";
    ExifFields turnedAsSignedLong = dated;
    turnedAsSignedLong.orientation = 6;
    turnedAsSignedLong.orientationAsSignedLong = true;
    ExifFields outOfRange = dated;
    outOfRange.orientation = 9;
    const vips::VImage picture = toVImage(quarteredImage(40, 30));
    const QByteArray png = savedByVips(picture, ".png");
    // Each case gives the size the decoder shows and the date expected; a date is expected only
    // where the DateTimeOriginal text was written.
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 width;
        qint64 height;
        std::optional<double> capturedAt;
    } cases[] = {
        {"top-down.bmp", bmp(16, 12, false, true), 16, 12, std::nullopt},
        {"os2.bmp", bmp(16, 12, true, false), 16, 12, std::nullopt},
        {"turned-as-slong.jpg", jpegWithExif(quarteredImage(40, 30), turnedAsSignedLong), 30, 40, independenceDayAfternoon},
        {"orientation-9.jpg", jpegWithExif(quarteredImage(40, 30), outOfRange), 40, 30, independenceDayAfternoon},
        {"profile-after-frame.jpg", withBrokenProfileAfterFrame(jpegWithExif(quarteredImage(40, 30), dated)), 40, 30,
         independenceDayAfternoon},
        {"truncated.png", png.left(png.size() - 20), 40, 30, std::nullopt},
        {"radiance.hdr", savedByVips(picture, ".hdr"), 40, 30, std::nullopt},
        {"big.btf", savedByVips(picture, ".tif[bigtiff]"), 40, 30, std::nullopt},
    };
    QTemporaryDir dir;
    // Each case is read both from its path and from its bytes, since the two forms must agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        for (const MediaInfo& info : {readImageMetadata(path), readImageMetadata(path, c.bytes)}) {
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            EXPECT_EQ(info.capturedAt, c.capturedAt);
        }
    }
}

// A Canon CRW keeps the camera's clock as a count of seconds; 17:39:26 on the camera is 17:39:26
// in whatever zone the computer is in, as for every other photo.
TEST(ImageMetadata, CanonCrwTimeIsTheCamerasWallClockInEveryZone)
{
    // Saves the zone pinned by the global environment and restores it afterwards, so later tests
    // still see it. EXPECT, unlike ASSERT, does not return early, so the restore always runs.
    const QByteArray zone = qgetenv("TZ");
    for (const char* place : {"America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(place);
        qputenv("TZ", place);
        tzset();
        const MediaInfo info = readImageMetadata(mediaFixture(QStringLiteral("canon.crw")));
        // Built in whatever zone is set at the time, so the expected epoch moves with the zone
        // while the wall-clock time stays 17:39:26.
        const QDateTime taken(QDate(2003, 11, 10), QTime(17, 39, 26), Qt::LocalTime);
        EXPECT_EQ(info.capturedAt, double(taken.toSecsSinceEpoch()));
        EXPECT_EQ(QSize(int(info.width), int(info.height)), QSize(3072, 2048));
    }
    qputenv("TZ", zone);
    tzset();
}

TEST(ImageMetadata, CaptureDateFromDateTimeOriginalThenDateTime)
{
    const std::string good = "2021:07:04 15:30:00";
    const std::string dashed = "2021-07-04 15:30:00";
    struct Case {
        std::optional<std::string> original;
        std::optional<std::string> dateTime;
        std::optional<double> expected;
    };
    // DateTimeOriginal wins when it parses, even over a different DateTime; a dashed original
    // falls back to DateTime; dashes in both give no date.
    for (const Case& c : {Case{good, "2000:01:01 00:00:00", independenceDayAfternoon},
                          Case{dashed, good, independenceDayAfternoon},
                          Case{std::nullopt, good, independenceDayAfternoon},
                          Case{dashed, dashed, std::nullopt},
                          Case{std::nullopt, std::nullopt, std::nullopt}}) {
        ExifFields fields;
        if (c.original)
            fields.texts["Exif.Photo.DateTimeOriginal"] = *c.original;
        if (c.dateTime)
            fields.texts["Exif.Image.DateTime"] = *c.dateTime;
        SCOPED_TRACE(c.original.value_or("-") + " / " + c.dateTime.value_or("-"));
        EXPECT_EQ(metadataOfJpeg(fields).capturedAt, c.expected);
    }
}

// A camera's date text means what Qt's parser of its form makes of it, in New York's time, around
// the clock changes too: the hour skipped in March, the one passed twice in November.
TEST(ImageMetadata, ExifDateTextsAsQtReadsThem)
{
    for (const char* text : {"2021:07:04 15:30:00", "1999:12:31 23:59:59", "2021:03:14 01:59:59",
                             "2021:03:14 02:30:00", "2021:03:14 03:00:00", "2021:11:07 01:30:00",
                             "2021:11:07 02:00:00", "2024:02:29 12:00:00", "2021:02:29 12:00:00",
                             "2021:13:01 00:00:00", "2021:04:31 00:00:00", "2021:07:04 24:00:00",
                             "2021:07:04 23:60:00", "2021:07:04 23:59:60", "0000:00:00 00:00:00",
                             "    :  :     :  :  ", "2021:07:04 15:30:0", "2021:07:04 15:30:00 ",
                             "2021:07:04T15:30:00", "2021-07-04 15:30:00", "2021:7:04 15:30:00",
                             "２０２１:07:04 15:30:00", "2021:07:04 15:30:00.5", ""}) {
        SCOPED_TRACE(text);
        // The expected value comes from Qt's own parse of the EXIF form, so the DST gap in March,
        // the repeated hour in November, impossible days and times, fullwidth digits, fractions,
        // stray spaces and the empty text all have to match Qt, including giving no date when Qt
        // gives none.
        const QDateTime qt = QDateTime::fromString(QString::fromUtf8(text), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        const std::optional<double> expected =
            qt.isValid() ? std::optional<double>(double(qt.toMSecsSinceEpoch()) / 1000.0) : std::nullopt;
        EXPECT_EQ(parseExifDate(QString::fromUtf8(text)), expected);
    }
    // Ties the shared result to one known epoch, so that agreeing with Qt cannot hide a wrong
    // zone.
    EXPECT_EQ(parseExifDate(QStringLiteral("2021:07:04 15:30:00")), independenceDayAfternoon);
}

TEST(ImageMetadata, CameraFromMakeAndModelAndTrimmedLens)
{
    struct Case {
        std::string make;
        std::string model;
        QString camera;
    };
    // The trimmed make and the model are joined by one space: an empty make leaves the model
    // alone, an empty model leaves the make followed by a space, and a make repeated in the model
    // is kept.
    for (const Case& c : {Case{"Canon", "Canon EOS R5", QStringLiteral("Canon EOS R5")},
                          Case{"NIKON CORPORATION", "NIKON Z 6", QStringLiteral("NIKON CORPORATION NIKON Z 6")},
                          Case{"  SONY ", "ILCE-7M3", QStringLiteral("SONY ILCE-7M3")},
                          Case{"", "X100V", QStringLiteral("X100V")},
                          Case{"Apple", "", QStringLiteral("Apple ")}}) {
        ExifFields fields;
        if (!c.make.empty())
            fields.texts["Exif.Image.Make"] = c.make;
        if (!c.model.empty())
            fields.texts["Exif.Image.Model"] = c.model;
        // The same lens with a leading tab and a trailing space is written every time, and it must
        // come back trimmed.
        fields.texts["Exif.Photo.LensModel"] = "\tRF24-105mm F4 L IS USM ";
        const MediaInfo info = metadataOfJpeg(fields);
        EXPECT_EQ(info.camera, c.camera) << c.make << "|" << c.model;
        EXPECT_EQ(info.lens, QStringLiteral("RF24-105mm F4 L IS USM"));
    }
}

TEST(ImageMetadata, HeicSizeAndExifThroughLibheif)
{
    ExifFields fields;
    fields.texts["Exif.Photo.DateTimeOriginal"] = "2021:07:04 15:30:00";
    fields.texts["Exif.Image.Model"] = "iPhone 15 Pro";
    // No thumbnail; the fields are attached to the primary image as EXIF, so both the size and the
    // date come through libheif.
    const QByteArray heic = heicFile(quarteredImage(64, 48), std::nullopt, fields);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IMG_0001.HEIC"));
    writeBytes(path, heic);
    for (const MediaInfo& info : {readImageMetadata(path), readImageMetadata(path, heic)}) {
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        EXPECT_EQ(info.capturedAt, independenceDayAfternoon);
        EXPECT_EQ(info.camera, QStringLiteral("iPhone 15 Pro"));
    }
}

TEST(ImageMetadata, CanonRawFile)
{
    // The file comes from outside the repository, so only bounds and a prefix are checked.
    const MediaInfo info = readImageMetadata(canonRawFixture());
    EXPECT_GT(info.width, 3000);
    EXPECT_GT(info.height, 2000);
    EXPECT_TRUE(info.camera.startsWith(QStringLiteral("Canon EOS"))) << info.camera.toStdString();
    EXPECT_TRUE(info.capturedAt.has_value());
}

// The value a reader gives when it can read nothing: no date, a zero size and duration, and an
// empty camera and lens.
void expectEmpty(const MediaInfo& info)
{
    EXPECT_FALSE(info.capturedAt.has_value());
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(info.duration, 0);
    EXPECT_TRUE(info.camera.isEmpty());
    EXPECT_TRUE(info.lens.isEmpty());
}

// Covers words in a file named as a JPEG, an empty byte array for that path, and a path that does
// not exist.
TEST(ImageMetadata, NotAnImageOrNothingGivesTheEmptyValue)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    writeBytes(text, "just some words, not a photo");
    expectEmpty(readImageMetadata(text));
    expectEmpty(readImageMetadata(text, QByteArray()));
    expectEmpty(readImageMetadata(dir.filePath(QStringLiteral("missing.jpg"))));
}

// Damaged files of each kind give what could be read, never a crash.
TEST(ImageMetadata, TruncatedAndCorruptFilesOfEachKind)
{
    ExifFields fields;
    fields.texts["Exif.Image.Model"] = "Tester";
    // A thumbnail in the EXIF, and a thumbnail in the HEIC below, give the readers more nested
    // structures to find cut off.
    fields.thumbnailJpeg = encodedJpeg(quarteredImage(16, 12));
    const QByteArray jpeg = jpegWithExif(quarteredImage(400, 300), fields);
    const QByteArray heic = heicFile(quarteredImage(64, 48), 32);
    // Only the first 200000 bytes of the raw file, so it is already truncated before the cuts
    // below.
    const QByteArray raw = readBytes(canonRawFixture()).left(200000);
    QTemporaryDir dir;
    for (const auto& [name, whole] : {std::pair{"a.jpg", jpeg}, {"a.heic", heic}, {"a.cr2", raw}}) {
        // Cuts at 4 bytes, at 30, at a third, and one byte short of the whole. Only the absence of
        // a crash is checked, since what survives depends on the format.
        for (qsizetype cut : {qsizetype(4), qsizetype(30), whole.size() / 3, whole.size() - 1}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            writeBytes(path, whole.left(cut));
            readImageMetadata(path);
            readImageMetadata(path, whole.left(cut));
        }
        QByteArray scrambled = whole;
        // Flips bits in every seventh byte from offset 12 on, leaving the first 12 bytes unchanged
        // so the file still starts like its kind.
        for (qsizetype i = 12; i < scrambled.size(); i += 7)
            scrambled[i] = char(scrambled[i] ^ 0x5a);
        readImageMetadata(QString::fromLatin1(name), scrambled);
    }
}

TEST(VideoMetadata, RotatedTrackCreationDateAndCameraInListOrder)
{
    const MediaInfo info = readVideoMetadata(mediaFixture(QStringLiteral("portrait.mov")));
    // The size is the track's shown size after its rotation, and the camera joins the container's
    // fields in the order they are listed.
    EXPECT_DOUBLE_EQ(info.duration, 2.0);
    EXPECT_EQ(info.width, 36);
    EXPECT_EQ(info.height, 64);
    // 15:30 at UTC+2 is 13:30 UTC, six hours before the 19:30 UTC of the constant.
    EXPECT_EQ(info.capturedAt, independenceDayAfternoon - 6 * 3600);   // 15:30 at UTC+2
    EXPECT_EQ(info.camera, QStringLiteral("iPhone 15 Pro Apple"));
    EXPECT_TRUE(info.lens.isEmpty());
    // A model that repeats the make is kept as it stands.
    EXPECT_EQ(readVideoMetadata(mediaFixture(QStringLiteral("same-make-model.mov"))).camera, QStringLiteral("Apple Apple"));
}

TEST(VideoMetadata, AnamorphicTrackReportsItsShownSize)
{
    // The stored frame is scaled by its pixel aspect ratio to the size it is shown at.
    const MediaInfo info = readVideoMetadata(mediaFixture(QStringLiteral("anamorphic.mp4")));
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 36);
}

// A camera whose clock was never set writes 1970 (or QuickTime's zero, 1904): no date.
TEST(VideoMetadata, ContainerTimeBefore1980IsNoDate)
{
    const QByteArray clip = readBytes(mediaFixture(QStringLiteral("counter.mp4")));
    // In a version-0 mvhd box the type is followed by 4 bytes of version and flags, then the
    // creation time as 32-bit big-endian seconds since 1904.
    const qsizetype creation = clip.indexOf("mvhd") + 8;   // version 0: version and flags, then the time
    const quint32 secondsFrom1904To1970 = 2082844800;
    QTemporaryDir dir;
    // 315532800 seconds after 1970 is 3652 days × 86400, i.e. 1980-01-01 UTC, the first time kept
    // as a date; one second earlier, 1970 itself and the 1904 zero all give none.
    for (const auto& [since1904, expected] : {std::pair{quint32(0), std::optional<double>()},
                                              {secondsFrom1904To1970, std::optional<double>()},
                                              {secondsFrom1904To1970 + 315532799, std::optional<double>()},
                                              {secondsFrom1904To1970 + 315532800, std::optional<double>(315532800)}}) {
        SCOPED_TRACE(since1904);
        QByteArray dated = clip;
        // Each case writes its time into a fresh copy of the clip and saves it to the same path,
        // replacing the previous case.
        qToBigEndian(since1904, dated.data() + creation);
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        writeBytes(path, dated);
        EXPECT_EQ(readVideoMetadata(path).capturedAt, expected);
    }
}

TEST(VideoMetadata, AudioOnlyKeepsNoSizeButReadsDateAndDuration)
{
    const MediaInfo info = readVideoMetadata(mediaFixture(QStringLiteral("audio.m4a")));
    // The duration is compared with a tolerance, since the length of an encoded audio track need
    // not be exact.
    EXPECT_NEAR(info.duration, 1.5, 0.05);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(info.capturedAt, 1577934245.0);   // 2020-01-02 03:04:05 UTC
}

TEST(VideoMetadata, TruncatedCorruptAndMissingFiles)
{
    const QByteArray clip = readBytes(mediaFixture(QStringLiteral("hd.mp4")));
    QTemporaryDir dir;
    const QString truncated = dir.filePath(QStringLiteral("truncated.mp4"));
    writeBytes(truncated, clip.left(clip.size() / 2));
    // Half a clip only has to be read without a crash; bytes that are not a container and a
    // missing file must give the empty value.
    readVideoMetadata(truncated);
    const QString corrupt = dir.filePath(QStringLiteral("corrupt.mp4"));
    writeBytes(corrupt, QByteArray(5000, '\x42'));
    expectEmpty(readVideoMetadata(corrupt));
    expectEmpty(readVideoMetadata(dir.filePath(QStringLiteral("missing.mov"))));
}

TEST(HeadBytes, BudgetByLowerCasedExtension)
{
    // The budget is chosen by the extension in lower case: 1 MiB for raf, 512 KiB for cr2 and dng,
    // and 256 KiB for everything else, including no extension.
    EXPECT_EQ(headByteBudget(QStringLiteral("/c/IMG_1.RAF")), 1048576);
    EXPECT_EQ(headByteBudget(QStringLiteral("/c/IMG_1.cr2")), 524288);
    EXPECT_EQ(headByteBudget(QStringLiteral("/c/IMG_1.DNG")), 524288);
    EXPECT_EQ(headByteBudget(QStringLiteral("a.srw")), 262144);
    EXPECT_EQ(headByteBudget(QStringLiteral("a.jpg")), 262144);
    EXPECT_EQ(headByteBudget(QStringLiteral("noextension")), 262144);
}

TEST(HeadBytes, ExactReadsAndIntegerReaders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("five"));
    writeBytes(path, "12345");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A read gives bytes only when all `count` of them exist: eight from a five-byte file, or one
    // at offset 5, gives nothing.
    EXPECT_EQ(readFileBytes(0, 8, file), std::nullopt);
    EXPECT_EQ(readFileBytes(1, 3, file), QByteArray("234"));
    EXPECT_EQ(readFileBytes(5, 1, file), std::nullopt);

    const QByteArray bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e", 14);
    // The second argument is the end the read must fit within: four bytes from 10 need an end of
    // 14, so 13 gives nothing. true reads little-endian, giving 0x0e0d0c0b from bytes 0b 0c 0d 0e.
    EXPECT_EQ(readUInt32(10, 13, true, bytes), std::nullopt);
    EXPECT_EQ(readUInt32(10, 14, true, bytes), 0x0e0d0c0bu);
    EXPECT_EQ(readUInt32(10, 14, false, bytes), 0x0b0c0d0eu);
    EXPECT_EQ(readUInt16(0, 2, true, bytes), 0x0201);
    EXPECT_EQ(readUInt16(0, 2, false, bytes), 0x0102);
    EXPECT_EQ(readUInt16(13, 14, false, bytes), std::nullopt);

    // The first argument is the prefix: a one-byte data array cannot start with the two-byte
    // prefix.
    EXPECT_TRUE(hasBytePrefix(QByteArray("\xff\xd8", 2), QByteArray("\xff\xd8\xff\xe1", 4)));
    EXPECT_FALSE(hasBytePrefix(QByteArray("\xff\xd8", 2), QByteArray("\xff", 1)));
}

} // namespace
