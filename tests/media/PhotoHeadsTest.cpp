// A photo read in a reader gives the metadata and small preview that its whole file gives, however
// far into its head its segments reach: the reader reads a JPEG's head only as far as them.

#include "MediaFixtures.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/Thumbnails.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// `jpeg` with a comment segment of `length` bytes in all (at most 64 KiB) right after its start,
// which pushes its other segments that far into the file.
QByteArray withCommentFirst(const QByteArray& jpeg, int length)
{
    const int body = length - 4;
    const QByteArray marker{"\xff\xfe", 2};
    const char size[2] = {char((body + 2) >> 8), char((body + 2) & 0xff)};
    return jpeg.left(2) + marker + QByteArray(size, 2) + QByteArray(body, 'c') + jpeg.mid(2);
}

TEST(PhotoHeads, ReaderReadsWhatTheWholeFileGivesWhereverTheSegmentsLie)
{
    ExifFields fields;
    fields.texts["Exif.Image.Make"] = "Kestrel";
    fields.texts["Exif.Image.Model"] = "K1";
    fields.texts["Exif.Photo.DateTimeOriginal"] = "2021:07:04 15:30:00";
    fields.thumbnailJpeg = encodedJpeg(quarteredImage(160, 120));
    const QByteArray photo = jpegWithExif(quarteredImage(640, 480), fields);
    const QByteArray plain = encodedJpeg(quarteredImage(640, 480));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // A comment before the EXIF segment of every length that moves where the head's reads end:
    // none, the EXIF segment across the first read's end, past the second, and past the most the
    // short head holds; a file that ends inside its segments; a stray byte between segments.
    const qsizetype frame = plain.indexOf("\xff\xc0");
    const Case cases[] = {
        {"camera photo", photo},
        {"across the first read", withCommentFirst(photo, 15000)},
        {"past the second read", withCommentFirst(withCommentFirst(photo, 30000), 20000)},
        {"past the short head", withCommentFirst(withCommentFirst(photo, 60000), 20000)},
        {"ends in its segments", withCommentFirst(photo, 30000).left(20000)},
        {"stray byte", plain.left(frame) + QByteArray(1, '\0') + plain.mid(frame)},
        {"no metadata", plain},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        writeBytes(path, c.bytes);
        const PhotoReading reading = isolatedPhotoReading(RegularFile(path), path, headByteBudget(path));
        const MediaInfo whole = readImageMetadata(path, c.bytes);
        EXPECT_EQ(reading.info.width, whole.width);
        EXPECT_EQ(reading.info.height, whole.height);
        EXPECT_EQ(reading.info.camera, whole.camera);
        EXPECT_EQ(reading.info.capturedAt, whole.capturedAt);
        EXPECT_EQ(reading.smallPreview, smallPreviewJpeg(path, c.bytes));
    }
    // The cases show what they are meant to: the photo's fields and preview are found in each
    // head that holds them.
    const QString path = dir.filePath(QStringLiteral("far.jpg"));
    writeBytes(path, cases[3].bytes);
    const PhotoReading far = isolatedPhotoReading(RegularFile(path), path, headByteBudget(path));
    EXPECT_EQ(far.info.camera, QStringLiteral("Kestrel K1"));
    EXPECT_EQ(far.info.width, 640);
    EXPECT_TRUE(far.smallPreview);
}

} // namespace
