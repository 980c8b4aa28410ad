/*
 * Tests buildPhotosFullPreview, which makes an item's larger previews from the photo library and
 * records the outcome on the item's row. The fixture adds the Photos source, registers defaults of
 * 2048 for proxySize and 720 for videoProxy, inserts a waiting item through waitingItem, builds,
 * then reads the items table and the previews folder. Photos get a HEIC proxy and a tile, videos a
 * poster and an mp4 proxy when their file is here, and audio and document items get the proxy
 * "none". Failures land in full_error, and a stop leaves the item waiting.
 */
#include "Pellmar/media/PhotosPreviews.h"

#include "Pellmar/index/SerialExecutor.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosWriting.h"
#include "Pellmar/platform/MemoryPhotoLibrary.h"
#include "tests/index/IndexFixture.h"
#include "tests/media/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <vips/vips8>

namespace {

// Only the id and media type are set, which is all these builds read from the asset.
PhotoAsset asset(const QString& id, PhotoMediaType type)
{
    PhotoAsset asset;
    asset.localIdentifier = id;
    asset.mediaType = type;
    return asset;
}

QSize heicSize(const QString& path)
{
    // The media libraries are set up before libvips opens the HEIC; the size is read from the
    // written file itself.
    initMediaLibraries();
    const vips::VImage image = vips::VImage::new_from_file(QFile::encodeName(path).constData());
    return {image.width(), image.height()};
}

class PhotosPreviewsTest : public IndexFixture {
protected:
    PhotosPreviewsTest()
    {
        addSource(QStringLiteral("Photos"), SourceKind::photos);
        QDir().mkpath(previews);
        // Defaults apply whenever the user setting is absent; the photo test removes or overrides
        // proxySize per case.
        settings.registerDefaults({{QStringLiteral("proxySize"), 2048}, {QStringLiteral("videoProxy"), 720}});
    }

    // An item of the photo library waiting for its larger previews.
    FullJob waitingItem(const QString& itemID, MediaKind kind, const QString& posterExtension = {})
    {
        addItem({.id = itemID, .kind = kind, .posterExt = posterExtension});
        // The item id also serves as the asset id, so the library asset must be added under the
        // same id; one test overwrites assetID when they differ.
        return FullJob{itemID, QStringLiteral("Photos"), itemID, kind, itemID, {}};
    }

    void build(const FullJob& job, const std::function<bool()>& isCancelled = {})
    {
        buildPhotosFullPreview(job, index, previews, library, isCancelled, settings);
    }

    QString itemColumn(const QString& column, const QString& itemID)
    {
        return text(QStringLiteral("SELECT %1 FROM items WHERE id = ?").arg(column), {itemID});
    }
    QString previewFile(const QString& name) const { return QDir(previews).filePath(name); }

    QString previews = dir.filePath(QStringLiteral("Proxies"));
    MemoryPhotoLibrary library;
    Defaults settings{dir.filePath(QStringLiteral("settings.conf"))};
};

TEST_F(PhotosPreviewsTest, PhotoGetsAHeicAtTheProxySizeAndItsExistingPreviewIsRedrawn)
{
    struct Case {
        const char* name;
        std::optional<qint64> proxySize;   // stored by the user; none: the registered 2048
        bool hadPreview;
        QSize heic;
    };
    for (const Case& c : {Case{"default", std::nullopt, false, {2048, 1536}}, Case{"1000", 1000, true, {1000, 750}},
                          Case{"unusable", 0, false, {2048, 1536}}}) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.name);
        // Set or removed before each build, since the settings object is shared by all cases.
        if (c.proxySize)
            settings.set(QStringLiteral("proxySize"), *c.proxySize);
        else
            settings.remove(QStringLiteral("proxySize"));
        library.addAsset(asset(id, PhotoMediaType::image), {}, quarteredImage(400, 300));
        const QString preview = previewFile(id + QStringLiteral(".preview.jpg"));
        if (c.hadPreview)
            writeBytes(preview, encodedJpeg(QImage(64, 48, QImage::Format_RGB32)));

        build(waitingItem(id, MediaKind::photo));

        EXPECT_EQ(itemColumn(QStringLiteral("proxy_ext"), id), QStringLiteral("heic"));
        EXPECT_EQ(itemColumn(QStringLiteral("full_error"), id), QString());
        EXPECT_EQ(heicSize(previewFile(id + QStringLiteral(".heic"))), c.heic);
        // The tile is 469 x 352 in every case, whatever proxySize says.
        EXPECT_EQ(QImage(previewFile(id + QStringLiteral(".tile.jpg"))).size(), QSize(469, 352));
        EXPECT_EQ(QFile::exists(preview), c.hadPreview) << "a preview is only refreshed, never made";
        if (c.hadPreview) {
            const QImage redrawn(preview);
            EXPECT_EQ(redrawn.size(), QSize(640, 480));
            EXPECT_EQ(quarterColourAt(redrawn, 600, 440), QStringLiteral("white"));
        }
    }
}

TEST_F(PhotosPreviewsTest, VideoGetsAPosterAndAProxyWhenItsFileIsHere)
{
    struct Case {
        const char* name;
        bool rendered;
        bool fileHere;
        QString storedPoster;
        QString proxyExtension;
        QString posterExtension;
    };
    const QString jpg = QStringLiteral("jpg");
    for (const Case& c : {Case{"rendered and here", true, true, {}, QStringLiteral("mp4"), jpg},
                          Case{"no poster image", false, true, jpg, QStringLiteral("mp4"), jpg},
                          Case{"only in the cloud", true, false, {}, QStringLiteral("none"), jpg}}) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.name);
        library.addAsset(asset(id, PhotoMediaType::video), {}, c.rendered ? quarteredImage(1920, 1080) : QImage());
        if (c.fileHere)
            library.setVideoFile(id, mediaFixture(QStringLiteral("counter.mp4")));

        build(waitingItem(id, MediaKind::video, c.storedPoster));

        EXPECT_EQ(itemColumn(QStringLiteral("full_error"), id), QString());
        EXPECT_EQ(itemColumn(QStringLiteral("proxy_ext"), id), c.proxyExtension);
        EXPECT_EQ(itemColumn(QStringLiteral("poster_ext"), id), c.posterExtension);
        // The 1920 x 1080 rendering gives a 1280 x 720 poster; a missing file reads as a null
        // image of 0 x 0.
        EXPECT_EQ(QImage(previewFile(id + QStringLiteral(".poster.jpg"))).size(),
                  c.rendered ? QSize(1280, 720) : QSize(0, 0));
        EXPECT_EQ(readVideoMetadata(previewFile(id + QStringLiteral(".mp4"))).duration > 0, c.fileHere);
    }
}

TEST_F(PhotosPreviewsTest, AudioAndDocumentItemsGetNoProxy)
{
    for (const auto& [id, kind] : {std::pair(QStringLiteral("memo"), MediaKind::audio),
                                   std::pair(QStringLiteral("scan"), MediaKind::document)}) {
        // The asset's rendering is ignored: items of these kinds write nothing to the previews
        // folder.
        library.addAsset(asset(id, PhotoMediaType::audio), {}, quarteredImage(400, 300));
        build(waitingItem(id, kind));
        EXPECT_EQ(itemColumn(QStringLiteral("proxy_ext"), id), QStringLiteral("none"));
        EXPECT_EQ(itemColumn(QStringLiteral("poster_ext"), id), QString());
    }
    EXPECT_TRUE(QDir(previews).isEmpty());
}

TEST_F(PhotosPreviewsTest, FailuresAreStoredWithTheItem)
{
    struct Case {
        const char* name;
        MediaKind kind;
        QString error;
    };
    // An image asset added with no rendering.
    library.addAsset(asset(QStringLiteral("not rendered"), PhotoMediaType::image));
    library.addAsset(asset(QStringLiteral("unwritable"), PhotoMediaType::image), {}, quarteredImage(400, 300));
    library.addAsset(asset(QStringLiteral("not a video"), PhotoMediaType::video));
    const QString noise = dir.filePath(QStringLiteral("noise.mov"));
    // 3000 bytes that are no media format, handed over as the asset's video file.
    writeBytes(noise, QByteArray(3000, '\x17'));
    library.setVideoFile(QStringLiteral("not a video"), noise);
    const QList<Case> cases{
        {"gone", MediaKind::photo, QStringLiteral("no longer in the Photos library")},
        {"not rendered", MediaKind::photo, QStringLiteral("original is not on this computer")},
        {"unwritable", MediaKind::photo, QStringLiteral("cannot create proxy")},
        {"not a video", MediaKind::video, QStringLiteral("not a video or audio file Quorvin can read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.name);
        // Only the unwritable case points previews at a missing folder; the others need the real
        // one.
        previews = dir.filePath(id == QStringLiteral("unwritable") ? QStringLiteral("no such folder")
                                                                   : QStringLiteral("Proxies"));

        build(waitingItem(id, c.kind));

        EXPECT_EQ(itemColumn(QStringLiteral("full_error"), id), c.error);
        // A failure leaves proxy_ext empty, unlike the "none" of items that get no proxy.
        EXPECT_EQ(itemColumn(QStringLiteral("proxy_ext"), id), QString());
    }
}

// An original on this computer that the decoder refuses (here a PDF in a photo's place) fails with
// the decoder's reason, as any other photo does, not as an original that is elsewhere.
TEST_F(PhotosPreviewsTest, AnOriginalHereThatTheDecoderRefusesGivesItsReason)
{
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.jpg"));
    writeBytes(photo, encodedJpeg(quarteredImage(64, 48)));
    PhotosFolderLibrary folderLibrary(dir.filePath(QStringLiteral("Photo Library")));
    const QStringList added =
        waitFor(addFilesToPhotos(folderLibrary, {CardFile{photo, 0, 0, MediaKind::photo}}, std::nullopt));
    ASSERT_EQ(added.size(), 1);
    // The copy the folder library imported, not the file first written; its contents are replaced
    // in place with PDF text.
    const std::optional<OriginalFile> original = folderLibrary.originalFile(added.first());
    ASSERT_TRUE(original);
    QFile replaced(original->path);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
    replaced.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
    replaced.close();
    FullJob job = waitingItem(QStringLiteral("ITEM"), MediaKind::photo);
    // The item id differs from the imported asset's id, so the job must name the asset itself.
    job.assetID = added.first();

    buildPhotosFullPreview(job, index, previews, folderLibrary, {}, settings);

    const QString error = itemColumn(QStringLiteral("full_error"), QStringLiteral("ITEM"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("original is not on this computer"));
    EXPECT_EQ(error, QStringLiteral("unreadable image"));
}

// A stop ends a video's export and a photo's encoding at once (both run in a reader), and the item
// waits for the next run.
TEST_F(PhotosPreviewsTest, AStopLeavesTheItemWaiting)
{
    library.addAsset(asset(QStringLiteral("long"), PhotoMediaType::video));
    library.setVideoFile(QStringLiteral("long"), mediaFixture(QStringLiteral("hd.mp4")));
    library.addAsset(asset(QStringLiteral("large"), PhotoMediaType::image), {}, quarteredImage(4000, 3000));
    // A 4000 proxy size makes the photo's encoding long enough for the stop to reach it.
    settings.set(QStringLiteral("proxySize"), 4000);
    const struct {
        const char* id;
        MediaKind kind;
        const char* proxy;
    } cases[] = {{"long", MediaKind::video, "long.mp4"}, {"large", MediaKind::photo, "large.heic"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        int asked = 0;

        // The callback answers false three times, then true from the fourth question on.
        build(waitingItem(QString::fromLatin1(c.id), c.kind), [&asked] { return ++asked > 3; });

        // An empty proxy_ext with a null full_error is the waiting state; a stop must record
        // neither an extension nor an error.
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM items WHERE id = '%1' AND proxy_ext = '' AND "
                                         "full_error IS NULL")
                              .arg(QString::fromLatin1(c.id))),
                  1)
            << "still waiting for larger previews";
        // No partly written proxy file may be left behind.
        EXPECT_FALSE(QFile::exists(previewFile(QString::fromLatin1(c.proxy))));
    }
}

} // namespace
