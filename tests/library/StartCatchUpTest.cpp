#include "FolderSourceFixture.h"

#include "Pellmar/library/engine/ChangeWatcher.h"

#include <QSignalSpy>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A folder source listed once in full, then caught up as at a start: the watcher's report of its
// root once the watches are in place, with the manual clock deciding when a pass runs.
class StartCatchUpTest : public FolderSourceFixture {
protected:
    StartCatchUpTest()
    {
        for (const char* path : {"a/1.jpg", "a/b/2.jpg", "c/3.jpg", "4.jpg"})
            write(QString::fromUtf8(path));
        watcher.noteFolderChanges(source.id, {root}, {WatchFlags::mustScanSubfolders});
        runPass();
        // Every row written to the files or folders tables from now on is counted.
        db.run(QStringLiteral("CREATE TABLE written (n INTEGER)"));
        for (const char* table : {"files", "folders"}) {
            for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
                db.run(QStringLiteral("CREATE TRIGGER count_%1_%2 AFTER %2 ON %1 BEGIN INSERT INTO written VALUES (1); END")
                           .arg(QString::fromUtf8(table), QString::fromUtf8(event)));
            }
        }
    }

    // The watcher's report once its watches are in place, and every pass it leads to, the passes
    // the stamp pass asks for included.
    void catchUp()
    {
        watcher.noteFolderChanges(source.id, {root}, {WatchFlags::mustScanSubfolders | WatchFlags::catchUp});
        runPass();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.stampPasses().isEmpty(); }, 10000));
        if (watcher.changeTask())
            runPass();
    }

    void runPass()
    {
        QSignalSpy ended(&watcher, &ChangeWatcher::passEnded);
        offline.clock->advance(2s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 10000));
    }

    qint64 rowsWritten() { return integer(QStringLiteral("SELECT count(*) FROM written")); }

    ChangeWatcher& watcher = library.changeWatcher();
};

TEST_F(StartCatchUpTest, AnUnchangedSourceWritesNoRow)
{
    ASSERT_EQ(fileRows(), diskFiles());
    catchUp();
    EXPECT_EQ(rowsWritten(), 0);
    EXPECT_FALSE(watcher.changeTask());
}

// Each change is made while nothing watches, and found by the catch-up alone.
TEST_F(StartCatchUpTest, FindsWhatChangedWhileNothingWatched)
{
    const struct {
        const char* change;
        std::function<void()> onDisk;
    } steps[] = {
        {"file added", [&] { write(QStringLiteral("c/5.jpg")); }},
        {"file removed", [&] { QFile::remove(QDir(root).filePath(QStringLiteral("a/1.jpg"))); }},
        {"folder added with a subfolder", [&] { write(QStringLiteral("e/f/6.jpg")); }},
        {"folder removed", [&] { QDir(QDir(root).filePath(QStringLiteral("c"))).removeRecursively(); }},
        {"file rewritten in place", [&] { write(QStringLiteral("a/b/2.jpg"), "longer content"); }},
        {"file added at the root", [&] { write(QStringLiteral("7.jpg")); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.onDisk();
        catchUp();
        EXPECT_EQ(fileRows(), diskFiles());
        EXPECT_EQ(folderRows(), diskFolders());
    }
}

// A file added to a folder whose time was then set back, as cameras writing FAT cards and tools that
// restore folder times leave it: found wherever folder times cannot be trusted.
TEST_F(StartCatchUpTest, FindsAFileAddedWhereTheFolderTimeStayed)
{
    const struct {
        const char* type;
        bool found;
    } cases[] = {
        {"vfat", true}, {"exfat", true}, {"msdos", true}, {"", true},
        {"ext4", false},   // names change folder times there: only the stamp pass looks further
    };
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        offline.placeVolumes({MountedVolume{.url = dir.path(), .device = QStringLiteral("/dev/sdb1"),
                                            .name = QStringLiteral("CARD"), .type = QString::fromUtf8(c.type)}});
        const QByteArray folder = QFile::encodeName(QDir(root).filePath(QStringLiteral("a/b")));
        struct stat before {};
        ASSERT_EQ(::stat(folder.constData(), &before), 0);
        write(QStringLiteral("a/b/added%1.jpg").arg(++added));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
        catchUp();
        EXPECT_EQ(fileRows() == diskFiles(), c.found);
        // The next case starts from an index that holds every file: a known file of the folder
        // changed in place has its folder listed by the stamp pass.
        write(QStringLiteral("a/b/2.jpg"), QByteArray(added, 'x'));
        catchUp();
        ASSERT_EQ(fileRows(), diskFiles());
    }
}

// A catch-up of a source whose folders the index never recorded lists it in full.
// The walk that lists the whole source at a start counts the files it cannot index for their names.
TEST_F(StartCatchUpTest, CountsTheFilesLeftOutForTheirNames)
{
    const QByteArray native = QFile::encodeName(root);
    ASSERT_EQ(::mkdir((native + "/d\xe9").constData(), 0700), 0);
    for (const char* name : {"/a/caf\xe9.jpg", "/d\xe9/x.jpg"})
        ::close(::creat((native + name).constData(), 0644));
    catchUp();
    EXPECT_EQ(library.sourceByID(source.id)->unreadableNames, 2);
    EXPECT_EQ(integer(QStringLiteral("SELECT unreadable_names FROM sources")), 2);

    for (const char* name : {"/a/caf\xe9.jpg", "/d\xe9/x.jpg"})
        ASSERT_EQ(::unlink((native + name).constData()), 0);
    ASSERT_EQ(::rmdir((native + "/d\xe9").constData()), 0);
    catchUp();
    EXPECT_EQ(library.sourceByID(source.id)->unreadableNames, 0);
}

TEST_F(StartCatchUpTest, ASourceWithoutRecordedFoldersIsListedInFull)
{
    db.run(QStringLiteral("DELETE FROM folders"));
    write(QStringLiteral("a/b/8.jpg"));
    catchUp();
    EXPECT_EQ(fileRows(), diskFiles());
    EXPECT_EQ(folderRows(), diskFolders());
}

} // namespace
