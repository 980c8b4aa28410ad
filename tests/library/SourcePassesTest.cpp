/*
 * Tests the passes the library runs over its sources: the first folder walk of new sources,
 * all-files rescans of online sources not yet listed, creating and rescanning the photo library
 * source, scanning a photo library that does not exist, and removing a source. The fixture adds
 * sources B, C and P next to the fixture's folder source S, marks S, B and P online, and installs
 * a shared in-memory photo library that the destructor removes once tasks have finished.
 * LateBatchWorker supplies a quick-index body that can stall mid-batch, so the removal test can
 * check that removal cancels a running batch before the rows and preview files go.
 */
#include "FolderSourceFixture.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/platform/MemoryPhotoLibrary.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/LogCapture.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>

#include <algorithm>

namespace {

// A quick-index worker whose first run, once armed, waits in the middle of a batch and, when
// released, ends it by writing the preview file of the item "ONLY_S". Other runs do nothing.
struct LateBatchWorker {
    // Shared by the coroutine and the test through a shared_ptr, so it outlives any single run.
    struct State {
        bool armed = false;
        int runs = 0;
        // The test calls start() before the worker runs and finish() to let the stalled run
        // continue.
        QPromise<void> release;
        bool running = false;
        // The token of the stalled run, kept so the test can wait until the removal cancels it.
        CancelToken token;
    };

    static QCoro::Task<> run(std::shared_ptr<State> state, WorkerInputs inputs, CancelToken token)
    {
        // Because of short-circuiting, runs counts only armed runs. The first run after arming
        // stalls, and every later run returns at once.
        if (!state->armed || state->runs++ > 0)
            co_return;
        state->token = token;
        state->running = true;
        // The wait ignores cancellation, so the preview file is still written after the token is
        // cancelled; the removal test expects that file to be gone by the end.
        co_await state->release.future();
        QFile preview(inputs.proxyDirectory + QStringLiteral("/ONLY_S.preview.jpg"));
        // Opening for writing creates the empty file; no content is needed.
        preview.open(QIODevice::WriteOnly);
    }

    // One State per fixture; bodies() captures it by shared_ptr copy.
    std::shared_ptr<State> worker = std::make_shared<State>();
    WorkerControl::Bodies bodies()
    {
        // Only the quick-index body is supplied; fullPreviews stays empty.
        return {.quickIndex = [state = worker](WorkerInputs inputs, CancelToken token) {
                    return run(state, std::move(inputs), std::move(token));
                },
                .fullPreviews = {}};
    }
};

// The folder source "S" of the fixture, a second folder source "B" on another temporary folder,
// an offline source "C" and a photo library source "P".
class SourcePassesTest : protected LateBatchWorker, public FolderSourceFixture {
protected:
    // Bases initialize in declaration order, so LateBatchWorker, including its worker member,
    // exists before bodies() is passed to FolderSourceFixture.
    SourcePassesTest() : FolderSourceFixture(bodies())
    {
        // Only B's root is created; C's root stays absent.
        QDir().mkpath(otherRoot);
        for (const Source& added : {other, offlineSource, photosSource})
            index.saveSource(added);
        library.setSources({source, other, offlineSource, photosSource});
        // C is left out of the online set, which makes it the offline source.
        library.setOnline({source.id, other.id, photosSource.id});
        setSharedPhotoLibrary(photos);
    }
    ~SourcePassesTest() override
    {
        // Tasks finish before the shared photo library is cleared, so no pass still running sees
        // it removed.
        waitForTasks();
        setSharedPhotoLibrary(nullptr);
    }

    // Runs a one-column query with the given bound values and returns the column as sorted text,
    // so row order does not matter.
    QStringList column(const QString& sql, const SqlValues& values = {})
    {
        QStringList values_;
        Statement rows(db.db(), sql);
        rows.bind(values);
        while (rows.step())
            values_.append(rows.text(0));
        values_.sort();
        return values_;
    }

    static QStringList ids(const QList<Source>& sources)
    {
        QStringList list;
        for (const Source& listed : sources)
            list.append(listed.id);
        list.sort();
        return list;
    }

    QStringList proxyFiles() const
    {
        // Returns file names only, sorted by name.
        return QDir(library.proxyDirectory()).entryList(QDir::Files, QDir::Name);
    }

    void writeProxy(const QString& name)
    {
        // Writes a real encoded 8x8 JPEG under the given name in the proxy directory.
        writeBytes(library.proxyDirectory() + u'/' + name, encodedJpeg(quarteredImage(8, 8)));
    }

    // Declared before other, so it is initialized before other uses it.
    QString otherRoot = dir.filePath(QStringLiteral("Other"));
    Source other{QStringLiteral("B"), QStringLiteral("Other"), otherRoot, QString(), QString(), 2, SourceKind::folder};
    Source offlineSource{QStringLiteral("C"), QStringLiteral("Away"), dir.filePath(QStringLiteral("gone")), QString(),
                         QString(), 3, SourceKind::folder};
    Source photosSource{QStringLiteral("P"), QStringLiteral("Photo Library"), QString(), QString(),
                        QStringLiteral("Photos"), 4, SourceKind::photos};
    std::shared_ptr<MemoryPhotoLibrary> photos = std::make_shared<MemoryPhotoLibrary>();
};

TEST_F(SourcePassesTest, FirstWalksFillTheFolderRowsOfOnlineFolderSourcesWithoutAny)
{
    write(QStringLiteral("trip/day 1/a.jpg"));
    QDir().mkpath(otherRoot + QStringLiteral("/new"));
    QDir().mkpath(dir.filePath(QStringLiteral("gone/x")));   // there, but not online
    // B was walked before: its rows stay as they are, also the one of a folder that is gone.
    db.run(QStringLiteral("INSERT INTO folders (source_id, rel_path, parent_path, mtime) VALUES ('B', 'old', '', 0)"));

    LogCapture log(logWatch());
    // Only S is walked. C is offline although its folder exists, B already has rows (kept,
    // including the stale "old"), and P is not a folder source. S has two folders, trip and
    // trip/day 1, which matches the log line.
    QCoro::waitFor(library.walkNewSources());

    EXPECT_EQ(column(QStringLiteral("SELECT source_id || ':' || rel_path FROM folders")),
              QStringList({"B:old", "S:trip", "S:trip/day 1"}));
    EXPECT_EQ(log.take(), QStringList{"folder walk of Pictures: 2 folders in 0 ms"});
    // The sidebar shows the walked folders.
    const auto tree = std::find_if(library.trees().cbegin(), library.trees().cend(),
                                   [](const FolderNode& node) { return node.sourceID == QLatin1String("S"); });
    ASSERT_NE(tree, library.trees().cend());
    // A single child, trip, with day 1 nested below it.
    EXPECT_EQ(tree->children.size(), 1);
}

TEST_F(SourcePassesTest, AllFilesRescansScanEachOnlineSourceNotListedOnce)
{
    write(QStringLiteral("a.jpg"));
    QFile(otherRoot + QStringLiteral("/b.jpg")).open(QIODevice::WriteOnly);
    // S counts as listed already, so the rescan should skip it and a.jpg gets no row.
    index.markSourceListed(QStringLiteral("S"));

    {
        // While a user's scan runs, the pass steps aside; while a pass runs, another returns at once.
        library.setScanning(QStringLiteral("Elsewhere"));
        // With a user's scan running, the pass steps aside; with rescanningAll already set, it
        // returns at once. Neither writes file rows.
        QCoro::waitFor(library.rescanAllFiles());
        library.setScanning(std::nullopt);
        library.rescanningAll = true;
        QCoro::waitFor(library.rescanAllFiles());
        library.rescanningAll = false;
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM files")), 0);
    }

    LogCapture log(logWatch());
    QCoro::waitFor(library.rescanAllFiles());
    // The flag is cleared when the pass ends.
    EXPECT_FALSE(library.rescanningAll);
    // S is listed and C is offline: B and the empty photo library are scanned, and now listed.
    EXPECT_EQ(column(QStringLiteral("SELECT source_id || ':' || rel_path FROM files")), QStringList{"B:b.jpg"});
    EXPECT_EQ(log.take(), QStringList({"all-files rescan of Other in 0 ms", "all-files rescan of Photo Library in 0 ms"}));
    EXPECT_EQ(index.listedSources(), QSet<QString>({"S", "B", "P"}));

    // All online sources are now listed, so a second pass scans nothing and logs nothing.
    QCoro::waitFor(library.rescanAllFiles());
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(SourcePassesTest, ThePhotoLibraryBecomesASourceOnceAndIsScannedEachTime)
{
    // Removed from both the index and the library's list, so addPhotosSource has to create the
    // source anew.
    index.removeSource(photosSource.id);
    library.setSources({source});
    photos->addAsset(PhotoAsset{.localIdentifier = QStringLiteral("A/1")},
                     {{.originalFilename = QStringLiteral("IMG_1.HEIC"), .data = "heic"}});

    QCoro::waitFor(library.addPhotosSource());
    const QList<Source> sources = index.sources();
    // S, B and C plus the new source, which comes last.
    ASSERT_EQ(sources.size(), 4);
    const Source made = sources.last();
    EXPECT_EQ(made.kind, SourceKind::photos);
    EXPECT_EQ(made.name, QStringLiteral("Photo Library"));
    EXPECT_EQ(made.volumeName, QStringLiteral("Photos"));
    EXPECT_TRUE(made.rootPath.isEmpty());
    EXPECT_TRUE(made.volumeUUID.isEmpty());
    EXPECT_TRUE(library.sources().contains(made));   // reloaded
    EXPECT_EQ(column(QStringLiteral("SELECT asset_id FROM files WHERE source_id = ?"), {made.id}), QStringList{"A/1"});

    photos->addAsset(PhotoAsset{.localIdentifier = QStringLiteral("A/2")},
                     {{.originalFilename = QStringLiteral("IMG_2.HEIC"), .data = "heic"}});
    // The second call reuses the existing source (the count stays 4) but scans it again, which
    // picks up A/2.
    QCoro::waitFor(library.addPhotosSource());
    EXPECT_EQ(index.sources().size(), 4);
    EXPECT_EQ(column(QStringLiteral("SELECT asset_id FROM files WHERE source_id = ?"), {made.id}),
              QStringList({"A/1", "A/2"}));
    EXPECT_EQ(library.lastError(), std::nullopt);
}

TEST_F(SourcePassesTest, APhotoLibraryNotMadeYetScansAsEmptyWithoutAnError)
{
    // Points at a library folder that does not exist; the scan must neither report an error nor
    // create the folder.
    setSharedPhotoLibrary(std::make_shared<PhotosFolderLibrary>(dir.filePath(QStringLiteral("Photos.library"))));
    QCoro::waitFor(library.scan(photosSource));
    EXPECT_EQ(library.lastError(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Photos.library"))));

    // One that was read before and is gone now is named, and its rows stay.
    addFile({.sourceID = QStringLiteral("P"), .relPath = QStringLiteral("IMG_1.HEIC"), .assetID = QStringLiteral("A/1")});
    // Progress with done 1 marks P as read before, so this scan names it as not connected and
    // keeps its row.
    library.setSourceProgress({{QStringLiteral("P"), {.done = 1, .total = 1}}});
    QCoro::waitFor(library.scan(photosSource));
    EXPECT_EQ(library.lastError(), QStringLiteral("Photo Library is not connected"));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM files WHERE source_id = 'P'")), 1);
}

TEST_F(SourcePassesTest, RemovingASourceForgetsItsRowsAndThePreviewFilesOfItsOwnItems)
{
    // ONLY_S has copies only on S; SHARED also has a copy on B, so it survives the removal.
    addCopy(QStringLiteral("trip/only.jpg"), {.id = QStringLiteral("ONLY_S"), .previewExt = QStringLiteral("jpg")});
    addCopy(QStringLiteral("shared.jpg"), {.id = QStringLiteral("SHARED"), .previewExt = QStringLiteral("jpg")});
    addFile({.sourceID = QStringLiteral("B"), .relPath = QStringLiteral("shared.jpg"), .itemID = QStringLiteral("SHARED")});
    addItem({.id = QStringLiteral("ONLY_S2")});   // an id that begins like another one
    addFile({.sourceID = QStringLiteral("B"), .relPath = QStringLiteral("b.jpg"), .itemID = QStringLiteral("ONLY_S2")});
    db.run(QStringLiteral("INSERT INTO folders (source_id, rel_path, parent_path, mtime) VALUES ('S', 'trip', '', 0)"));
    db.run(QStringLiteral("INSERT INTO pins (workspace_id, source_id, path, position) VALUES ('everything', 'S', 'trip', 0)"));
    // Every proxy file of ONLY_S (preview, poster, mp4, heic, tile) must go, while the files of
    // SHARED and ONLY_S2 stay.
    for (const char* name : {"ONLY_S.preview.jpg", "ONLY_S.poster.jpg", "ONLY_S.mp4", "ONLY_S.heic", "ONLY_S.tile.jpg",
                             "SHARED.preview.jpg", "ONLY_S2.preview.jpg"})
        writeProxy(QString::fromLatin1(name));

    // The quick-index worker is in the middle of a batch of S's files when the removal begins.
    worker->armed = true;
    // start() puts the promise in a running state, so the future awaited by the worker stays
    // pending until finish().
    worker->release.start();
    library.workers().startWorker();
    // Waits until the worker is stalled inside its batch before the removal starts.
    ASSERT_TRUE(QTest::qWaitFor([this] { return worker->running; }, 5000));
    Tasks::start(library.removeSource(QStringLiteral("S")));
    // The removal must cancel the running batch; only then is the batch released, and waitForTasks
    // lets both finish.
    ASSERT_TRUE(QTest::qWaitFor([this] { return worker->token.isCancelled(); }, 5000));
    worker->release.finish();
    waitForTasks();

    for (const char* table : {"files", "folders", "pins", "workspace_sources"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE source_id = 'S'").arg(QLatin1String(table))), 0);
    }
    // ONLY_S is gone because its only file was on S, and its search row goes with it.
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM items")), QStringList({"ONLY_S2", "SHARED"}));
    EXPECT_EQ(column(QStringLiteral("SELECT item_id FROM search")), QStringList{"SHARED"});
    EXPECT_EQ(proxyFiles(), QStringList({"ONLY_S2.preview.jpg", "SHARED.preview.jpg"}));
    // The library's source list is reloaded from the index without S.
    EXPECT_EQ(ids(library.sources()), QStringList({"B", "C", "P"}));
    EXPECT_TRUE(onDisk(QStringLiteral("trip/only.jpg")));   // the files themselves stay
}

TEST_F(SourcePassesTest, RemovingAnUnknownSourceStillReloads)
{
    // Emptying the list first makes the reload observable even though nothing was removed.
    library.setSources({});
    QCoro::waitFor(library.removeSource(QStringLiteral("NOPE")));
    EXPECT_EQ(ids(library.sources()), QStringList({"B", "C", "P", "S"}));
    EXPECT_EQ(library.lastError(), std::nullopt);
}

} // namespace
