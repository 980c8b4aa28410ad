#include "KilledMarks.h"
#include "QuickIndexFixture.h"

#include "Pellmar/index/Hashing.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/QuickIndexFile.h"
#include "Pellmar/library/engine/QuickIndexWorker.h"
#include "Pellmar/library/engine/ReadGate.h"
#include "Pellmar/library/engine/ReadingMarks.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/VolumeService.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include <sqlite3.h>

#include <sys/stat.h>

namespace {

// A write of the writer held from its second file made ready until the Library's end interrupts
// the writer, which then fails the held statement as a statement cut short by the interrupt does.
struct HeldWrite {
    std::atomic<int> calls = 0;
    std::promise<void> holding;

    static void hold(sqlite3_context* context, int, sqlite3_value**)
    {
        auto* held = static_cast<HeldWrite*>(sqlite3_user_data(context));
        if (++held->calls != 2)
            return;
        held->holding.set_value();
        // Once interrupted, the writer fails each statement it starts, the ones this one starts too.
        sqlite3* db = sqlite3_context_db_handle(context);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (sqlite3_exec(db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000) "
                                 "SELECT COUNT(*) FROM n",
                             nullptr, nullptr, nullptr)
                == SQLITE_INTERRUPT) {
                sqlite3_result_error_code(context, SQLITE_INTERRUPT);
                return;
            }
        }
    }
};

TEST_F(QuickIndexTest, EveryFileEndsReadyEmptyOrFailedWithItsPreviewAndSearchText)
{
    const QByteArray photo = cameraJpeg(quarteredImage(640, 480), true);
    write(QStringLiteral("trip/day 1/a.jpg"), photo);
    write(QStringLiteral("copy of a.jpg"), photo);
    write(QStringLiteral("plain.jpg"), cameraJpeg(quarteredImage(320, 240), false));
    write(QStringLiteral("broken.jpg"), QByteArray("\xff\xd8\xff not really a photo"));
    write(QStringLiteral("clip.mp4"), readBytes(mediaFixture(QStringLiteral("counter.mp4"))));
    write(QStringLiteral("broken.mov"), QByteArray("not a movie at all"));
    write(QStringLiteral("notes.pdf"), QByteArray("%PDF-1.4 hardly a document"));
    write(QStringLiteral("empty.jpg"), QByteArray());
    scanAndIndex(source);

    const std::optional<FileRow> a = row(QStringLiteral("trip/day 1/a.jpg"));
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (FileRow{FileState::ready, {}, a->itemID}));
    // Both copies of the new content, indexed side by side, stand for one item with one preview.
    EXPECT_EQ(row(QStringLiteral("copy of a.jpg"))->itemID, a->itemID);
    EXPECT_EQ(itemColumn(QStringLiteral("preview_ext"), a->itemID), QStringLiteral("jpg"));
    EXPECT_EQ(QImage(proxies() + QLatin1Char('/') + a->itemID + QStringLiteral(".preview.jpg")).size(), QSize(160, 120));
    // The last copy written names the item: the file name stored with the item, this copy's folder.
    const QString described = QStringLiteral("Pictures Canon EOS R5 Photo 2021 March 14 Sunday");
    EXPECT_TRUE(QStringList({QStringLiteral("a.jpg trip day 1 ") + described, QStringLiteral("copy of a.jpg ") + described,
                             QStringLiteral("a.jpg ") + described, QStringLiteral("copy of a.jpg trip day 1 ") + described})
                    .contains(searchText(a->itemID)))
        << searchText(a->itemID).toStdString();
    EXPECT_EQ(itemColumn(QStringLiteral("uti"), a->itemID), QStringLiteral("image/jpeg"));

    // Photos whose pictures cannot be had leave their items without one, and their files ready.
    for (const char* path : {"plain.jpg", "broken.jpg"}) {
        SCOPED_TRACE(path);
        const std::optional<FileRow> file = row(QString::fromLatin1(path));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->state, FileState::ready);
        EXPECT_EQ(itemColumn(QStringLiteral("preview_ext") + QStringLiteral(" || poster_ext"), file->itemID), QString());
    }
    const std::optional<FileRow> clip = row(QStringLiteral("clip.mp4"));
    EXPECT_EQ(clip->state, FileState::ready);
    EXPECT_EQ(itemColumn(QStringLiteral("poster_ext"), clip->itemID), QStringLiteral("jpg"));
    EXPECT_TRUE(QFile::exists(proxies() + QLatin1Char('/') + clip->itemID + QStringLiteral(".poster.jpg")));
    EXPECT_EQ(itemColumn(QStringLiteral("duration"), clip->itemID), QStringLiteral("3.0"));
    // A video without a frame for its poster fails with the reason the poster could not be made.
    const std::optional<FileRow> brokenClip = row(QStringLiteral("broken.mov"));
    ASSERT_TRUE(brokenClip);
    EXPECT_EQ(brokenClip->state, FileState::failed);
    EXPECT_FALSE(brokenClip->error.isEmpty());

    const std::optional<FileRow> notes = row(QStringLiteral("notes.pdf"));
    EXPECT_EQ(notes->state, FileState::ready);
    EXPECT_EQ(searchText(notes->itemID), QStringLiteral("notes.pdf Pictures PDF document Document"));
    EXPECT_EQ(row(QStringLiteral("empty.jpg")), (FileRow{FileState::empty, QStringLiteral("empty file"), {}}));

    // Previews are written under a temporary name and renamed: none is left behind.
    QStringList names = QDir(proxies()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    QStringList expected{a->itemID + QStringLiteral(".preview.jpg"), clip->itemID + QStringLiteral(".poster.jpg")};
    expected.sort();
    EXPECT_EQ(names, expected);
}

// Files whose size and first 64 KiB agree share a quick hash, but are copies only when their last
// 64 KiB agree too. Every file here shares one quick hash: versions with another tail get items of
// their own, also when many are read side by side in one batch, while files that differ only in
// the middle stay one item and real copies on two sources make one item, each with one preview.
TEST_F(QuickIndexTest, FilesSharingTheirHeadAreOneItemOnlyWhenTheirTailsAgreeToo)
{
    const Source drive{QStringLiteral("S2"), QStringLiteral("Drive"), dir.filePath(QStringLiteral("Drive")), QString(),
                       QString(), 2, SourceKind::folder};
    addSource(drive);
    const QByteArray photo = cameraJpeg(quarteredImage(640, 480), true);
    constexpr qsizetype size = 200000;
    const auto version = [&](char mark) { return photo + QByteArray(150000 - photo.size(), '.') + QByteArray(50000, mark); };
    QByteArray middle = photo + QByteArray(size - photo.size(), '.');
    QList<QStringList> sameItem{{QStringLiteral("a1.jpg"), QStringLiteral("S2:a2.jpg")},
                                {QStringLiteral("b.jpg")},
                                {QStringLiteral("m1.jpg"), QStringLiteral("m2.jpg")}};
    write(QStringLiteral("a1.jpg"), version('a'));
    write(QStringLiteral("a2.jpg"), version('a'), drive.rootPath);
    write(QStringLiteral("b.jpg"), version('b'));
    write(QStringLiteral("m1.jpg"), middle);
    middle[100000] = 'x';
    write(QStringLiteral("m2.jpg"), middle);
    for (char mark = 'A'; mark < 'M'; ++mark) {
        const QString name = QStringLiteral("n/") + QLatin1Char(mark);
        write(name + QStringLiteral("1.jpg"), version(mark));
        write(name + QStringLiteral("2.jpg"), version(mark));
        sameItem.append({name + QStringLiteral("1.jpg"), name + QStringLiteral("2.jpg")});
    }
    scanAndIndex(source);
    scanAndIndex(drive);

    QSet<QString> items;
    for (const QStringList& files : sameItem) {
        QSet<QString> ofGroup;
        for (const QString& file : files) {
            const QStringList parts = file.split(QLatin1Char(':'));
            const std::optional<FileRow> read = parts.size() == 2 ? row(parts[1], parts[0]) : row(file);
            ASSERT_TRUE(read) << file.toStdString();
            EXPECT_EQ(read->state, FileState::ready) << file.toStdString();
            ofGroup.insert(read->itemID);
        }
        EXPECT_EQ(ofGroup.size(), 1) << files.join(u',').toStdString();
        items.unite(ofGroup);
    }
    EXPECT_EQ(items.size(), sameItem.size());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM items WHERE id != ?"), QString()), QString::number(items.size()));
    // Every key begins with the one quick hash; all but one extend it by a tail digest.
    const QString quick = quickHash({}, size, version('a'));
    for (const QString& item : items) {
        const QString key = itemColumn(QStringLiteral("quick_hash"), item);
        EXPECT_TRUE(key == quick || (key.size() == 128 && key.startsWith(quick))) << key.toStdString();
    }
    QStringList pictures = QDir(proxies()).entryList(QDir::Files);
    QStringList expected;
    for (const QString& item : items)
        expected.append(item + QStringLiteral(".preview.jpg"));
    pictures.sort();
    expected.sort();
    EXPECT_EQ(pictures, expected);
}

// New items get ids that grow with time, so that the tables keyed by item id take a run's items
// side by side; they stay uppercase UUIDs like every other id.
TEST_F(QuickIndexTest, NewItemIdsAreUuidsThatGrowWithTime)
{
    write(QStringLiteral("first.mp3"), QByteArray("first song"));
    scanAndIndex(source);
    write(QStringLiteral("second.mp3"), QByteArray("second song"));
    scanAndIndex(source);
    const QString first = row(QStringLiteral("first.mp3"))->itemID;
    const QString second = row(QStringLiteral("second.mp3"))->itemID;
    for (const QString& id : {first, second}) {
        EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
        EXPECT_EQ(id, id.toUpper());
    }
    EXPECT_LT(first, second);
}

TEST_F(QuickIndexTest, FilesThatAreNotRegularAreFailedWithoutBeingOpened)
{
    write(QStringLiteral("a.jpg"), QByteArray("x"));
    QCoro::waitFor(library->scan(source));
    waitForWorker();
    // Replaced by a FIFO after the scan: opening it for reading would wait for a writer for good.
    const QString pipe = source.rootPath + QStringLiteral("/a.jpg");
    ASSERT_TRUE(QFile::remove(pipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    waitFor(library->index().run([id = source.id](Index& index) {
        index.syncFiles({FileRecord{.relativePath = QStringLiteral("a.jpg"), .size = 7, .modified = 5, .local = true}},
                        id, {});
    }));
    library->workers().startWorker();
    waitForWorker();
    EXPECT_EQ(*row(QStringLiteral("a.jpg")), (FileRow{FileState::failed, pipe + QStringLiteral(": not a regular file"), {}}));
}

// A photo whose path is longer than the system takes cannot be looked at: it fails with the
// system's reason and is not taken for an empty file.
TEST_F(QuickIndexTest, AFileWhosePathIsTooLongFailsWithTheReason)
{
    QString deep;
    for (int level = 0; level < 21; ++level)
        deep += QString(200, QLatin1Char('d')) + QLatin1Char('/');
    deep += QStringLiteral("p.jpg");
    waitFor(library->index().run([&deep, id = source.id](Index& index) {
        index.syncFiles({FileRecord{.relativePath = deep, .size = 7, .modified = 5, .local = true}}, id, {});
    }));
    library->workers().startWorker();
    waitForWorker();
    const std::optional<FileRow> file = row(deep);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->state, FileState::failed);
    EXPECT_TRUE(file->error.endsWith(QStringLiteral(": File name too long"))) << file->error.right(40).toStdString();
}

// Rows of an unplugged drive neither hold up other sources nor end up failed or empty.
TEST_F(QuickIndexTest, AnUnavailableSourceWaitsWhileOthersAreIndexed)
{
    const Source drive{QStringLiteral("S2"), QStringLiteral("Drive"), dir.filePath(QStringLiteral("Drive")), QString(),
                       QString(), 2, SourceKind::folder};
    addSource(drive);
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("d%1.jpg").arg(i), QByteArray("drive file ") + QByteArray::number(i), drive.rootPath);
    QCoro::waitFor(library->scan(drive));
    waitForWorker();
    // Files of the drive, found again since the drive was last seen, and then it goes.
    waitFor(library->index().run([id = drive.id](Index& index) {
        QList<FileRecord> files;
        for (int i = 0; i < 30; ++i)
            files.append(FileRecord{.relativePath = QStringLiteral("d%1.jpg").arg(i), .size = 99, .modified = 1, .local = true});
        index.syncFiles(files, id, {});
    }));
    ASSERT_TRUE(QDir(drive.rootPath).removeRecursively());

    write(QStringLiteral("a.jpg"), QByteArray("a photo"));
    scanAndIndex(source);
    EXPECT_EQ(row(QStringLiteral("a.jpg"))->state, FileState::ready);
    EXPECT_EQ(row(QStringLiteral("d0.jpg"), drive.id)->state, FileState::found);

    // A file whose work meets a source that went away is left waiting rather than failed.
    const Job job = waitFor(library->index().run([id = drive.id](Index& index) { return index.pendingFiles(1, {id}); })).value(0);
    indexFolderFile(job, drive, library->index(), proxies());
    EXPECT_EQ(row(job.relativePath, drive.id)->state, FileState::found);
    // With the source there, a file that vanished counts as empty.
    QDir().mkpath(drive.rootPath);
    indexFolderFile(job, drive, library->index(), proxies());
    EXPECT_EQ(row(job.relativePath, drive.id), (FileRow{FileState::empty, QStringLiteral("empty file"), {}}));
}

// Only media files over 32 MiB wait for the read gate that the larger previews share.
TEST_F(QuickIndexTest, MediaFilesOver32MiBWaitForTheReadGate)
{
    QList<FileRecord> files;
    for (const qint64 size : {ReadGate::ungatedMaximum, ReadGate::ungatedMaximum + 1}) {
        const QString name = QStringLiteral("%1.mp3").arg(size);
        write(name, QByteArray("ID3 tag"));
        ASSERT_TRUE(QFile::resize(source.rootPath + QLatin1Char('/') + name, size));   // sparse
        files.append(FileRecord{.relativePath = name, .size = size, .modified = 1, .local = true});
    }
    // Rows as a scan leaves them, without starting the worker.
    const QList<Job> jobs = waitFor(library->index().run([id = source.id, files](Index& index) {
        index.syncFiles(files, id, {});
        return index.pendingFiles(2, {id});
    }));
    ASSERT_EQ(jobs.size(), 2);

    std::optional<Gate::Pass> held = ReadGate::shared().acquire();
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.relativePath.toStdString());
        const bool gated = job.size > ReadGate::ungatedMaximum;
        auto indexed = std::async(std::launch::async, [&] { indexFolderFile(job, source, library->index(), proxies()); });
        if (gated) {
            EXPECT_TRUE(QTest::qWaitFor([] { return ReadGate::shared().waiting() == 1; }, 10000));
            EXPECT_EQ(row(job.relativePath)->state, FileState::found);
            held.reset();
        }
        if (indexed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the file waited for the gate";
            held.reset();
            indexed.wait();
        }
        EXPECT_EQ(row(job.relativePath)->state, FileState::ready);
    }
}

// A quit while a batch is written (the Library goes, interrupting the writer in the middle of the
// batch's transaction) fails no file: the batch's files wait, and the next start makes each ready.
TEST_F(QuickIndexTest, AQuitDuringABatchLeavesItsFilesWaitingForTheNextStart)
{
    QStringList names;
    for (int i = 1; i <= 6; ++i) {
        names.append(QStringLiteral("song %1.mp3").arg(i));
        write(names.last(), names.last().toUtf8());
    }
    HeldWrite held;
    std::future<void> holding = held.holding.get_future();
    waitFor(library->index().run([&held](Index& index) {
        sqlite3_create_function(index.database().db(), "hold_write", 0, SQLITE_UTF8, &held, HeldWrite::hold, nullptr, nullptr);
        index.database().exec(QStringLiteral("CREATE TEMP TRIGGER hold_ready AFTER UPDATE OF state ON main.files WHEN "
                                             "new.state = 2 BEGIN SELECT hold_write(); END"));
    }));
    Tasks::start(library->scan(source));
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    library.reset();

    {
        Database db(dir.filePath(QStringLiteral("Quorvin/index.sqlite")));
        Statement failed(db.db(), QStringLiteral("SELECT COUNT(*) FROM files WHERE state = ?"));
        EXPECT_TRUE(failed.bind({rawValue(FileState::failed)}).step());
        EXPECT_EQ(failed.int64(0), 0);
    }
    start();
    const auto allReady = [&] {
        return std::all_of(names.begin(), names.end(), [&](const QString& name) {
            const std::optional<FileRow> file = row(name);
            return file && file->state == FileState::ready;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(allReady, 30000));
}

// Rebuilding the index gives every file a new item; each favorite goes to the new item of its
// content, in its workspace.
TEST_F(QuickIndexTest, RebuildingTheIndexKeepsFavoritesOnTheirContent)
{
    write(QStringLiteral("a.mp3"), QByteArray("song a"));
    write(QStringLiteral("b.mp3"), QByteArray("song b"));
    scanAndIndex(source);
    const QString before = row(QStringLiteral("a.mp3"))->itemID;
    waitFor(library->index().run([before](Index& index) { index.setFavorite(before, true, QStringLiteral("W")); }));

    QCoro::waitFor(library->clearIndex());
    const auto ready = [&](const QString& name) {
        const std::optional<FileRow> file = row(name);
        return file && file->state == FileState::ready;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(QStringLiteral("a.mp3")) && ready(QStringLiteral("b.mp3")); }, 30000));
    const QString after = row(QStringLiteral("a.mp3"))->itemID;
    EXPECT_NE(after, before);
    EXPECT_EQ(waitFor(library->readIndex().run([](Index& index) { return index.favoriteIDs(QStringLiteral("W")); })),
              QSet<QString>{after});
}

// Files read when the program ended abnormally wait and are read again, each alone; one that is
// being read at a second abnormal end in a row fails with its text instead of being read at every
// start. A Rescan of its folder gives it one more try.
TEST_F(QuickIndexTest, AFileFailsOnlyWhenItWasReadAtTwoAbnormalEndsInARow)
{
    write(QStringLiteral("fatal.jpg"), cameraJpeg(quarteredImage(320, 240), true));
    write(QStringLiteral("fine.jpg"), cameraJpeg(quarteredImage(640, 480), true));
    scanAndIndex(source);
    const auto readAgain = [&] {
        return waitFor(library->index().run([](Index& index) {
            index.database().run(QStringLiteral("UPDATE files SET state = 0"));
            Statement rows(index.database().db(), QStringLiteral("SELECT id FROM files ORDER BY rel_path"));
            QList<qint64> ids;
            while (rows.step())
                ids.append(rows.int64(0));
            return ids;
        }));
    };
    const QList<qint64> ids = readAgain();
    const qint64 fatalID = ids.at(0);
    const QString marksFile = supportFolder() + QStringLiteral("/reading.marks");
    const auto endWhileReading = [&](QList<qint64> read) {
        killWhileMarked(marksFile, [read](ReadingMarks& marks) {
            std::vector<ReadingMarks::Mark> held;
            for (const qint64 id : read)
                held.push_back(marks.markFile(id));
            return held;
        });
    };
    stopLibrary();

    // One abnormal end while both are read: both wait, and are read again.
    endWhileReading(ids);
    start();
    waitForWorker();
    EXPECT_EQ(row(QStringLiteral("fatal.jpg"))->state, FileState::ready);
    EXPECT_EQ(row(QStringLiteral("fine.jpg"))->state, FileState::ready);

    // Two in a row: the second while the file was read alone.
    readAgain();
    stopLibrary();
    endWhileReading(ids);
    {
        ReadingMarks next(marksFile);
        next.forgetLeft();
    }
    endWhileReading({fatalID});
    start();
    waitForWorker();
    EXPECT_EQ(row(QStringLiteral("fatal.jpg"))->state, FileState::failed);
    EXPECT_EQ(row(QStringLiteral("fatal.jpg"))->error, ReadingMarks::endedWhileReadText);
    EXPECT_EQ(row(QStringLiteral("fine.jpg"))->state, FileState::ready);
    stopLibrary();
    EXPECT_TRUE(ReadingMarks(marksFile).left().isEmpty());

    start();
    scanAndIndex(source);
    EXPECT_EQ(row(QStringLiteral("fatal.jpg"))->state, FileState::ready);
}

// A reader killed from outside (the out-of-memory killer, a user) fails no file: it waits, marked
// to be read alone, and is read at the next run. Files that readers failed before for any way they
// ended ("the reader crashed", "took too long", after the file's path) are read once more at the
// first start that judges by the file's own faults.
TEST_F(QuickIndexTest, AFileWhoseReaderEndedForAnotherReasonIsNotFailed)
{
    write(QStringLiteral("killed.jpg"), cameraJpeg(quarteredImage(320, 240), true));
    write(QStringLiteral("fine.jpg"), cameraJpeg(quarteredImage(640, 480), true));
    qputenv("QUORVIN_READER_FAULTS", "killed=killed.jpg");
    scanAndIndex(source);
    qunsetenv("QUORVIN_READER_FAULTS");
    EXPECT_EQ(row(QStringLiteral("killed.jpg")), (FileRow{FileState::found, {}, {}}));
    EXPECT_EQ(row(QStringLiteral("fine.jpg"))->state, FileState::ready);
    QFile marks(supportFolder() + QStringLiteral("/reading.marks"));
    ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
    EXPECT_TRUE(marks.readAll().contains("wait file ")) << "not marked to be read alone";
    stopLibrary();
    start();
    waitForWorker();
    EXPECT_EQ(row(QStringLiteral("killed.jpg"))->state, FileState::ready);

    const QString folder = source.rootPath;
    waitFor(library->index().run([folder](Index& index) {
        index.database().run(QStringLiteral("UPDATE files SET state = 3, error = ? WHERE rel_path = 'killed.jpg'"),
                             {folder + QStringLiteral("/killed.jpg: could not be read: the reader crashed")});
        index.database().run(QStringLiteral("UPDATE files SET state = 3, error = ? WHERE rel_path = 'fine.jpg'"),
                             {folder + QStringLiteral("/fine.jpg: could not be read: took too long")});
    }));
    stopLibrary();
    defaults.set(QStringLiteral("readerFailuresRetried"), false);
    start();
    waitForWorker();
    EXPECT_EQ(row(QStringLiteral("killed.jpg"))->state, FileState::ready);
    EXPECT_EQ(row(QStringLiteral("fine.jpg"))->state, FileState::ready);
}

// The index and the previews show every photo: the support folder is the user's alone, made so
// under any umask and tightened at start when an earlier run left it open.
TEST_F(QuickIndexTest, TheSupportFolderIsTheUsersAlone)
{
    const auto mode = [this] {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(supportFolder()).constData(), &status), 0);
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(), 0700u);
    stopLibrary();
    ASSERT_EQ(::chmod(QFile::encodeName(supportFolder()).constData(), 0755), 0);
    start();
    EXPECT_EQ(mode(), 0700u);
}

} // namespace
