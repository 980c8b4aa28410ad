#include "QuickIndexFixture.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

// Quick indexing's small previews: one per content, none left behind, and taken by the items the
// window shows.

namespace {

TEST_F(QuickIndexTest, ASecondCopyOfKnownContentGetsNoNewPreviewButItsOwnPlaceInTheSearchText)
{
    const QByteArray photo = cameraJpeg(quarteredImage(640, 480), true);
    write(QStringLiteral("a.jpg"), photo);
    scanAndIndex(source);
    const QString item = row(QStringLiteral("a.jpg"))->itemID;
    const QString preview = proxies() + QLatin1Char('/') + item + QStringLiteral(".preview.jpg");
    ASSERT_TRUE(QFile::remove(preview));

    write(QStringLiteral("Rome/renamed.jpg"), photo);
    scanAndIndex(source);
    EXPECT_EQ(*row(QStringLiteral("Rome/renamed.jpg")), (FileRow{FileState::ready, {}, item}));
    EXPECT_FALSE(QFile::exists(preview));
    EXPECT_TRUE(searchText(item).startsWith(QStringLiteral("a.jpg Rome Pictures Canon EOS R5 Photo")));
}

// A copy that brings a picture to an item the grid shows without one gives the grid that picture.
TEST_F(QuickIndexTest, APictureRecordedForAShownItemReachesTheGrid)
{
    const QByteArray photo = cameraJpeg(quarteredImage(640, 480), true);
    write(QStringLiteral("a.jpg"), photo);
    scanAndIndex(source);
    const QString item = row(QStringLiteral("a.jpg"))->itemID;
    // As the grid showed the item, inspected, before it had a picture (an inspected item holds
    // back the searches that indexing starts).
    waitFor(library->index().run([item](Index& index) {
        index.database().run(QStringLiteral("UPDATE items SET preview_ext = '' WHERE id = ?"), {item});
    }));
    const Item shown = waitFor(library->readIndex().run([item](Index& index) { return index.itemByID(item); })).value();
    library->setItems({shown});
    library->setSelection(shown);

    write(QStringLiteral("b.jpg"), photo);
    scanAndIndex(source);
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->items().first().previewExtension == QStringLiteral("jpg"); }, 5000));
    EXPECT_EQ(library->selection()->previewExtension, QStringLiteral("jpg"));
}

// A batch is read while the one before it is still being written: copies of one content spread
// over several batches still make one item with one preview, and no picture is left behind.
TEST_F(QuickIndexTest, CopiesOfOneContentAcrossBatchesMakeOneItemWithOnePreview)
{
    const QByteArray photo = cameraJpeg(quarteredImage(640, 480), true);
    const QByteArray other = cameraJpeg(quarteredImage(480, 640), true);
    for (int i = 0; i < 60; ++i)
        write(QStringLiteral("copy%1.jpg").arg(i, 2, 10, QLatin1Char('0')), photo);
    write(QStringLiteral("other.jpg"), other);
    scanAndIndex(source);

    const QString item = row(QStringLiteral("copy00.jpg"))->itemID;
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("copy%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(*row(name), (FileRow{FileState::ready, {}, item})) << name.toStdString();
    }
    const QString otherItem = row(QStringLiteral("other.jpg"))->itemID;
    EXPECT_NE(otherItem, item);
    QStringList pictures = QDir(proxies()).entryList(QDir::Files);
    pictures.sort();
    QStringList expected{item + QStringLiteral(".preview.jpg"), otherItem + QStringLiteral(".preview.jpg")};
    expected.sort();
    EXPECT_EQ(pictures, expected);
    EXPECT_EQ(itemColumn(QStringLiteral("preview_ext"), item), QStringLiteral("jpg"));
}

// A phone's voice notes come in the containers of videos. Without a picture track they have no
// poster to make, and are no failure: ready at 0 x 0 with their length, and found by their names.
TEST_F(QuickIndexTest, VideoFilesOfSoundAloneAreIndexedWithoutAPoster)
{
    const QStringList twoSeconds{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:a")};
    const QStringList names{QStringLiteral("voice note.mp4"), QStringLiteral("voice memo.3g2"),
                            QStringLiteral("voice clip.webm")};
    write(names[0], madeWithFfmpeg(QStringLiteral("a.mp4"), twoSeconds + QStringList{QStringLiteral("aac")}));
    write(names[1], madeWithFfmpeg(QStringLiteral("a.3g2"), twoSeconds + QStringList{QStringLiteral("aac")}));
    write(names[2], madeWithFfmpeg(QStringLiteral("a.webm"), twoSeconds + QStringList{QStringLiteral("libopus")}));
    scanAndIndex(source);

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<FileRow> file = row(name);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, (FileRow{FileState::ready, {}, file->itemID}));
        EXPECT_EQ(itemColumn(QStringLiteral("kind || ' ' || width || 'x' || height || ' ' || poster_ext"), file->itemID),
                  QStringLiteral("1 0x0 "));
        EXPECT_NEAR(itemColumn(QStringLiteral("duration"), file->itemID).toDouble(), 2.0, 0.1);
    }
    const auto found = [this] {
        QStringList names;
        for (const Item& item : library->items())
            names.append(item.filename);
        names.sort();
        return names;
    };
    QStringList expected = names;
    expected.sort();
    library->setQuery(QStringLiteral("voice"));
    QCoro::waitFor(library->search());
    // The search that the end of the quick index starts can take over from this one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return found() == expected; }, 10000)) << found().join(u',').toStdString();
}

// "Proxies" keeps no file that no item names: files of ids the index does not know (left by a
// batch that a kill cut short) and partial files that a killed write left go after a run, and an edit that gives a file new content takes
// its former item's preview, proxy and tile picture with the item.
TEST_F(QuickIndexTest, PreviewFilesThatNoItemNamesGo)
{
    const QString stray = proxies() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                          + QStringLiteral(".preview.jpg");
    writeBytes(stray, QByteArray("left by a kill"));
    const QString partial = proxies() + QStringLiteral("/.") + QFileInfo(stray).fileName() + QStringLiteral(".0a1b2c3d.partial");
    writeBytes(partial, QByteArray("cut short"));
    QFile partialFile(partial);
    ASSERT_TRUE(partialFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(partialFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    partialFile.close();
    // The pass over the whole folder runs once per start, after a quick-index run.
    library.reset();
    start();
    write(QStringLiteral("a.jpg"), cameraJpeg(quarteredImage(640, 480), true));
    scanAndIndex(source);
    const QString former = row(QStringLiteral("a.jpg"))->itemID;
    const QString formerPreview = proxies() + QLatin1Char('/') + former + QStringLiteral(".preview.jpg");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(stray) && !QFile::exists(partial); }, 10000));
    EXPECT_TRUE(QFile::exists(formerPreview));
    // A larger preview, made meanwhile, with the tile picture beside it.
    const QString formerProxy = proxies() + QLatin1Char('/') + former + QStringLiteral(".heic");
    const QString formerTile = proxies() + QLatin1Char('/') + former + QStringLiteral(".tile.jpg");
    writeBytes(formerProxy, QByteArray("proxy"));
    writeBytes(formerTile, QByteArray("tile"));
    waitFor(library->index().run([former](Index& index) { index.setProxy(former, QStringLiteral("heic"), {}); }));

    write(QStringLiteral("a.jpg"), cameraJpeg(quarteredImage(480, 640), true));
    scanAndIndex(source);
    const QString edited = row(QStringLiteral("a.jpg"))->itemID;
    ASSERT_NE(edited, former);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !QFile::exists(formerPreview) && !QFile::exists(formerProxy) && !QFile::exists(formerTile);
    }, 10000));
    EXPECT_TRUE(QFile::exists(proxies() + QLatin1Char('/') + edited + QStringLiteral(".preview.jpg")));
}

// Small previews that an earlier version wrote may hold a camera's own bytes: once, after a run,
// each is decoded by a reader and written again as encoded here, and one that no reader decodes goes.
TEST_F(QuickIndexTest, SmallPreviewsOfEarlierVersionsAreEncodedAgainOnce)
{
    write(QStringLiteral("a.jpg"), cameraJpeg(quarteredImage(640, 480), true));
    write(QStringLiteral("b.jpg"), cameraJpeg(quarteredImage(480, 640), true));
    scanAndIndex(source);
    const QString renewedKey = QStringLiteral("smallPreviewsRenewed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return defaults.boolean(renewedKey); }, 30000));
    const QString cameraPreview = proxies() + u'/' + row(QStringLiteral("a.jpg"))->itemID + QStringLiteral(".preview.jpg");
    const QString brokenPreview = proxies() + u'/' + row(QStringLiteral("b.jpg"))->itemID + QStringLiteral(".preview.jpg");
    QByteArray cameraBytes;
    QBuffer buffer(&cameraBytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(quarteredImage(160, 120).save(&buffer, "JPEG"));
    cameraBytes.insert(2, QByteArray("\xff\xfe\x00\x14" "camera's own bytes", 22));
    writeBytes(cameraPreview, cameraBytes);
    writeBytes(brokenPreview, QByteArray("\xff\xd8\xff\xdb not a picture"));

    stopLibrary();
    defaults.remove(renewedKey);
    start();
    write(QStringLiteral("c.jpg"), cameraJpeg(quarteredImage(640, 480), true));
    scanAndIndex(source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return defaults.boolean(renewedKey); }, 30000));
    const QByteArray renewed = readBytes(cameraPreview);
    EXPECT_FALSE(renewed.contains("camera's own bytes"));
    EXPECT_EQ(QImage::fromData(renewed).size(), QSize(160, 120));
    EXPECT_FALSE(QFile::exists(brokenPreview));
}

} // namespace
