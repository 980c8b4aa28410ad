/*
 * Tests how the Library rereads its state from the index on reload. A pure table test comes first:
 * it checks which worker `workerAfterReload` picks. The fixture then puts two sources, a workspace
 * and its pins into the index before the library has read anything. Each test sets the library's
 * own state, then calls `reload()`, which drives the coroutine to its end on this thread. The
 * checks cover sources, online sources, workspaces, pins, favorites, failures and errors. Because
 * the destructor waits for one-shot tasks, work that a reload started ends before teardown.
 */
#include "OfflineLibrary.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/library/engine/Reload.h"
#include "Pellmar/library/frame/Tasks.h"
#include "tests/index/IndexFixture.h"

#include <QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The table shows quick indexing winning whenever anything is found or identified, even while
// paused. Previews run only when items are ready, the full pass is short of its total and nothing
// is paused. The third and fourth rows have the same counts (4 of 5 done), and pausing turns
// fullPreviews into none; at 5 of 5 nothing runs.
TEST(WorkerAfterReload, QuickIndexingComesFirstAndPausedPreviewsWait)
{
    struct Case {
        QueueStatus status;
        FullStatus full;
        bool paused;
        ReloadWorker worker;
    };
    const Case cases[] = {
        {{.found = 1}, {.done = 0, .total = 5}, false, ReloadWorker::quickIndex},
        {{.identified = 1}, {}, true, ReloadWorker::quickIndex},
        {{.ready = 9}, {.done = 4, .total = 5}, false, ReloadWorker::fullPreviews},
        {{.ready = 9}, {.done = 4, .total = 5}, true, ReloadWorker::none},
        {{.ready = 9, .failed = 2}, {.done = 5, .total = 5}, false, ReloadWorker::none},
        {{}, {}, false, ReloadWorker::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workerAfterReload(c.status, c.full, c.paused), c.worker);
}

// An index with two folder sources, added in the order drive then home, and a workspace "trips"
// holding home; the library has not read any of it yet.
class ReloadTest : public IndexFixture {
protected:
    ReloadTest()
    {
        // The drive source points at a child of home that is never created, so after a reload only
        // home counts as online.
        index.saveSource({QStringLiteral("drive"), QStringLiteral("Drive"), home.filePath(QStringLiteral("absent")),
                          QString(), QString(), 1, SourceKind::folder});
        index.saveSource({QStringLiteral("home"), QStringLiteral("Home"), home.path(), QString(), QString(), 2,
                          SourceKind::folder});
        // The workspace holds the whole home source, and its one pin is saved under the trips
        // workspace ID.
        index.saveWorkspace({QStringLiteral("trips"), QStringLiteral("Trips"), QStringLiteral("airplane"),
                             QStringLiteral("green"), 1, {QStringLiteral("home|")}});
        index.savePins({QStringLiteral("home|trips")}, QStringLiteral("trips"));
    }

    // Waits up to five seconds for every one-shot task to end, so that jobs a reload started do
    // not outlive the index they use.
    ~ReloadTest() override { EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::oneShotRunning() == 0; }, 5000)); }

    void reload() { QCoro::waitFor(library.reload()); }

    QTemporaryDir home;
    OfflineLibrary offline{dir.path()};
    Library& library = *offline.library;
    const QString everything = Index::everythingWorkspaceID;
};

TEST_F(ReloadTest, ReadsSourcesWorkspacesPinsAndFavoritesAndWhichSourcesAreOnline)
{
    addItem({.id = QStringLiteral("I1")});
    // The favorite is stored under trips, so it shows up only because the library's workspace is
    // trips when it reloads.
    index.setFavorite(QStringLiteral("I1"), true, QStringLiteral("trips"));
    library.setWorkspaceID(QStringLiteral("trips"));
    reload();
    ASSERT_EQ(library.sources().size(), 2);
    // Only home is online, because the folder of drive does not exist on disk.
    EXPECT_EQ(library.online(), QSet<QString>{QStringLiteral("home")});
    EXPECT_EQ(library.workspaces(), index.workspaces());
    EXPECT_EQ(library.pinned(), QStringList{QStringLiteral("home|trips")});
    EXPECT_EQ(library.favorites(), QSet<QString>{QStringLiteral("I1")});
    EXPECT_EQ(library.lastError(), std::nullopt);
}

TEST_F(ReloadTest, ADeletedWorkspaceFallsBackToEverythingBeforePinsAreRead)
{
    // The pins are saved under everything. With the library's workspace set to an ID the index
    // lacks, the drive pin can only appear if the fallback happens before pins are read.
    index.savePins({QStringLiteral("drive|")}, everything);
    library.setWorkspaceID(QStringLiteral("deleted"));
    reload();
    EXPECT_EQ(library.workspaceID(), everything);
    EXPECT_EQ(library.pinned(), QStringList{QStringLiteral("drive|")});
}

TEST_F(ReloadTest, OldPinsMoveIntoTheIndexOnceAndNeverOverExistingOnes)
{
    const QStringList old{QStringLiteral("home|b"), QStringLiteral("home|a")};
    // Old pins kept in the defaults under "pinned" are copied to the index in their own order on
    // the first reload, and the key is then removed.
    offline.defaults.set(QStringLiteral("pinned"), old);
    library.setWorkspaceID(everything);
    reload();
    EXPECT_EQ(index.pins(everything), old);
    EXPECT_EQ(library.pinned(), old);
    EXPECT_FALSE(offline.defaults.contains(QStringLiteral("pinned")));

    // A second value under the old key is dropped: since the index already holds pins for
    // everything, they stay as they were.
    offline.defaults.set(QStringLiteral("pinned"), QStringList{QStringLiteral("drive|")});
    reload();
    EXPECT_EQ(index.pins(everything), old);
    EXPECT_FALSE(offline.defaults.contains(QStringLiteral("pinned")));
}

// The files an earlier run could not read are listed as the start reads the index, with their
// count, not only when the next indexing pass ends.
TEST_F(ReloadTest, FilesThatFailedBeforeAreListedAtOnce)
{
    addFile({.sourceID = "home", .relPath = "a/broken.jpg", .state = FileState::failed, .error = "cannot read"});
    addFile({.sourceID = "home", .relPath = "fine.jpg", .state = FileState::ready});
    reload();
    // The failed count and the list come from the index at reload, not from an indexing pass; the
    // ready file adds nothing to either.
    EXPECT_EQ(library.status().failed, 1);
    EXPECT_EQ(library.failures(),
              QList<Index::FileFailure>({{QStringLiteral("a/broken.jpg"), QStringLiteral("cannot read"), QStringLiteral("home")}}));
}

TEST_F(ReloadTest, AFailureReadingWorkspacesStillRefreshesTheDevices)
{
    // A removable volume placed through the offline library gives the reload one device to list.
    QTemporaryDir card;
    MountedVolume volume;
    volume.url = card.path();
    volume.name = QStringLiteral("CARD");
    volume.removable = true;
    offline.placeVolumes({volume});
    // Renaming the table makes reading workspaces fail. Sources, online sources and devices must
    // still be refreshed, while the error is recorded and the workspace list stays empty.
    db.run(QStringLiteral("ALTER TABLE workspaces RENAME TO workspaces_gone"));
    library.setWorkspaces({});
    reload();
    EXPECT_EQ(library.sources().size(), 2);
    EXPECT_EQ(library.online(), QSet<QString>{QStringLiteral("home")});
    EXPECT_TRUE(library.lastError().has_value());
    EXPECT_TRUE(library.workspaces().isEmpty());
    EXPECT_EQ(library.devices().size(), 1);
}

} // namespace
