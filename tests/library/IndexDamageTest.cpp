// An index file found damaged (emptied beside its previews, a damaged page, no database at all)
// stops every write and is offered for a rebuild; a rebuild keeps the damaged file beside the new
// index and takes the user's sources and workspaces over into it.

#include "FakeReadings.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/IndexRepair.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/VolumeService.h"
#include "tests/support/DamagedPages.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Starts a real Library on a temporary support folder. The fatal-stop and restart callbacks only
// record their calls, so tests can check that damage is reported without a fatal stop and that a
// rebuild asks for a restart.
class IndexDamageTest : public ::testing::Test {
protected:
    // The destructor body runs before any member is destroyed, so the Library and its tasks are
    // gone before the temporary folder is removed.
    ~IndexDamageTest() override { close(); }

    // Waits up to 10 s for startupFinished. Tests call close() before calling this again, so the
    // old Library never overlaps the new one.
    Library& startUp()
    {
        Library::Services services;
        services.supportDirectory = support;
        services.defaults = &defaults;
        services.clock = std::make_shared<ManualClock>();
        services.idleReadings = fakes.readings();
        services.volumes = std::make_shared<VolumeService>();
        services.fatalStop = [this](const QString& message) { fatalStops.append(message); };
        services.restart = [this] { ++restarts; };
        library = std::make_unique<Library>(std::move(services));
        QSignalSpy finished(library.get(), &Library::startupFinished);
        EXPECT_TRUE(finished.wait(10000));
        return *library;
    }

    void close()
    {
        library.reset();
        // Waiting until no task is running means nothing in the background still touches the index
        // file when the tests compare its bytes.
        EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::allRunning() == 0; }, 5000));
    }

    // An index with a source, a workspace with two favorites and enough items to fill several pages
    // (the second favorite's item on the last page, which the tests damage), and a preview.
    void makeIndex()
    {
        // The Proxies folder must exist before the preview is written after the index block.
        ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/Proxies")));
        {
            // The Index is scoped so that its file is closed before the tests read or damage its
            // bytes.
            Index index(indexPath);
            waitFor(index.run([this](Index& ix) {
                ix.migrate();
                ix.saveSource(source);
                ix.saveWorkspace(workspace);
                // A single transaction holds the 400 inserts.
                Transaction transaction(ix.database());
                for (int i = 0; i < 400; ++i)
                    ix.database().run(QStringLiteral("INSERT INTO items (id, quick_hash, kind, filename, created_at) "
                                                     "VALUES (?, ?, 0, ?, 0)"),
                                      {QStringLiteral("ITEM-%1").arg(i), QStringLiteral("hash-%1").arg(i),
                                       QStringLiteral("a file name long enough to fill pages %1.jpg").arg(i)});
                transaction.commit();
                ix.setFavorite(QStringLiteral("ITEM-0"), true, workspace.id);
                ix.setFavorite(QStringLiteral("ITEM-399"), true, workspace.id);
                // A TRUNCATE checkpoint moves every row from the write-ahead log into the main
                // file, so the bytes that get damaged and compared hold the whole index.
                ix.database().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }));
        }
        QFile preview(support + QStringLiteral("/Proxies/ITEM-1.jpg"));
        ASSERT_TRUE(preview.open(QIODevice::WriteOnly));
        preview.write("preview");
    }

    QByteArray indexBytes() const
    {
        QFile file(indexPath);
        // A missing file reads as an empty array, so a later comparison with the damaged bytes
        // fails instead of throwing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Reads every item, as a search of the whole grid does.
    void readEveryItem(Library& library)
    {
        // Reading the damaged page may throw DatabaseError. The error is swallowed here, and the
        // tests instead wait for the library to report the damage.
        try {
            waitFor(library.readIndex().run([](Index& index) {
                Statement rows(index.database().db(), QStringLiteral("SELECT * FROM items"));
                rows.bind({});
                while (rows.step()) {
                }
            }));
        } catch (const DatabaseError&) {
        }
    }

    // Declared first so that it is destroyed last, after everything stored in the folder.
    QTemporaryDir dir;
    QString support = dir.filePath(QStringLiteral("data/Quorvin"));
    QString indexPath = support + QStringLiteral("/index.sqlite");
    Defaults defaults{dir.filePath(QStringLiteral("Quorvin.conf"))};
    FakeReadings fakes;
    std::unique_ptr<Library> library;
    QStringList fatalStops;
    int restarts = 0;
    Source source{QStringLiteral("S1"), QStringLiteral("Trips"), dir.filePath(QStringLiteral("Trips")), {}, {}, 1, SourceKind::folder};
    Workspace workspace{QStringLiteral("W1"), QStringLiteral("Work"), QStringLiteral("folder"), QStringLiteral("blue"), 1, {}};
};

TEST_F(IndexDamageTest, DamagedIndexStopsEveryWriteAndAsksTheUser)
{
    // Each case's damage is applied to a fresh index. The case then checks that the damage is
    // reported with the index path and without a fatal stop, that a write throws, and that after
    // closing the file bytes are unchanged and the preview is still there.
    const struct {
        const char* damage;
        std::function<void()> apply;
        bool damagedAtStart;   // else a read finds it
    } cases[] = {
        {"zero bytes beside previews", [this] { QFile(indexPath).resize(0); }, true},
        {"no database at all", [this] {
             QFile file(indexPath);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // Overwrites the file with 8192 bytes of 'x', so the file holds no database.
             file.write(QByteArray(8192, 'x'));
         }, true},
        {"a damaged page of items",
         [this] { ASSERT_TRUE(damageLastPageOf(indexPath, QStringLiteral("items"))); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Each case starts from a new support folder, because the one before left its damaged
        // index there.
        QDir(support).removeRecursively();
        makeIndex();
        c.apply();
        const QByteArray damaged = indexBytes();

        Library& started = startUp();
        // The emptied and overwritten files are found at start; the damaged page is found only
        // once a read reaches it.
        if (!c.damagedAtStart)
            readEveryItem(started);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.indexDamage().has_value(); }, 5000));
        EXPECT_TRUE(started.indexDamage()->contains(indexPath)) << started.indexDamage()->toStdString();
        EXPECT_TRUE(fatalStops.isEmpty());
        EXPECT_THROW(waitFor(started.index().run([this](Index& index) { index.saveSource(source); })), DatabaseError);
        close();
        // An unchanged file shows that neither the run nor its closing wrote to the damaged index.
        EXPECT_EQ(indexBytes(), damaged);
        EXPECT_TRUE(QFile::exists(support + QStringLiteral("/Proxies/ITEM-1.jpg")));
    }
}

TEST_F(IndexDamageTest, DamageMetInARunIsKeptUntilTheFilePassesACheck)
{
    // The damage mark sits beside the index as "<index>-damage".
    const QString mark = indexPath + QStringLiteral("-damage");
    makeIndex();
    ASSERT_TRUE(damageLastPageOf(indexPath, QStringLiteral("items")));
    Library& first = startUp();
    readEveryItem(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.indexDamage().has_value(); }, 5000));
    close();
    EXPECT_TRUE(QFile::exists(mark));
    const QByteArray damaged = indexBytes();

    // The next start reads nothing of the damaged page, yet writes nothing either.
    Library& second = startUp();
    // The damage may already be known once startup finishes; the wait only runs when it is not.
    ASSERT_TRUE(second.indexDamage().has_value() || QTest::qWaitFor([&] { return second.indexDamage().has_value(); }, 5000));
    EXPECT_THROW(waitFor(second.index().run([this](Index& index) { index.saveSource(source); })), DatabaseError);
    close();
    EXPECT_EQ(indexBytes(), damaged);

    // A file that passes the check loses the mark and is used again.
    QDir(support).removeRecursively();
    makeIndex();
    // A stale mark beside an intact index is cleared after startup, and the write below succeeds.
    QFile stale(mark);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("a damaged page");
    stale.close();
    Library& third = startUp();
    EXPECT_FALSE(third.indexDamage().has_value());
    EXPECT_NO_THROW(waitFor(third.index().run([this](Index& index) { index.setFavorite(QStringLiteral("ITEM-2"), true, workspace.id); })));
    EXPECT_FALSE(QFile::exists(mark));
}

TEST_F(IndexDamageTest, RebuildKeepsTheDamagedFileAndTakesTheSourcesAndWorkspacesOver)
{
    // The source's folder must exist for it to come through the rebuild and restart.
    ASSERT_TRUE(QDir().mkpath(source.rootPath));
    makeIndex();
    ASSERT_TRUE(damageLastPageOf(indexPath, QStringLiteral("items")));
    const QByteArray damaged = indexBytes();

    Library& first = startUp();
    readEveryItem(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.indexDamage().has_value(); }, 5000));
    Tasks::start(first.repair().rebuild());
    // The restart callback has been called exactly once when the rebuild completes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts == 1; }, 5000));
    close();
    // The damaged file is kept under a different name with its bytes unchanged, while the index
    // path and the mark are both gone.
    QFile aside(support + QStringLiteral("/index-damaged.sqlite"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_FALSE(QFile::exists(indexPath));
    EXPECT_FALSE(QFile::exists(indexPath + QStringLiteral("-damage")));

    // The program started again.
    Library& second = startUp();
    EXPECT_FALSE(second.indexDamage().has_value());
    const QList<Source> sources = waitFor(second.index().run([](Index& index) { return index.sources(); }));
    EXPECT_EQ(sources, QList<Source>{source});
    const QList<Workspace> workspaces = waitFor(second.index().run([](Index& index) { return index.workspaces(); }));
    EXPECT_TRUE(workspaces.contains(workspace));
    EXPECT_FALSE(QFile::exists(support + QStringLiteral("/Proxies/ITEM-1.jpg")));   // previews of the damaged file's items
    EXPECT_FALSE(defaults.contains(QStringLiteral("damagedIndex")));

    // The favorite whose item can still be read returns to the item that indexing makes again of
    // its content; the one on the damaged page costs only itself.
    const QSet<QString> favorites = waitFor(second.index().run([this](Index& index) {
        index.database().run(QStringLiteral("INSERT INTO items (id, quick_hash, kind, filename, created_at) VALUES "
                                            "('NEW-0', 'hash-0', 0, 'a.jpg', 0)"));
        return index.favoriteIDs(workspace.id);
    }));
    EXPECT_EQ(favorites, QSet<QString>{QStringLiteral("NEW-0")});
}

} // namespace
