/*
 * Tests that identifying a found file row of the photo library source turns its asset into an
 * indexed item. Each test builds assets in an in-memory library and inserts a file row through
 * photosFile. It then runs identifyPhotosFile through identify and reads the files, items and
 * search tables back. Hashes are compared with quickHash of the same bytes written to disk, and
 * previews and posters are looked up by item id in the previews folder. Cases cover photos,
 * videos, imports into a folder library, assets not on this device, shared content, tail digests,
 * choice of the primary resource and the reasons stored for failures.
 */
#include "Pellmar/media/PhotosIndexing.h"

#include "Pellmar/index/Hashing.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosReading.h"
#include "Pellmar/media/PhotosWriting.h"
#include "Pellmar/media/SearchDate.h"
#include "Pellmar/platform/MemoryPhotoLibrary.h"
#include "tests/index/IndexFixture.h"
#include "tests/media/MediaFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Resource = MemoryPhotoLibrary::Resource;

// Default creation date of every asset built here; expectations on capturedAt and the date words
// of the search text compare against it.
constexpr double march14th2021 = 1615726800.0;

// A fixed 4000 x 3000 pixel size, which is what item.width must report, not the size of the
// resource bytes or the rendered image.
PhotoAsset photoAsset(const QString& id, double created = march14th2021, bool favorite = false)
{
    PhotoAsset asset;
    asset.localIdentifier = id;
    asset.mediaType = PhotoMediaType::image;
    asset.creationDate = created;
    asset.favorite = favorite;
    asset.pixelWidth = 4000;
    asset.pixelHeight = 3000;
    return asset;
}

// The declared file size is data.size(); tests change onThisDevice or clear fileSize on the
// returned copy to model a remote or unsized resource.
Resource resource(const QString& filename, const QByteArray& data, PhotoResourceType type = PhotoResourceType::photo)
{
    return Resource{type, {}, filename, data.size(), data, true};
}

// The fixed seed makes the bytes the same on every run, so hashes taken twice agree; the tests
// pass different seeds to get distinct contents.
QByteArray randomBytes(qsizetype count, quint32 seed = 7)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Handed to identifyPhotosFile in a map keyed by its id; its name is the "Photos" word expected in
// search text.
Source photosSource()
{
    Source source;
    source.id = source.name = QStringLiteral("Photos");
    source.kind = SourceKind::photos;
    return source;
}

class PhotosIndexingTest : public IndexFixture {
protected:
    PhotosIndexingTest()
    {
        // The source row must exist before photosFile inserts files of it, and the previews folder
        // before identify writes into it; the failure test points previews at a missing folder
        // instead.
        addSource(source.id, SourceKind::photos);
        QDir().mkpath(previews);
    }

    // A file row of the photo library source in state found, as a listing stores it.
    Job photosFile(const QString& relativePath, const QString& assetID)
    {
        addFile({.sourceID = source.id, .relPath = relativePath, .assetID = assetID});
        // Reads back the id the database gave the row, so each relPath must be unique within a
        // test.
        const qint64 id = integer(QStringLiteral("SELECT id FROM files WHERE rel_path = ?"), {relativePath});
        return Job{id, source.id, relativePath, FileState::found, assetID, true};
    }

    // Only the Photos source is passed; the tail test calls identifyPhotosFile itself to add a
    // folder source.
    void identify(const Job& job) { identifyPhotosFile(job, {{source.id, source}}, index, previews, library); }

    // The quick hash of `bytes` read as a file, as the folder path hashes a copy on disk.
    QString hashOnDisk(const QByteArray& bytes)
    {
        // Overwrites the same path on each call, so only the latest bytes are on disk.
        const QString path = dir.filePath(QStringLiteral("copy-on-disk"));
        writeBytes(path, bytes);
        return quickHash(path, bytes.size());
    }

    QString fileColumn(const QString& column, const Job& job)
    {
        // Every column comes back as text, which is why states compare as "2" and sizes need
        // toLongLong.
        return text(QStringLiteral("SELECT %1 FROM files WHERE id = ?").arg(column), {job.fileID});
    }
    // An empty Item when the row has no item_id or the item no longer exists.
    Item itemOf(const Job& job) { return index.itemByID(fileColumn(QStringLiteral("item_id"), job)).value_or(Item()); }
    QString searchTextOf(const QString& itemID)
    {
        return text(QStringLiteral("SELECT text FROM search WHERE item_id = ?"), {itemID});
    }
    QString previewFile(const QString& name) const { return QDir(previews).filePath(name); }

    Source source = photosSource();
    // identify reads this member at call time, so a test may reassign it before identifying.
    QString previews = dir.filePath(QStringLiteral("Proxies"));
    MemoryPhotoLibrary library;
};

TEST_F(PhotosIndexingTest, LocalPhotoBecomesHashedItemWithPreviewAndSearchText)
{
    ExifFields exif;
    // The EXIF capture date differs on purpose from the asset's creation date, to show which one
    // the item takes.
    exif.texts = {{"Exif.Image.Make", "Canon"},
                  {"Exif.Image.Model", "Canon EOS R5"},
                  {"Exif.Photo.LensModel", "RF24-70mm F2.8 L IS USM"},
                  {"Exif.Photo.DateTimeOriginal", "2001:01:01 00:00:00"}};
    const QByteArray jpeg = jpegWithExif(quarteredImage(800, 600), exif);
    // The folder and album give the "Trips Rome 2021" words of the search text, in that order.
    library.addFolder(QStringLiteral("F"), QStringLiteral("Trips"));
    library.addAlbum(QStringLiteral("A"), QStringLiteral("Rome 2021"), QStringLiteral("F"));
    // Marked favorite, which adds "Favorite"; the 1600 x 1200 rendering, not the 800 x 600 JPEG,
    // is what the 640 x 480 preview is made from.
    library.addAsset(photoAsset(QStringLiteral("ABC/L0/001"), march14th2021, true),
                     {resource(QStringLiteral("IMG_0001.JPG"), jpeg)}, quarteredImage(1600, 1200));
    // The asset identifier holds slashes, which the relative path does not.
    const Job job = photosFile(QStringLiteral("Trips/Rome 2021/ABC_L0_001"), QStringLiteral("ABC/L0/001"));

    identify(job);

    EXPECT_EQ(fileColumn(QStringLiteral("state"), job), QStringLiteral("2"));
    // Size and quick hash come from the primary resource's bytes, so they must equal those of the
    // same JPEG read from disk.
    EXPECT_EQ(fileColumn(QStringLiteral("quick_hash"), job), hashOnDisk(jpeg));
    EXPECT_EQ(fileColumn(QStringLiteral("size"), job).toLongLong(), jpeg.size());
    EXPECT_EQ(fileColumn(QStringLiteral("local"), job), QStringLiteral("1"));
    const Item item = itemOf(job);
    EXPECT_EQ(item.quickHash, hashOnDisk(jpeg));
    EXPECT_EQ(item.kind, MediaKind::photo);
    EXPECT_EQ(item.filename, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(item.capturedAt, march14th2021) << "dates come from the asset, not the file";
    EXPECT_EQ(item.width, 4000);
    EXPECT_EQ(item.camera, QStringLiteral("Canon EOS R5"));
    EXPECT_EQ(item.lens, QStringLiteral("RF24-70mm F2.8 L IS USM"));
    EXPECT_EQ(item.previewExtension, QStringLiteral("jpg"));
    EXPECT_EQ(item.posterExtension, QString());
    EXPECT_EQ(QImage(previewFile(item.id + QStringLiteral(".preview.jpg"))).size(), QSize(640, 480));
    // Expected order: filename, folder, album, source name, favorite mark, camera, lens, kind
    // word, then the formatted asset date.
    EXPECT_EQ(searchTextOf(item.id),
              QStringLiteral("IMG_0001.JPG Trips Rome 2021 Photos Favorite Canon EOS R5 RF24-70mm F2.8 L IS USM Photo ")
                  + searchDateFormatter().string(march14th2021));
}

// The head is read by a reader process, never here: a head that crashes its reader leaves the
// asset without camera and lens, ready like any asset whose file carries none.
TEST_F(PhotosIndexingTest, AHeadThatCrashesItsReaderGivesNoCameraAndTheAssetIsReady)
{
    // The fault variable is set only around this identify and cleared right after, so no other
    // test's reader crashes.
    qputenv("QUORVIN_READER_FAULTS", "crash=IMG_0009.JPG");
    ExifFields exif;
    exif.texts = {{"Exif.Image.Make", "Canon"}, {"Exif.Image.Model", "Canon EOS R5"}};
    library.addAsset(photoAsset(QStringLiteral("CRASH"), march14th2021, false),
                     {resource(QStringLiteral("IMG_0009.JPG"), jpegWithExif(quarteredImage(800, 600), exif))},
                     quarteredImage(1600, 1200));
    const Job job = photosFile(QStringLiteral("CRASH"), QStringLiteral("CRASH"));

    identify(job);
    qunsetenv("QUORVIN_READER_FAULTS");

    EXPECT_EQ(fileColumn(QStringLiteral("state"), job), QStringLiteral("2"));
    // The crash costs only the EXIF fields; the preview is still made from the library's
    // rendering.
    EXPECT_EQ(itemOf(job).camera, QString());
    EXPECT_EQ(itemOf(job).previewExtension, QStringLiteral("jpg"));
}

TEST_F(PhotosIndexingTest, LocalVideoIsKeyedByItsFirst64KiBAndGetsAPoster)
{
    // 200000 bytes, over three times 64 KiB, so bytes past the first 64 KiB are outside the key.
    const QByteArray video = randomBytes(200000);
    PhotoAsset asset = photoAsset(QStringLiteral("V1"));
    asset.mediaType = PhotoMediaType::video;
    asset.duration = 12.5;
    library.addAsset(asset, {resource(QStringLiteral("clip.mov"), video, PhotoResourceType::video)},
                     quarteredImage(1280, 720));
    const Job job = photosFile(QStringLiteral("V1"), QStringLiteral("V1"));

    identify(job);

    EXPECT_EQ(fileColumn(QStringLiteral("state"), job), QStringLiteral("2"));
    const Item item = itemOf(job);
    EXPECT_EQ(item.quickHash, hashOnDisk(video));
    EXPECT_EQ(item.kind, MediaKind::video);
    EXPECT_EQ(item.duration, 12.5);
    EXPECT_EQ(item.posterExtension, QStringLiteral("jpg"));
    EXPECT_EQ(item.previewExtension, QString());
    // The 1280 x 720 rendering is scaled to 640 x 360 for the poster, keeping its 16:9 shape.
    EXPECT_EQ(QImage(previewFile(item.id + QStringLiteral(".poster.jpg"))).size(), QSize(640, 360));
    EXPECT_FALSE(QFile::exists(previewFile(item.id + QStringLiteral(".preview.jpg"))));
    EXPECT_EQ(searchTextOf(item.id), QStringLiteral("clip.mov Photos Video ") + searchDateFormatter().string(march14th2021))
        << "an asset in no album adds no album words";
}

// A HEIC and a short clip imported into the folder-backed library are indexed to a preview and a
// poster, with the displayed size, duration and capture date that the files carry.
TEST_F(PhotosIndexingTest, FolderLibraryImportsAreIndexedWithTheirTrueSizeAndDate)
{
    ExifFields exif;
    // The HEIC carries its own capture date, which the folder library must report as the asset's
    // date.
    exif.texts = {{"Exif.Photo.DateTimeOriginal", "2001:01:01 00:00:00"}};
    const QString heic = dir.filePath(QStringLiteral("IMG_0002.HEIC"));
    writeBytes(heic, heicFile(quarteredImage(800, 600), std::nullopt, exif));
    PhotosFolderLibrary folderLibrary(dir.filePath(QStringLiteral("Photos Library.photoslibrary")));
    // waitFor blocks until the import ends, so fetchAssets sees both files.
    waitFor(addFilesToPhotos(folderLibrary, {CardFile{heic, 0, 0, MediaKind::photo},
                                             CardFile{mediaFixture(QStringLiteral("portrait.mov")), 0, 0, MediaKind::video}},
                             std::nullopt));
    const QList<PhotoAsset> assets = folderLibrary.fetchAssets(PhotoAssetFetchOptions{});
    ASSERT_EQ(assets.size(), 2);

    const struct {
        PhotoMediaType type;
        QSize size;
        double duration;
        double capturedAt;
        QString picture;
        QSize pictureSize;
    } cases[] = {{PhotoMediaType::image, {800, 600}, 0, double(QDateTime(QDate(2001, 1, 1), QTime(0, 0)).toSecsSinceEpoch()),
                  QStringLiteral(".preview.jpg"), {640, 480}},
                 {PhotoMediaType::video, {36, 64}, 2, 1625405400.0, QStringLiteral(".poster.jpg"), {36, 64}}};
    for (const auto& c : cases) {
        // Assets are picked by media type, since the library chooses their identifiers.
        const auto asset = std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& a) { return a.mediaType == c.type; });
        ASSERT_NE(asset, assets.end());
        SCOPED_TRACE(asset->localIdentifier.toStdString());
        const Job job = photosFile(asset->localIdentifier, asset->localIdentifier);
        identifyPhotosFile(job, {{source.id, source}}, index, previews, folderLibrary);

        // Prints the stored error when the state is not "2", to explain a failed case.
        EXPECT_EQ(fileColumn(QStringLiteral("state"), job), QStringLiteral("2")) << fileColumn(QStringLiteral("error"), job).toStdString();
        const Item item = itemOf(job);
        EXPECT_EQ(QSize(int(item.width), int(item.height)), c.size);
        EXPECT_NEAR(item.duration, c.duration, 0.1);
        EXPECT_EQ(item.capturedAt, c.capturedAt);
        const QImage picture(previewFile(item.id + c.picture));
        EXPECT_EQ(picture.size(), c.pictureSize);
        // Only the photo's preview is checked for colour, near its top-left corner.
        if (c.type == PhotoMediaType::image)
            EXPECT_EQ(quarterColourAt(picture, 10, 10), QStringLiteral("red"));
    }
}

TEST_F(PhotosIndexingTest, AssetNotOnThisDeviceKeepsAPlaceholderUntilItsFileIsLocal)
{
    ExifFields exif;
    exif.texts = {{"Exif.Image.Model", "X100V"}};
    const QByteArray jpeg = jpegWithExif(quarteredImage(400, 300), exif);
    Resource remote = resource(QStringLiteral("IMG_7.JPG"), jpeg);
    // The resource has bytes in the fake library but is declared not on this device, so identify
    // must not read it.
    remote.onThisDevice = false;
    library.addAsset(photoAsset(QStringLiteral("R/7")), {remote}, quarteredImage(800, 600));
    const Job inAlbumA = photosFile(QStringLiteral("A/R_7"), QStringLiteral("R/7"));
    // Two album rows of the same asset, as a listing stores an asset that sits in two albums.
    const Job inAlbumB = photosFile(QStringLiteral("B/R_7"), QStringLiteral("R/7"));

    identify(inAlbumA);
    identify(inAlbumB);

    const Item placeholder = itemOf(inAlbumA);
    // With no bytes to hash, the key is "unhashed:" followed by the asset id, so both copies share
    // one placeholder item.
    EXPECT_EQ(placeholder.quickHash, QStringLiteral("unhashed:R/7"));
    EXPECT_EQ(itemOf(inAlbumB).id, placeholder.id);
    EXPECT_EQ(fileColumn(QStringLiteral("local"), inAlbumA), QStringLiteral("0"));
    EXPECT_EQ(fileColumn(QStringLiteral("state"), inAlbumA), QStringLiteral("2"));
    EXPECT_EQ(placeholder.camera, QString()) << "no bytes, no camera";
    EXPECT_EQ(placeholder.previewExtension, QStringLiteral("jpg")) << "the library still renders a local image";
    EXPECT_TRUE(QFile::exists(previewFile(placeholder.id + QStringLiteral(".preview.jpg"))));

    // The file arrives on this device; each copy joins the hashed item when it is indexed again.
    library.addAsset(photoAsset(QStringLiteral("R/7")), {resource(QStringLiteral("IMG_7.JPG"), jpeg)},
                     quarteredImage(800, 600));
    // Only the first copy is identified again, so the second still points at the placeholder.
    identify(inAlbumA);
    const Item hashed = itemOf(inAlbumA);
    EXPECT_EQ(hashed.quickHash, hashOnDisk(jpeg));
    EXPECT_EQ(hashed.camera, QStringLiteral("X100V"));
    EXPECT_EQ(fileColumn(QStringLiteral("local"), inAlbumA), QStringLiteral("1"));
    EXPECT_TRUE(index.itemByID(placeholder.id)) << "the other copy still names the placeholder";

    // Once the last copy moves to the hashed item, the placeholder item and its search row are
    // gone and one item remains.
    identify(inAlbumB);
    EXPECT_EQ(itemOf(inAlbumB).id, hashed.id);
    EXPECT_FALSE(index.itemByID(placeholder.id));
    EXPECT_EQ(searchTextOf(placeholder.id), QString());
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM items")), 1);
}

TEST_F(PhotosIndexingTest, SameContentJoinsTheItemAndKeepsItsPreviewAndFields)
{
    const QByteArray jpeg = encodedJpeg(quarteredImage(400, 300));
    library.addAsset(photoAsset(QStringLiteral("FIRST")), {resource(QStringLiteral("IMG_1.JPG"), jpeg)},
                     quarteredImage(800, 600));
    // The second asset differs from the first in date, favorite mark and rendering, but not in its
    // bytes.
    QImage blue(800, 600, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    library.addAsset(photoAsset(QStringLiteral("SECOND"), march14th2021 + 86400 * 400, true),
                     {resource(QStringLiteral("COPY.JPG"), jpeg)}, blue);
    // The first copy sits in the Holiday album, the second in none.
    const Job first = photosFile(QStringLiteral("Holiday/FIRST"), QStringLiteral("FIRST"));
    const Job second = photosFile(QStringLiteral("SECOND"), QStringLiteral("SECOND"));

    identify(first);
    const Item item = itemOf(first);
    // Preview bytes saved before the second identify, to prove it does not redraw the item's
    // preview from the blue rendering.
    const QByteArray preview = readBytes(previewFile(item.id + QStringLiteral(".preview.jpg")));
    identify(second);

    EXPECT_EQ(itemOf(second), item);
    EXPECT_EQ(readBytes(previewFile(item.id + QStringLiteral(".preview.jpg"))), preview);
    EXPECT_EQ(fileColumn(QStringLiteral("state"), second), QStringLiteral("2"));
    EXPECT_EQ(searchTextOf(item.id),
              QStringLiteral("IMG_1.JPG Photos Favorite Photo ") + searchDateFormatter().string(march14th2021))
        << "the item's own name and date, this copy's album and favorite mark";
}

// An asset's file joins an item that holds its quick hash only when their last 64 KiB agree too,
// whether that item's copy is a file in a folder (its tail read from disk once, and kept) or
// another asset; one whose tail differs gets the quick hash followed by its tail digest.
TEST_F(PhotosIndexingTest, AssetsJoinAnItemOfTheirQuickHashOnlyWhenTheirTailsAgree)
{
    const QByteArray jpeg = encodedJpeg(quarteredImage(400, 300));
    // Each version is 200000 bytes: the JPEG, dots up to 150000, then 50000 bytes of the tail
    // character. Only that last stretch differs, and it lies within the final 64 KiB.
    const auto version = [&](char tail) { return jpeg + QByteArray(150000 - jpeg.size(), '.') + QByteArray(50000, tail); };
    // The quick hash with an empty filename is the same for every version, so each asset first
    // matches the onDisk item.
    const QString quick = quickHash({}, 200000, version('a'));
    Source drive{.id = QStringLiteral("Drive"), .name = QStringLiteral("Drive"), .rootPath = dir.filePath(QStringLiteral("Drive"))};
    addSource(drive.id);
    // The root path is set by SQL, since addSource here takes only the id.
    db.run(QStringLiteral("UPDATE sources SET root_path = ? WHERE id = ?"), {drive.rootPath, drive.id});
    writeBytes(QDir(drive.rootPath).filePath(QStringLiteral("IMG_1.JPG")), version('a'));
    addItem({.id = QStringLiteral("onDisk"), .previewExt = QStringLiteral("jpg"), .quickHash = quick});
    // The folder copy's row carries a size but no tail hash, so its tail must be read from disk at
    // the root path.
    addFile({.sourceID = drive.id, .relPath = QStringLiteral("IMG_1.JPG"), .itemID = QStringLiteral("onDisk"), .size = 200000});

    const struct {
        const char* asset;
        char tail;
        const char* joins;   // the asset whose item it shares; "onDisk" for the folder's copy
    } cases[] = {{"SAME", 'a', "onDisk"}, {"OTHER", 'b', "OTHER"}, {"OTHER_COPY", 'b', "OTHER"}, {"THIRD", 'c', "THIRD"}};
    // Seeded so the "onDisk" lookup of the first case finds the item inserted above.
    QHash<QString, QString> itemOfAsset{{QStringLiteral("onDisk"), QStringLiteral("onDisk")}};
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.asset);
        SCOPED_TRACE(c.asset);
        library.addAsset(photoAsset(id), {resource(id + QStringLiteral(".JPG"), version(c.tail))}, quarteredImage(800, 600));
        const Job job = photosFile(id, id);
        // Both sources are passed, so the folder copy can be found under the drive's root path.
        identifyPhotosFile(job, {{source.id, source}, {drive.id, drive}}, index, previews, library);
        EXPECT_EQ(fileColumn(QStringLiteral("state"), job), QStringLiteral("2"));
        const Item item = itemOf(job);
        itemOfAsset.insert(id, item.id);
        EXPECT_EQ(item.id, itemOfAsset.value(QString::fromLatin1(c.joins)));
        // Tail 'a' matches the disk copy and keeps the plain quick hash; other tails get the
        // SHA-256 of their last 65536 bytes appended.
        EXPECT_EQ(item.quickHash, c.tail == 'a' ? quick : quick + sha256Text(version(c.tail).right(65536)));
    }
    // The folder copy's tail digest is stored on its row once read.
    EXPECT_EQ(text(QStringLiteral("SELECT tail_hash FROM files WHERE rel_path = 'IMG_1.JPG'")),
              sha256Text(version('a').right(65536)));
    // onDisk, OTHER and THIRD: three items for five copies.
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM items")), 3);
}

TEST_F(PhotosIndexingTest, PrimaryResourceNamesTheFileAndItsSizeMayBeUnknown)
{
    struct Case {
        const char* name;
        QList<Resource> resources;
        QString filename;
        QByteArray bytes;
        qint64 size;
    };
    const QByteArray raw = randomBytes(50, 1), jpeg = randomBytes(1000, 2), memo = randomBytes(1000, 3),
                     heic = randomBytes(1000, 4);
    // Clearing fileSize models a resource of unknown size, whose expected size and hash both use
    // 0.
    Resource unsized = resource(QStringLiteral("unsized.heic"), heic);
    unsized.fileSize.reset();
    const QList<Case> cases{
        {"photo after its RAW alternate",
         {resource(QStringLiteral("IMG_2.CR2"), raw, PhotoResourceType::alternatePhoto),
          resource(QStringLiteral("IMG_2.JPG"), jpeg)},
         QStringLiteral("IMG_2.JPG"), jpeg, jpeg.size()},
        {"neither photo nor video", {resource(QStringLiteral("memo.m4a"), memo, PhotoResourceType::audio)},
         QStringLiteral("memo.m4a"), memo, memo.size()},
        {"size unknown", {unsized}, QStringLiteral("unsized.heic"), heic, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString assetID = QString::fromLatin1(c.name);
        library.addAsset(photoAsset(assetID), c.resources);   // renders nothing
        const Job job = photosFile(assetID, assetID);

        identify(job);

        EXPECT_EQ(fileColumn(QStringLiteral("state"), job), QStringLiteral("2"));
        const Item item = itemOf(job);
        EXPECT_EQ(item.filename, c.filename);
        // The hash covers the filename, the declared size and the bytes, as each case sets them.
        EXPECT_EQ(item.quickHash, quickHash(c.filename, c.size, c.bytes));
        EXPECT_EQ(fileColumn(QStringLiteral("size"), job).toLongLong(), c.size);
        EXPECT_EQ(item.previewExtension, QString()) << "no rendering, no preview";
        EXPECT_EQ(item.posterExtension, QString());
    }
    EXPECT_TRUE(QDir(previews).isEmpty());
}

TEST_F(PhotosIndexingTest, FilesThatCannotBeIndexedKeepTheReason)
{
    struct Case {
        const char* name;
        QString error;
        bool linked;   // the link made before the failure stays
        FileState state = FileState::failed;
    };
    const QByteArray jpeg = encodedJpeg(quarteredImage(400, 300));
    // An asset with no resources fails like one missing from the library.
    library.addAsset(photoAsset(QStringLiteral("no resources")));
    library.addAsset(photoAsset(QStringLiteral("unreadable")), {resource(QStringLiteral("U.JPG"), jpeg)});
    // Requests for this asset's data fail, and the library's message becomes the stored error
    // unchanged.
    library.failDataRequests(QStringLiteral("unreadable"),
                             PhotoLibraryError(PhotoLibraryError::Code::notFound, QStringLiteral("The file of U.JPG is missing.")));
    library.addAsset(photoAsset(QStringLiteral("preview unwritable")), {resource(QStringLiteral("P.JPG"), jpeg)},
                     quarteredImage(800, 600));
    // Zero bytes gives the empty state, not failed.
    library.addAsset(photoAsset(QStringLiteral("empty")), {resource(QStringLiteral("E.JPG"), {})});
    const QList<Case> cases{
        {"empty", QStringLiteral("empty file"), false, FileState::empty},
        {"gone", QStringLiteral("no longer in the Photos library"), false},
        {"no resources", QStringLiteral("no longer in the Photos library"), false},
        {"unreadable", QStringLiteral("The file of U.JPG is missing."), false},
        {"preview unwritable", QStringLiteral("cannot create proxy"), true},
    };
    // Set for every case, but only the case that gets as far as writing a preview fails on the
    // missing folder, after its item link was made.
    previews = dir.filePath(QStringLiteral("no such folder"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString assetID = QString::fromLatin1(c.name);
        const Job job = photosFile(assetID, assetID);

        identify(job);

        // rawValue turns the expected state into the integer the column holds.
        EXPECT_EQ(fileColumn(QStringLiteral("state"), job).toLongLong(), rawValue(c.state));
        EXPECT_EQ(fileColumn(QStringLiteral("error"), job), c.error);
        EXPECT_EQ(fileColumn(QStringLiteral("item_id"), job).isEmpty(), !c.linked);
    }
}

} // namespace
