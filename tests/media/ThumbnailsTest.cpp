/*
 * Tests how preview images are made from the thumbnails embedded in photos: EXIF thumbnails in
 * JPEG, HEIC thumbnails, and Canon raw and TIFF previews. Each is checked for size, corner
 * colours, refusal of damaged or oversized input, and reported write failures. Fixtures build
 * JPEGs with EXIF fields, HEIC files and TIFF directories in memory. ThumbnailTest::thumbnailOf
 * writes such bytes into a temporary folder, hands makeThumbnail the file's path with its head,
 * and reads back the written preview. The lower-level rewrittenJpeg, tiffPreview, exifThumbnail
 * and exifOrientation are also called directly.
 */
#include "Pellmar/media/Thumbnails.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/media/JpegRewrite.h"
#include "Pellmar/media/MediaInfo.h"
#include "tests/media/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A 160 x 120 thumbnail of a quartered 800 x 600 photo, in a JPEG with the given orientation,
// stored as a SHORT or as an SLONG.
QByteArray photoWithThumbnail(std::optional<int> orientation, QSize thumbnailSize = QSize(160, 120),
                              bool orientationAsSignedLong = false)
{
    ExifFields fields;
    fields.orientation = orientation;
    fields.orientationAsSignedLong = orientationAsSignedLong;
    // The thumbnail is encoded on its own from a quartered picture of thumbnailSize, so its corner
    // colours show how it was turned, apart from the 800 x 600 main picture.
    fields.thumbnailJpeg = encodedJpeg(quarteredImage(thumbnailSize.width(), thumbnailSize.height()));
    return jpegWithExif(quarteredImage(800, 600), fields);
}

class ThumbnailTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // makeThumbnail of `bytes` saved as `name`; the written preview, or a null image when none.
    QImage thumbnailOf(const QString& name, const QByteArray& bytes)
    {
        writeBytes(path(name), bytes);
        const QString output = path(QStringLiteral("out.preview.jpg"));
        QFile::remove(output);
        // Only the head that headByteBudget allows for this name is handed over, as a caller
        // reading the file's start would have it.
        const bool made = makeThumbnail(path(name), bytes.left(headByteBudget(name)), output);
        // A true result must leave the output file and a false one none; the name in the message
        // tells which call broke that.
        EXPECT_EQ(made, QFile::exists(output)) << name.toStdString();
        return made ? QImage(output) : QImage();
    }

    // Each test writes its inputs and the preview into its own temporary folder, removed with the
    // fixture.
    QTemporaryDir dir;
};

// Corner colours of a quartered image after each EXIF orientation, read clockwise from the top left.
TEST_F(ThumbnailTest, EmbeddedThumbnailIsTurnedUprightByThePhotosOrientation)
{
    // One row per EXIF orientation: the preview's expected size and its corner colours, top left,
    // top right, bottom right, bottom left.
    struct Case {
        int orientation;
        QSize size;
        QStringList corners;
    };
    const QString r = QStringLiteral("red"), g = QStringLiteral("green"), b = QStringLiteral("blue"), w = QStringLiteral("white");
    // For 6 the 160 x 120 thumbnail is turned a quarter clockwise into 120 x 160, so the blue
    // bottom-left corner of the upright picture comes to the top left: {b, r, g, w}.
    for (const Case& c : {Case{1, {160, 120}, {r, g, w, b}}, Case{2, {160, 120}, {g, r, b, w}},
                          Case{3, {160, 120}, {w, b, r, g}}, Case{4, {160, 120}, {b, w, g, r}},
                          Case{5, {120, 160}, {r, b, w, g}}, Case{6, {120, 160}, {b, r, g, w}},
                          Case{7, {120, 160}, {w, g, r, b}}, Case{8, {120, 160}, {g, w, b, r}}}) {
        for (const bool signedLong : {false, true}) {
            // Orientations stored as an SLONG are traced 100 higher, so 106 is orientation 6 in
            // that form.
            SCOPED_TRACE(c.orientation + (signedLong ? 100 : 0));
            const QImage preview =
                thumbnailOf(QStringLiteral("IMG_1.JPG"), photoWithThumbnail(c.orientation, QSize(160, 120), signedLong));
            ASSERT_FALSE(preview.isNull());
            EXPECT_EQ(preview.size(), c.size);
            // Colours are sampled 5 pixels in from each edge, inside each quarter.
            const int right = preview.width() - 5, bottom = preview.height() - 5;
            EXPECT_EQ((QStringList{quarterColourAt(preview, 5, 5), quarterColourAt(preview, right, 5),
                                   quarterColourAt(preview, right, bottom), quarterColourAt(preview, 5, bottom)}),
                      c.corners);
        }
    }
}

TEST_F(ThumbnailTest, UprightThumbnailIsWrittenAgainWithoutLossAndOneThatCannotBeDecodedGivesNone)
{
    // The camera's stream never reaches the preview, even where its picture would do as it is: its
    // coefficients are written into a new stream, and whatever it carries besides them stays behind.
    const QByteArray picture = encodedJpeg(quarteredImage(160, 120));
    ExifFields fields;
    // A comment segment goes in just after the start-of-image marker: 0xFFFE, then a length of 15
    // that counts its own two bytes and the 13 of the note. Trailing bytes follow the stream's
    // end. Both must be absent from the written preview.
    fields.thumbnailJpeg = picture.left(2) + QByteArray("\xff\xfe\x00\x0f" "camera's note", 17) + picture.mid(2)
                           + "camera's trailer";
    // A missing orientation and orientation 1 are both upright, so both take the lossless path.
    for (const std::optional<int> orientation : {std::optional<int>(), std::optional<int>(1)}) {
        fields.orientation = orientation;
        const QByteArray photo = jpegWithExif(quarteredImage(800, 600), fields);
        const QImage preview = thumbnailOf(QStringLiteral("IMG_2.JPG"), photo);
        ASSERT_FALSE(preview.isNull());
        // Pixel equality with the decoded original holds because the coefficients are carried
        // over, not decoded and encoded again.
        EXPECT_EQ(preview, QImage::fromData(picture, "JPEG"));
        const QByteArray written = readBytes(path(QStringLiteral("out.preview.jpg")));
        EXPECT_FALSE(written.contains("camera's"));
        // Yet the bytes differ from the embedded stream, so the preview was written anew and not
        // copied.
        EXPECT_NE(written, *exifThumbnail(photo));
    }
    ExifFields broken;
    // A start-of-image marker and a marker start followed by text: nothing decodes.
    broken.thumbnailJpeg = QByteArray("\xff\xd8\xff\xdb not a picture");
    EXPECT_TRUE(thumbnailOf(QStringLiteral("IMG_3.JPG"), jpegWithExif(quarteredImage(800, 600), broken)).isNull());
    // Its headers whole but its picture data cut away: its frame header reads, its decode fails.
    broken.thumbnailJpeg = picture.left(picture.indexOf("\xff\xda")) + "\xff\xd9";
    EXPECT_TRUE(thumbnailOf(QStringLiteral("IMG_4.JPG"), jpegWithExif(quarteredImage(800, 600), broken)).isNull());
}

TEST(RewrittenJpeg, RefusesWhatLibjpegFindsFaultWith)
{
    const QByteArray picture = encodedJpeg(quarteredImage(160, 120));
    // Offset of the start-of-scan marker; the damaged variants below are cut or overwritten
    // relative to it.
    const qsizetype scan = picture.indexOf("\xff\xda");
    ASSERT_GT(scan, 0);
    // The undamaged stream must pass, so the refusals below come from the damage alone.
    ASSERT_TRUE(rewrittenJpeg(picture).has_value());
    // In turn: empty, start of image alone, headers then end of image, cut halfway through the
    // scan data, the last two bytes dropped, and 32 bytes of 0xFF written over the scan data 40
    // bytes past its marker.
    for (const QByteArray& damaged : {QByteArray(), QByteArray("\xff\xd8"), picture.left(scan) + "\xff\xd9",
                                      picture.left(scan + (picture.size() - scan) / 2),
                                      picture.left(picture.size() - 2),
                                      picture.left(scan + 40) + QByteArray(32, '\xff') + picture.mid(scan + 72)}) {
        // The variants have no names, so each is traced by its length.
        SCOPED_TRACE(damaged.size());
        EXPECT_EQ(rewrittenJpeg(damaged), std::nullopt);
    }
}

TEST_F(ThumbnailTest, FilesWithoutAUsableEmbeddedThumbnailGetNone)
{
    // An EXIF block with a camera model and an orientation but no embedded thumbnail: the main
    // picture is never used in its place.
    const QByteArray plainJpeg = jpegWithExif(quarteredImage(800, 600), ExifFields{{{"Exif.Image.Model", "X"}}, 6, {}});
    EXPECT_TRUE(thumbnailOf(QStringLiteral("plain.jpg"), plainJpeg).isNull());
    // A JPEG with no EXIF at all.
    EXPECT_TRUE(thumbnailOf(QStringLiteral("bare.jpeg"), encodedJpeg(quarteredImage(80, 60))).isNull());
    // A flat format is not even looked into.
    EXPECT_TRUE(thumbnailOf(QStringLiteral("a.png"), photoWithThumbnail(1)).isNull());
    // The same JPEG bytes named as a TIFF also give none, although content decides between JPEG
    // and HEIC elsewhere in these tests.
    EXPECT_TRUE(thumbnailOf(QStringLiteral("a.tif"), photoWithThumbnail(1)).isNull());
    // The EXIF thumbnail lies past the head bytes read.
    const QByteArray photo = photoWithThumbnail(1);
    // The first 200 bytes do not reach the thumbnail's data, so it is not found there; the whole
    // file shows it is there.
    EXPECT_EQ(exifThumbnail(photo.left(200)), std::nullopt);
    EXPECT_TRUE(exifThumbnail(photo).has_value());
}

TEST_F(ThumbnailTest, HeicThumbnailUpTo640Pixels)
{
    // heicFile's second argument is the embedded thumbnail's long side: 320 gives a 320 x 240
    // preview whose top left stays red.
    const QImage small = thumbnailOf(QStringLiteral("IMG_1.HEIC"), heicFile(quarteredImage(1600, 1200), 320));
    EXPECT_EQ(small.size(), QSize(320, 240));
    EXPECT_EQ(quarterColourAt(small, 5, 5), QStringLiteral("red"));
    // A 1024-pixel thumbnail is over the 640 limit, so none is made rather than one scaled down.
    EXPECT_TRUE(thumbnailOf(QStringLiteral("IMG_2.heic"), heicFile(quarteredImage(1600, 1200), 1024)).isNull());
    // Without a thumbnail the HEIC gives none; its 640 x 480 main picture is not used.
    EXPECT_TRUE(thumbnailOf(QStringLiteral("IMG_3.heic"), heicFile(quarteredImage(640, 480), std::nullopt)).isNull());
    // A thumbnail is judged by the size it declares, before it is decoded: one that claims
    // 16384 x 16384 pixels is no thumbnail, whatever it holds.
    const QByteArray claiming = withDeclaredSize(heicFile(quarteredImage(640, 480), 160), {160, 120}, {16384, 16384});
    EXPECT_TRUE(thumbnailOf(QStringLiteral("IMG_4.heic"), claiming).isNull());
}

TEST_F(ThumbnailTest, JpegAndHeicAreKnownByTheirContentWhateverTheirName)
{
    // Other suffixes and none at all: the content is read as JPEG and its 160 x 120 thumbnail
    // taken.
    for (const char* name : {"IMG_1.jpe", "IMG_1.JFIF", "IMG_1"})
        EXPECT_EQ(thumbnailOf(QString::fromLatin1(name), photoWithThumbnail(1)).size(), QSize(160, 120)) << name;
    // HEIC bytes under a .JPG name give the HEIC thumbnail's 320 x 240.
    EXPECT_EQ(thumbnailOf(QStringLiteral("IMG_2.JPG"), heicFile(quarteredImage(1600, 1200), 320)).size(), QSize(320, 240));
}

TEST_F(ThumbnailTest, CanonRawPreview)
{
    const QImage preview = thumbnailOf(QStringLiteral("IMG_5952.CR2"), readBytes(canonRawFixture()));
    ASSERT_FALSE(preview.isNull());
    // The raw file's preview is larger than the 640-pixel thumbnails and at most smallPreviewSize
    // on its long side.
    EXPECT_GT(std::max(preview.width(), preview.height()), 640);
    EXPECT_LE(std::max(preview.width(), preview.height()), smallPreviewSize);
    const MediaInfo info = readImageMetadata(canonRawFixture());
    // Its landscape or portrait shape matches the raw picture's metadata, so it was turned as the
    // picture is.
    EXPECT_EQ(preview.width() > preview.height(), info.width > info.height);
}

TEST_F(ThumbnailTest, DamagedFilesGiveNoThumbnailAndNoCrash)
{
    const QByteArray turned = photoWithThumbnail(6);
    const QByteArray upright = photoWithThumbnail(1);
    const QByteArray heic = heicFile(quarteredImage(400, 300), 160);
    const QByteArray raw = readBytes(canonRawFixture());
    // Each kind of file is cut short, kept by half and scrambled; only the short cuts must give
    // none.
    for (const auto& [name, whole] :
         {std::pair{"a.jpg", turned}, {"b.jpg", upright}, {"a.heic", heic}, {"a.cr2", raw}}) {
        SCOPED_TRACE(name);
        for (qsizetype cut : {qsizetype(3), qsizetype(40), qsizetype(300)})
            EXPECT_TRUE(thumbnailOf(QString::fromLatin1(name), whole.left(cut)).isNull()) << cut;
        // Half a file may still hold its whole preview; it must only not crash.
        thumbnailOf(QString::fromLatin1(name), whole.left(whole.size() / 2));
        QByteArray scrambled = whole;
        // Every fifth byte from offset 20 on is flipped with 0xa5, leaving the opening bytes
        // whole; only the absence of a crash is checked.
        for (qsizetype i = 20; i < scrambled.size(); i += 5)
            scrambled[i] = char(scrambled[i] ^ 0xa5);
        thumbnailOf(QString::fromLatin1(name), scrambled);
    }
}

TEST_F(ThumbnailTest, WriteFailuresAreReported)
{
    const QString name = QStringLiteral("IMG_1.JPG");
    const QByteArray photo = photoWithThumbnail(1);
    writeBytes(path(name), photo);
    try {
        // The output's folder does not exist, so the write fails and must throw; FAIL is reached
        // only if the call returns.
        makeThumbnail(path(name), photo, path(QStringLiteral("no/such/folder/out.jpg")));
        FAIL() << "expected an error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("cannot create proxy"));
    }
}

// A TIFF file whose first directory holds the given entries (tag, type, count, value) and a JPEG
// at offset 1024.
QByteArray tiffFile(const QList<std::array<quint32, 4>>& entries, const QByteArray& jpeg, quint16 entryCount = 0)
{
    // A little-endian TIFF header: 'II', the magic 42, and the first directory at offset 8.
    QByteArray bytes("II\x2a\x00\x08\x00\x00\x00", 8);
    const auto append16 = [&](quint32 v) { bytes.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    // Both helpers write the least significant byte first; a 32-bit value is its low half, then
    // its high half.
    const auto append32 = [&](quint32 v) { append16(v & 0xffff); append16(v >> 16); };
    // A non-zero entryCount is declared in place of the real one, so a directory can claim more
    // entries than it holds.
    append16(entryCount ? entryCount : quint32(entries.size()));
    for (const auto& [tag, type, count, value] : entries) {
        append16(tag);
        append16(type);
        append32(count);
        append32(value);
    }
    // A next-directory offset of 0: the file has one directory only.
    append32(0);
    // Padding puts the JPEG at offset 1024, where the entries' offset values point. The directory
    // must end before that: 8 + 2 + 12 per entry + 4 bytes, 74 for five entries.
    bytes.resize(1024, '\0');
    return bytes + jpeg;
}

TEST_F(ThumbnailTest, TiffPreviewOfTheFirstDirectory)
{
    const QByteArray jpeg = encodedJpeg(quarteredImage(300, 200));
    const quint32 length = quint32(jpeg.size());
    // Writes x.dng and reads its preview with a 2048-pixel limit; a null data argument keeps the
    // real JPEG, and any other data replaces it.
    const auto preview = [&](const QList<std::array<quint32, 4>>& entries, quint16 entryCount = 0, const QByteArray& data = {}) {
        const QString file = path(QStringLiteral("x.dng"));
        writeBytes(file, tiffFile(entries, data.isNull() ? jpeg : data, entryCount));
        return tiffPreview(file, 2048);
    };
    // TIFF tags: 254 NewSubfileType 1 marks a reduced-resolution image, 259 Compression 7 is JPEG,
    // 513 and 514 give the JPEG's offset and length, and 274 Orientation 6 turns it. Type 4 is
    // LONG, 3 is SHORT.
    const std::array<quint32, 4> reduced{254, 4, 1, 1}, jpegCompression{259, 3, 1, 7}, offset{513, 4, 1, 1024},
        size{514, 4, 1, length}, turned{274, 3, 1, 6};

    const auto upright = preview({reduced, jpegCompression, offset, size, turned});
    ASSERT_TRUE(upright.has_value());
    // Orientation 6 turns the 300 x 200 picture into 200 x 300 and brings its blue bottom-left
    // quarter to the top left.
    EXPECT_EQ(upright->size(), QSize(200, 300));
    EXPECT_EQ(quarterColourAt(*upright, 5, 5), QStringLiteral("blue"));
    // Old-style JPEG compression 6, with strip offset 273 and byte count 279, is read as well.
    EXPECT_TRUE(preview({reduced, {259, 3, 1, 6}, {273, 4, 1, 1024}, {279, 4, 1, length}}).has_value());
    // Reads the file the line before wrote, which has no orientation: at a 100-pixel limit 300 x
    // 200 becomes 100 x 66.7, rounded to 67.
    EXPECT_EQ(tiffPreview(path(QStringLiteral("x.dng")), 100)->size(), QSize(100, 67));

    // Refused in turn: a full-resolution subfile, no subfile type, uncompressed data, two offsets,
    // a length of 30000000 bytes, 600 entries declared where four are written, an empty directory,
    // data that is not JPEG, and a missing file.
    EXPECT_FALSE(preview({{254, 4, 1, 0}, jpegCompression, offset, size}).has_value());
    EXPECT_FALSE(preview({jpegCompression, offset, size}).has_value());
    EXPECT_FALSE(preview({reduced, {259, 3, 1, 1}, offset, size}).has_value());
    EXPECT_FALSE(preview({reduced, jpegCompression, {513, 4, 2, 1024}, size}).has_value());
    EXPECT_FALSE(preview({reduced, jpegCompression, offset, {514, 4, 1, 30000000}}).has_value());
    EXPECT_FALSE(preview({reduced, jpegCompression, offset, size}, 600).has_value());
    EXPECT_FALSE(preview({}, 0).has_value());
    EXPECT_FALSE(preview({reduced, jpegCompression, offset, size}, 0, QByteArray("not a jpeg at all")).has_value());
    EXPECT_FALSE(tiffPreview(path(QStringLiteral("missing.dng")), 2048).has_value());
}

TEST(ExifThumbnail, SegmentWalk)
{
    const QByteArray photo = photoWithThumbnail(1);
    const QByteArray soi("\xff\xd8", 2);
    // An XMP APP1 before the Exif one is passed over.
    const QByteArray xmp = QByteArray("\xff\xe1\x00\x20", 4) + QByteArray("http://ns.adobe.com/xap/1.0/").leftJustified(30, '\0');
    // The XMP segment goes between the start of image and the photo's own segments, as
    // photo.mid(2) drops the photo's start of image.
    EXPECT_EQ(exifThumbnail(soi + xmp + photo.mid(2)), exifThumbnail(photo));
    // A start of scan before any Exif segment ends the walk.
    EXPECT_EQ(exifThumbnail(soi + QByteArray("\xff\xda\x00\x04\x00\x00", 6) + photo.mid(2)), std::nullopt);
    // Without a second image directory there is no thumbnail.
    EXPECT_EQ(exifThumbnail(jpegWithExif(quarteredImage(80, 60), ExifFields{{{"Exif.Image.Model", "X"}}, 1, {}})),
              std::nullopt);
    // A start of image and one byte of a marker: the walk ends without reading past the data.
    EXPECT_EQ(exifThumbnail(QByteArray("\xff\xd8\xff", 3)), std::nullopt);
    // A head that ends right after "Exif" and its two zero bytes, before the TIFF header.
    const QByteArray cutAfterExif("\xff\xd8\xff\xe1\x00\x10" "Exif\x00\x00", 12);
    EXPECT_EQ(exifThumbnail(cutAfterExif), std::nullopt);
    // Orientation is read from the same EXIF block, so it too is absent.
    EXPECT_EQ(exifOrientation(cutAfterExif), std::nullopt);
}

} // namespace
