/*
 * Tests the Library's scan, a whole walk that writes files and folders to the index, and its
 * rescan, a verification that only counts. The fixture builds a Library on a temporary support
 * directory, with a fake clock and fake readings. Its quick-index worker is replaced by a counter.
 * After startup the fixture writes three files, saves their source through the index's write
 * connection and hands the source to the library. Helpers read back through the read connection
 * and block until the job ends. The destructor drops the library before waiting for every task, so
 * that its running tasks can end.
 */
#include "FakeReadings.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/MemoryPhotoLibrary.h"
#include "Pellmar/platform/VolumeService.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A Library whose quick-index worker only counts its runs, and a folder source on a temporary folder.
class ScanTest : public ::testing::Test {
protected:
    ScanTest()
    {
        Library::Services services;
        services.supportDirectory = dir.filePath(QStringLiteral("Quorvin"));
        services.defaults = &defaults;
        services.clock = clock;
        services.idleReadings = fakes.readings();
        services.volumes = std::make_shared<VolumeService>();
        // Counting runs lets tests check that a scan starts the worker once, and that a scan that
        // cannot reach its source starts it not at all.
        services.workerBodies.quickIndex = [this](WorkerInputs, CancelToken) -> QCoro::Task<> {
            ++workerRuns;
            co_return;
        };
        library = std::make_unique<Library>(std::move(services));
        QSignalSpy started(library.get(), &Library::startupFinished);
        // Waits up to ten seconds for startup to finish, so that the index jobs below run on a
        // library that has opened its index.
        EXPECT_TRUE(started.wait(10000));
        for (const char* path : {"a.jpg", "trip/b.jpg", "trip/day 2/c.mov"})
            write(QString::fromLatin1(path));
        // The source must be in the index before scans run, and in the library's list, which the
        // scan checks and names in its errors.
        waitFor(library->index().run([source = source](Index& index) { index.saveSource(source); }));
        library->setSources({source});
    }

    ~ScanTest() override
    {
        // The library is dropped first so that its tasks can end; the wait then ensures none is
        // still running when the temporary folder goes away.
        library.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::allRunning() == 0; }, 5000));
    }

    void write(const QString& path)
    {
        // Paths are relative to the source root, and missing parent folders are made first, so
        // nested paths such as trip/day 2 work.
        const QString file = root + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("content of " + path.toUtf8());
    }

    QStringList indexedPaths(const QString& table)
    {
        return waitFor(library->readIndex().run([table](Index& index) {
            QStringList paths;
            // The table name is spliced into the SQL. Rows are sorted by path so that tests can
            // compare whole lists.
            Statement rows(index.database().db(), QStringLiteral("SELECT rel_path FROM %1 ORDER BY rel_path").arg(table));
            while (rows.step())
                paths.append(rows.text(0));
            return paths;
        }));
    }

    // The sources the index has had listed whole.
    QSet<QString> listed() { return waitFor(library->readIndex().run([](Index& index) { return index.listedSources(); })); }

    void scan() { QCoro::waitFor(library->scan(source)); }
    void rescan() { QCoro::waitFor(library->rescan(source)); }

    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Pictures"));
    Source source{QStringLiteral("S1"), QStringLiteral("Pictures"), root, QString(), QString(), 1, SourceKind::folder};
    Defaults defaults{dir.filePath(QStringLiteral("Quorvin.conf"))};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeReadings fakes;
    std::unique_ptr<Library> library;
    int workerRuns = 0;
};

TEST_F(ScanTest, AScanWritesFilesAndFoldersRemembersTheSourceAndStartsTheWorker)
{
    QSignalSpy changes(library.get(), &Library::changed);
    scan();
    EXPECT_EQ(library->lastError(), std::nullopt);
    EXPECT_EQ(indexedPaths(QStringLiteral("files")),
              (QStringList{QStringLiteral("a.jpg"), QStringLiteral("trip/b.jpg"), QStringLiteral("trip/day 2/c.mov")}));
    // Only folders below the root get rows: trip and trip/day 2, but not the root itself.
    EXPECT_EQ(indexedPaths(QStringLiteral("folders")), (QStringList{QStringLiteral("trip"), QStringLiteral("trip/day 2")}));
    EXPECT_EQ(listed(), QSet<QString>{QStringLiteral("S1")});
    EXPECT_EQ(library->scanning(), std::nullopt);
    EXPECT_EQ(library->scanFound(), 3);
    EXPECT_EQ(library->status().found, 3);
    ASSERT_EQ(library->trees().size(), 1);
    // The worker runs on its own after the scan, so the test waits up to five seconds for its one
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workerRuns == 1; }, 5000));
    bool showedName = false;
    // Each change signal carries the changed property first. The scanning property must have been
    // announced at least once, even though scanning() is empty again when the scan returns.
    for (const QList<QVariant>& change : changes)
        showedName |= change.at(0).value<Library::Prop>() == Library::Prop::scanning;
    EXPECT_TRUE(showedName);

    // Files gone from the disk leave the index at the next scan, and so do their folders.
    ASSERT_TRUE(QDir(root + QStringLiteral("/trip/day 2")).removeRecursively());
    scan();
    EXPECT_EQ(indexedPaths(QStringLiteral("files")), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("trip/b.jpg")}));
    EXPECT_EQ(indexedPaths(QStringLiteral("folders")), QStringList{QStringLiteral("trip")});
    EXPECT_EQ(listed(), QSet<QString>{QStringLiteral("S1")});
}

TEST_F(ScanTest, AnUnpluggedSourceIsNotConnectedAndKeepsItsRows)
{
    scan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workerRuns == 1; }, 5000));
    // With the root gone, both a scan and a verification report the source by name as not
    // connected. Both keep the three file rows and leave no verification result behind.
    ASSERT_TRUE(QDir(root).removeRecursively());
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        library->setLastError(std::nullopt);
        verify ? rescan() : scan();
        EXPECT_EQ(library->lastError(), QStringLiteral("Pictures is not connected"));
        EXPECT_EQ(library->scanning(), std::nullopt);
        EXPECT_EQ(indexedPaths(QStringLiteral("files")).size(), 3);
    }
    EXPECT_EQ(library->verification(), std::nullopt);
    // Queued events are delivered first, so a worker wrongly started by the failed scans would
    // have raised the count above one.
    QCoreApplication::processEvents();
    EXPECT_EQ(workerRuns, 1);
}

TEST_F(ScanTest, AVerificationCountsWithoutChangingTheIndex)
{
    scan();
    rescan();
    ASSERT_TRUE(library->verification());
    EXPECT_EQ(library->verification()->source, QStringLiteral("Pictures"));
    // A verification right after a scan checks the three indexed files and finds nothing missing
    // or added.
    EXPECT_EQ(library->verification()->result, (Verification{.checked = 3}));

    write(QStringLiteral("new.jpg"));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/a.jpg")));
    rescan();
    // After a.jpg is removed and new.jpg is written, the verification counts one of each. The
    // index still holds the three old rows and no row for the new file.
    EXPECT_EQ(library->verification()->result, (Verification{.checked = 3, .missing = 1, .added = 1}));
    EXPECT_EQ(indexedPaths(QStringLiteral("files")).size(), 3);
    EXPECT_FALSE(indexedPaths(QStringLiteral("files")).contains(QStringLiteral("new.jpg")));
}

// Files whose names, or a folder's above them, are not UTF-8 cannot be indexed: each whole walk
// counts them with the source, in the index for the next start, until they are renamed.
TEST_F(ScanTest, FilesLeftOutForTheirNamesAreCountedWithTheSource)
{
    // Names are built as native bytes, because these names cannot pass through QString unchanged:
    // two files and one folder, which hides in.jpg.
    const QByteArray native = QFile::encodeName(root);
    ASSERT_EQ(::mkdir((native + "/dir\xe9").constData(), 0700), 0);
    const QList<QByteArray> odd{"/caf\xe9.jpg", "/ok-\xff\xfe.jpg", "/dir\xe9/in.jpg"};
    for (const QByteArray& name : odd)
        ::close(::creat((native + name).constData(), 0644));
    // Pairs the count held in the library's source with the count stored in the index for the
    // first source, so each check covers both copies.
    const auto counts = [this] {
        const QList<Source> stored = waitFor(library->readIndex().run([](Index& index) { return index.sources(); }));
        return std::pair(library->sourceByID(source.id).value_or(Source{}).unreadableNames,
                         stored.value(0).unreadableNames);
    };

    // The three readable files are indexed. Three are left out: the two badly named files and
    // in.jpg inside the badly named folder.
    scan();
    EXPECT_EQ(indexedPaths(QStringLiteral("files")).size(), 3);
    EXPECT_EQ(counts(), std::pair(qint64(3), qint64(3)));

    // A verification walks the whole source as well.
    ASSERT_EQ(::rename((native + odd[0]).constData(), (native + "/caf\xc3\xa9.jpg").constData()), 0);
    rescan();
    EXPECT_EQ(counts(), std::pair(qint64(2), qint64(2)));

    // With the folder renamed and the second file removed, a scan indexes the renamed file and
    // dir/in.jpg, for five rows and a count of zero.
    ASSERT_EQ(::rename((native + "/dir\xe9").constData(), (native + "/dir").constData()), 0);
    ASSERT_EQ(::unlink((native + odd[1]).constData()), 0);
    scan();
    EXPECT_EQ(indexedPaths(QStringLiteral("files")).size(), 5);
    EXPECT_EQ(counts(), std::pair(qint64(0), qint64(0)));

    // A walk that ends without the source's root keeps the count there is.
    ::close(::creat((native + odd[1]).constData(), 0644));
    scan();
    ASSERT_EQ(counts(), std::pair(qint64(1), qint64(1)));
    // Moving the whole root away makes the next scan end without reaching it, and the count of one
    // is kept rather than reset. The final unlink removes the file left in the moved folder.
    ASSERT_EQ(::rename(native.constData(), (native + "-away").constData()), 0);
    scan();
    EXPECT_EQ(counts(), std::pair(qint64(1), qint64(1)));
    ASSERT_EQ(::unlink((native + "-away" + odd[1]).constData()), 0);
}

TEST_F(ScanTest, APhotoLibraryScanAsksForAccessOnceAndGoesOnWhenGranted)
{
    // A photos source has no path; its access is asked of the shared photo library set below.
    const Source photosSource{QStringLiteral("P1"), QStringLiteral("Photos"), QString(), QString(), QString(), 2,
                              SourceKind::photos};
    library->setSources({source, photosSource});
    // Each round installs a fresh memory photo library whose status is not determined and which
    // answers a request with the given answer. A denial gives the access error and leaves P1
    // offline; a grant gives no error and puts P1 online.
    for (const auto answer : {PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::authorized}) {
        SCOPED_TRACE(int(answer));
        auto photos = std::make_shared<MemoryPhotoLibrary>();
        photos->setAuthorizationStatus(PhotoAuthorizationStatus::notDetermined);
        photos->setAnswerToRequest(answer);
        setSharedPhotoLibrary(photos);
        library->setLastError(std::nullopt);
        QCoro::waitFor(library->scan(photosSource));
        // The shared library is cleared after the scan, so a later round or test cannot reach this
        // one.
        setSharedPhotoLibrary(nullptr);
        const bool granted = answer == PhotoAuthorizationStatus::authorized;
        EXPECT_EQ(library->lastError(),
                  granted ? std::nullopt
                          : std::optional(QStringLiteral("Photo Library access is off. Turn it on by letting Quorvin "
                                                         "read and write the Photo Library's folder, then scan it again.")));
        EXPECT_EQ(library->online().contains(QStringLiteral("P1")), granted);
        EXPECT_EQ(library->scanning(), std::nullopt);
    }
}

} // namespace
