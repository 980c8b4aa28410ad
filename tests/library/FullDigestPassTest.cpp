#include "FolderSourceFixture.h"

#include "Pellmar/index/Hashing.h"
#include "Pellmar/library/engine/FullDigestPass.h"
#include "Pellmar/library/engine/IdleMonitor.h"
#include "Pellmar/library/engine/QuickIndexWorker.h"
#include "tests/media/MediaFixtures.h"

#include <QDateTime>

namespace {

// Scans of one page size with white margins: "scan", named after its second scan and marked
// favorite, holds three that agree in size, head and tail and differ only in the middle, and a
// fourth, unlike them, on a drive that is not plugged in.
// "pair" holds two true copies; "lone" one file.
class FullDigestPassTest : public FolderSourceFixture {
protected:
    FullDigestPassTest()
        : FolderSourceFixture(WorkerControl::Bodies{.quickIndex = quickIndexWorker})
    {
        index.saveSource(drive);
        library.setSources({source, drive});
        addItem({.id = QStringLiteral("scan"), .filename = QStringLiteral("scan_002.tif"), .quickHash = quick});
        index.setFavorite(QStringLiteral("scan"), true, Index::everythingWorkspaceID);
        for (const char mark : {'a', 'b', 'c'})
            addScan(QStringLiteral("scan_00%1.tif").arg(mark - 'a' + 1), page(mark));
        addFile({.sourceID = drive.id, .relPath = QStringLiteral("scan_004.tif"), .itemID = QStringLiteral("scan"),
                 .size = page('d').size(), .mtime = stamped});
        addSearchText(QStringLiteral("scan"), QStringLiteral("scan_002.tif"));

        addItem({.id = QStringLiteral("pair"), .filename = QStringLiteral("pair1.tif"), .quickHash = pairKey});
        addItem({.id = QStringLiteral("lone"), .filename = QStringLiteral("lone.tif"), .quickHash = QStringLiteral("lone-key")});
        for (const auto& [name, item] : {std::pair("pair1.tif", "pair"), std::pair("pair2.tif", "pair"), std::pair("lone.tif", "lone")}) {
            stamp(write(QString::fromLatin1(name), pairPage));
            addFile({.sourceID = source.id, .relPath = QString::fromLatin1(name), .itemID = QString::fromLatin1(item),
                     .size = pairPage.size(), .mtime = stamped});
        }
    }

    void addScan(const QString& name, const QByteArray& bytes)
    {
        stamp(write(name, bytes));
        addFile({.sourceID = source.id, .relPath = name, .itemID = QStringLiteral("scan"), .size = bytes.size(),
                 .mtime = stamped});
    }

    // 300,000 bytes of `paper` with one byte set to `mark` half-way: far from both ends.
    static QByteArray page(char mark, char paper = 'w')
    {
        QByteArray bytes(300000, paper);
        bytes[150000] = mark;
        return bytes;
    }

    void stamp(const QString& path, double time = stamped)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(time)), QFileDevice::FileModificationTime));
    }

    QString itemOf(const QString& relativePath)
    {
        return text(QStringLiteral("SELECT item_id FROM files WHERE rel_path = ?"), {relativePath});
    }

    QString digestOf(const QString& relativePath)
    {
        return text(QStringLiteral("SELECT COALESCE(content_hash, 'unread') FROM files WHERE rel_path = ?"), {relativePath});
    }

    // Lets the pass run, as the idle monitor does once the user is away, until `done`.
    void runPassUntil(const std::function<bool()>& done)
    {
        library.idle().setIsIdle(true);
        ASSERT_TRUE(QTest::qWaitFor(done, 20000));
        waitForTasks();
    }

    Source drive{QStringLiteral("D"), QStringLiteral("Backup"), dir.filePath(QStringLiteral("Unplugged")), QString(),
                 QString(), 2, SourceKind::folder};
    const QString quick = quickHash({}, 300000, page('a'));
    const QByteArray pairPage = page('p', 'v');
    const QString pairKey = quickHash({}, 300000, pairPage);
    static constexpr double stamped = 1600000000;
};

// The three scans become three items, each named and found by its own file, keyed by the quick hash
// and its digest; the item, and with it the favorite, stays with the scan it is named after. True
// copies stay one item, and a lone file is not read. The scan on the absent drive is not read and stays; once the drive is back, the
// next run reads it and splits it off too.
TEST_F(FullDigestPassTest, AnItemWhoseFilesDifferInTheMiddleSplitsIntoOneItemPerContent)
{
    runPassUntil([&] { return integer(QStringLiteral("SELECT count(*) FROM items")) == 5; });

    EXPECT_EQ(filesOf(QStringLiteral("scan")), QStringList({QStringLiteral("scan_002.tif"), QStringLiteral("scan_004.tif")}));
    EXPECT_EQ(index.favoriteIDs(Index::everythingWorkspaceID), QSet<QString>{QStringLiteral("scan")});
    EXPECT_EQ(digestOf(QStringLiteral("scan_004.tif")), "unread");
    for (const char mark : {'a', 'c'}) {
        const QString name = QStringLiteral("scan_00%1.tif").arg(mark - 'a' + 1);
        SCOPED_TRACE(name.toStdString());
        const QString item = itemOf(name);
        EXPECT_EQ(filesOf(item), QStringList{name});
        EXPECT_EQ(text(QStringLiteral("SELECT quick_hash FROM items WHERE id = ?"), {item}), quick + sha256Text(page(mark)));
        EXPECT_EQ(text(QStringLiteral("SELECT filename FROM items WHERE id = ?"), {item}), name);
        EXPECT_EQ(text(QStringLiteral("SELECT item_id FROM search WHERE search MATCH ?"), {u'"' + name + u'"'}), item);
    }
    EXPECT_EQ(filesOf(QStringLiteral("pair")), QStringList({QStringLiteral("pair1.tif"), QStringLiteral("pair2.tif")}));
    EXPECT_EQ(digestOf(QStringLiteral("pair2.tif")), sha256Text(pairPage));
    EXPECT_EQ(digestOf(QStringLiteral("lone.tif")), "unread");

    const QString onDrive = QDir(drive.rootPath).filePath(QStringLiteral("scan_004.tif"));
    writeBytes(onDrive, page('d'));
    stamp(onDrive);
    library.setOnline({source.id, drive.id});
    library.workers().startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemOf(QStringLiteral("scan_004.tif")) != QStringLiteral("scan"); }, 20000));
    waitForTasks();
    EXPECT_EQ(filesOf(QStringLiteral("scan")), QStringList{QStringLiteral("scan_002.tif")});
    EXPECT_EQ(text(QStringLiteral("SELECT filename FROM items WHERE id = ?"), {itemOf(QStringLiteral("scan_004.tif"))}),
              "scan_004.tif");
}

// Three copies in a folder: "a.tif" and "a2.tif" alike, "c.tif" unlike them in the middle, one item
// named after "a.tif" (or "a2.tif") and marked favorite. Whichever finds that they differ, the full
// compare before "a.tif" goes to the Trash or the pass over every copy, the favorite stays with the
// content the user saw and marked, that of "a.tif" and "a2.tif", and so does the item's name.
TEST_F(FullDigestPassTest, TheFavoriteStaysWithTheContentTheItemIsNamedAfter)
{
    const auto trash = [&](const QString& folder, const Item& item) {
        Location copy = locationOf(folder + QStringLiteral("/a.tif"));
        copy.size = 300000;
        library.requestTrash(item, copy);
        waitForTasks();
    };
    const struct {
        const char* folder;
        char paper;
        const char* name;
        std::function<void(const QString&, const Item&)> findTheDifference;
    } cases[] = {
        {"trashed", 'x', "a.tif", trash},
        {"passed", 'y', "a.tif", [&](const QString& folder, const Item&) {
             runPassUntil([&] { return itemOf(folder + QStringLiteral("/c.tif")) != folder; });
         }},
        {"trashedNamedAfterTheCopyThatStays", 'z', "a2.tif", trash},
    };
    for (const auto& c : cases) {
        const QString folder = QString::fromLatin1(c.folder);
        SCOPED_TRACE(c.folder);
        const Item item{.id = folder, .quickHash = quickHash({}, 300000, page('a', c.paper))};
        addItem({.id = folder, .filename = QString::fromLatin1(c.name), .quickHash = item.quickHash});
        index.setFavorite(folder, true, Index::everythingWorkspaceID);
        for (const auto& [name, mark] : {std::pair("a.tif", 'a'), std::pair("a2.tif", 'a'), std::pair("c.tif", 'c')}) {
            const QString path = folder + u'/' + QString::fromLatin1(name);
            stamp(write(path, page(mark, c.paper)));
            addFile({.sourceID = source.id, .relPath = path, .itemID = folder, .size = 300000, .mtime = stamped});
        }

        c.findTheDifference(folder, item);

        const QString marked = itemOf(folder + QStringLiteral("/a.tif"));
        EXPECT_EQ(itemOf(folder + QStringLiteral("/a2.tif")), marked);
        EXPECT_EQ(text(QStringLiteral("SELECT filename FROM items WHERE id = ?"), {marked}), c.name);
        EXPECT_NE(itemOf(folder + QStringLiteral("/c.tif")), marked);
        EXPECT_TRUE(index.favoriteIDs(Index::everythingWorkspaceID).contains(marked));
        EXPECT_FALSE(index.favoriteIDs(Index::everythingWorkspaceID).contains(itemOf(folder + QStringLiteral("/c.tif"))));
    }
}

// A favorite on an item the pass split off, and the one on the item it left, come back to the items
// of their contents after Rebuild Index, though the item of the quick hash alone is then named after
// the first scan hashed, and the pass splits the scans the other way.
TEST_F(FullDigestPassTest, FavoritesOfSplitItemsFollowTheirContentThroughARebuild)
{
    runPassUntil([&] { return integer(QStringLiteral("SELECT count(*) FROM items")) == 5; });
    index.setFavorite(itemOf(QStringLiteral("scan_001.tif")), true, Index::everythingWorkspaceID);

    Tasks::start(library.clearIndex());
    waitForTasks();
    // Hashed again into one item, the scans are split by the pass once more.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QSet<QString> items{itemOf(QStringLiteral("scan_001.tif")), itemOf(QStringLiteral("scan_002.tif")),
                                  itemOf(QStringLiteral("scan_003.tif"))};
        return items.size() == 3 && !items.contains(QString());
    }, 20000));
    waitForTasks();
    QStringList favoriteScans;
    for (const QString& itemID : index.favoriteIDs(Index::everythingWorkspaceID))
        favoriteScans += filesOf(itemID);
    favoriteScans.sort();
    EXPECT_EQ(favoriteScans, QStringList({QStringLiteral("scan_001.tif"), QStringLiteral("scan_002.tif")}));
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM kept_favorites")), 0);
}

// "a.tif" and "c.tif" agree in size, head and tail: the pass splits "c.tif" off, and its item is
// marked favorite. Once "a.tif" has gone, Rebuild Index makes "c.tif" the one file of its quick
// hash, which the pass would not read: it is read in full for the favorite that waits under the
// digest of its content, and the favorite comes back to it.
TEST_F(FullDigestPassTest, AFavoriteOfASplitCopyComesBackToItsContentLeftAlone)
{
    addItem({.id = QStringLiteral("two"), .filename = QStringLiteral("a.tif"), .quickHash = quickHash({}, 300000, page('a', 'z'))});
    for (const auto& [name, mark] : {std::pair("two/a.tif", 'a'), std::pair("two/c.tif", 'c')}) {
        stamp(write(QString::fromLatin1(name), page(mark, 'z')));
        addFile({.sourceID = source.id, .relPath = QString::fromLatin1(name), .itemID = QStringLiteral("two"),
                 .size = 300000, .mtime = stamped});
    }
    runPassUntil([&] { return itemOf(QStringLiteral("two/c.tif")) != QStringLiteral("two"); });
    ASSERT_EQ(integer(QStringLiteral("SELECT length(quick_hash) FROM items WHERE id = ?"), {itemOf(QStringLiteral("two/c.tif"))}),
              128);
    index.setFavorite(itemOf(QStringLiteral("two/c.tif")), true, Index::everythingWorkspaceID);
    ASSERT_TRUE(QFile::remove(QDir(root).filePath(QStringLiteral("two/a.tif"))));
    index.deleteFile(locationOf(QStringLiteral("two/a.tif")).id);

    Tasks::start(library.clearIndex());
    waitForTasks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !itemOf(QStringLiteral("two/c.tif")).isEmpty(); }, 20000));
    runPassUntil([&] {
        return index.favoriteIDs(Index::everythingWorkspaceID).contains(itemOf(QStringLiteral("two/c.tif")));
    });
    EXPECT_EQ(filesOf(itemOf(QStringLiteral("two/c.tif"))), QStringList{QStringLiteral("two/c.tif")});
}

// A digest stands while the file's size and modification time are those it was read with: a file
// changed in place since, found by a rescan and hashed again into its item, is read again at the
// next run, and its item split once it differs.
TEST_F(FullDigestPassTest, AFileChangedAfterItsDigestIsReadAgain)
{
    runPassUntil([&] { return digestOf(QStringLiteral("pair2.tif")) != QStringLiteral("unread"); });
    ASSERT_EQ(filesOf(QStringLiteral("pair")), QStringList({QStringLiteral("pair1.tif"), QStringLiteral("pair2.tif")}));

    const QString changed = write(QStringLiteral("pair2.tif"), page('q', 'v'));
    stamp(changed, stamped + 60);
    // As a rescan leaves the row of a file whose stamp changed: to be hashed again.
    db.run(QStringLiteral("UPDATE files SET mtime = ?, quick_hash = NULL, tail_hash = NULL, state = 0 WHERE rel_path = "
                          "'pair2.tif'"),
           {stamped + 60});
    library.workers().startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemOf(QStringLiteral("pair2.tif")) != QStringLiteral("pair"); }, 20000));
    waitForTasks();
    EXPECT_EQ(digestOf(QStringLiteral("pair2.tif")), sha256Text(page('q', 'v')));
    EXPECT_EQ(filesOf(QStringLiteral("pair")), QStringList{QStringLiteral("pair1.tif")});
}

// What was gone over is kept: a later start with nothing new reads nothing (a digest forgotten
// behind its back stays unread), while an item that gained a file since is looked at again.
TEST_F(FullDigestPassTest, AStartWithNothingNewReadsNothingAndANewCopyIsStillRead)
{
    runPassUntil([&] { return integer(QStringLiteral("SELECT count(*) FROM items")) == 5; });
    db.run(QStringLiteral("UPDATE files SET content_hash = NULL, content_stamp = NULL WHERE rel_path = 'pair2.tif'"));
    {
        FullDigestPass secondStart(library);
        secondStart.resume();
        waitForTasks();
    }
    EXPECT_EQ(digestOf(QStringLiteral("pair2.tif")), "unread");

    stamp(write(QStringLiteral("pair3.tif"), pairPage));
    addFile({.sourceID = source.id, .relPath = QStringLiteral("pair3.tif"), .itemID = QStringLiteral("pair"),
             .size = pairPage.size(), .mtime = stamped});
    {
        FullDigestPass thirdStart(library);
        thirdStart.resume();
        waitForTasks();
    }
    EXPECT_EQ(digestOf(QStringLiteral("pair3.tif")), sha256Text(pairPage));
    EXPECT_EQ(filesOf(QStringLiteral("pair")),
              QStringList({QStringLiteral("pair1.tif"), QStringLiteral("pair2.tif"), QStringLiteral("pair3.tif")}));
}

// The pass reads nothing while the user is at the machine.
// An idle user at a start whose index is still being given its tables: the pass waits for the
// start-up to start it.
TEST_F(FullDigestPassTest, NothingIsReadBeforeTheIndexHasItsTables)
{
    library.indexMigrated = false;
    library.idle().setIsIdle(true);
    waitForTasks();
    EXPECT_EQ(digestOf(QStringLiteral("pair2.tif")), "unread");

    library.indexMigrated = true;
    library.workers().startBackgroundPasses();
    ASSERT_TRUE(QTest::qWaitFor([&] { return digestOf(QStringLiteral("pair2.tif")) != "unread"; }, 20000));
    waitForTasks();
}

TEST_F(FullDigestPassTest, NothingIsReadWhileTheUserWorks)
{
    library.idle().setIsIdle(false);
    library.workers().startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library.workers().quickIndexUnderWay(); }, 20000));
    waitForTasks();
    EXPECT_EQ(digestOf(QStringLiteral("pair2.tif")), "unread");
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM items")), 3);
}

} // namespace
