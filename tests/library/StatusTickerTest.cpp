/*
 * Tests the library's status ticker and the helpers it relies on. Counters are re-read only when
 * the index's data version changed and their interval allows; CounterSchedule decides this and
 * windowRate turns count samples into rates. Further tests cover the worker rates, the names in
 * flight, when an indexing refresh starts a search, online detection of source roots, and the
 * ticker's one-second refresh. StatementSpy traces the SQL that one Index connection runs, so a
 * test can count the counter queries in a refresh. The fixture builds a Library with a manual
 * clock, fake idle readings and optional worker bodies; open() rebuilds it.
 */
#include "FakeReadings.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/VolumeService.h"
#include "tests/index/IndexFixture.h"
#include "tests/support/LogCapture.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <mutex>

using namespace std::chrono_literals;

namespace {

// Collects the statements that one connection runs, from its executor's thread.
class StatementSpy {
public:
    // The trace is installed through run() on the connection's executor, on the thread that uses
    // the SQLite handle; waitFor blocks until it is in place.
    explicit StatementSpy(Index& connection) : connection_(connection)
    {
        waitFor(connection_.run([this](Index& index) {
            sqlite3_trace_v2(index.database().db(), SQLITE_TRACE_STMT, &StatementSpy::trace, this);
        }));
    }
    // Removes the trace before the spy is destroyed; otherwise SQLite would keep calling back with
    // a dangling this.
    ~StatementSpy()
    {
        waitFor(connection_.run([](Index& index) { sqlite3_trace_v2(index.database().db(), 0, nullptr, nullptr); }));
    }

    // The statements run since the last call.
    QStringList take()
    {
        // exchange hands back what has been collected so far and leaves the list empty for the
        // next call.
        std::lock_guard locker(lock_);
        return std::exchange(statements_, {});
    }

private:
    // Called by SQLite at the start of each statement, on the executor's thread; for
    // SQLITE_TRACE_STMT, statement is the sqlite3_stmt, and sqlite3_sql gives its SQL text. The
    // mutex guards against take() running concurrently on the test thread.
    static int trace(unsigned, void* context, void* statement, void*)
    {
        auto* self = static_cast<StatementSpy*>(context);
        std::lock_guard locker(self->lock_);
        self->statements_.append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
        return 0;
    }

    Index& connection_;
    std::mutex lock_;
    QStringList statements_;
};

// A Library on the fixture's index whose ticker does not run: the tests refresh by hand and
// move the clock themselves.
class StatusTickerTest : public IndexFixture {
protected:
    StatusTickerTest()
    {
        // S1 is added before the library is opened.
        addSource(QStringLiteral("S1"));
        open(false);
    }

    ~StatusTickerTest() override
    {
        // The library is destroyed first; only then can the count of running tasks fall to zero.
        library.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::allRunning() == 0; }, 5000));
    }

    // The old Library is destroyed before a new one is built on the same index and support
    // directory.
    void open(bool startUp, WorkerControl::Bodies bodies = {})
    {
        library.reset();
        Library::Services services;
        services.workerBodies = std::move(bodies);
        services.supportDirectory = dir.path();
        services.defaults = &defaults;
        services.clock = clock;
        services.idleReadings = fakes.readings();
        services.volumes = std::make_shared<VolumeService>();
        // TheTickerRefreshesOnceASecond is the only test that passes true here; it waits for
        // startupFinished before checking anything.
        services.startUp = startUp;
        library = std::make_unique<Library>(std::move(services));
    }

    // Waits for the refresh to finish; by default all counters are read fresh.
    void refresh(Staleness allowed = Staleness::current) { QCoro::waitFor(library->refreshStatus(allowed)); }

    // A new photo item with one ready file on S1.
    void addReadyPhoto()
    {
        // Ids run I1, I2, … for the whole fixture; the search test inspects I1.
        const QString id = QStringLiteral("I%1").arg(++items_);
        addItem({.id = id});
        addFile({.sourceID = QStringLiteral("S1"), .relPath = id + QStringLiteral(".jpg"), .itemID = id});
    }

    Defaults defaults{dir.filePath(QStringLiteral("Quorvin.conf"))};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeReadings fakes;
    std::unique_ptr<Library> library;

private:
    int items_ = 0;
};

TEST_F(StatusTickerTest, SlowCountersAreReusedWhileTheIndexIsUnchangedAndThrottledWhileItChanges)
{
    // One ready photo plus one file that is only found gives found 1, ready 1, one item waiting
    // for its larger preview, and S1 progress {1, 2}.
    addReadyPhoto();
    addFile({.sourceID = QStringLiteral("S1"), .relPath = QStringLiteral("new.jpg")});
    refresh();
    EXPECT_EQ(library->status(), (QueueStatus{.found = 1, .ready = 1}));
    EXPECT_EQ(library->fullStatus(), (FullStatus{.done = 0, .total = 1}));
    EXPECT_EQ(library->itemCount(), 1);
    EXPECT_EQ(library->sourceProgress().value(QStringLiteral("S1")), (Index::SourceProgress{1, 2}));

    // How many grouped counts (file states, per-source progress) and other counter reads (item
    // count, larger-preview progress) one refresh runs.
    StatementSpy spy(library->statusIndex());
    // Returns a pair: statements containing GROUP BY, and statements reading kind_totals or
    // preview_progress.
    const auto countersRun = [&](Staleness allowed) {
        refresh(allowed);
        const QStringList statements = spy.take();
        return std::pair{statements.filter(QStringLiteral("GROUP BY")).size(),
                         statements.filter(QRegularExpression(QStringLiteral("FROM (kind_totals|preview_progress)"))).size()};
    };
    using Runs = std::pair<qsizetype, qsizetype>;

    // Nothing committed: no counter is read again, whatever the refresh allows.
    clock->advance(10s);
    // Ten seconds have passed but nothing was committed, so the data version is unchanged and
    // nothing is read.
    EXPECT_EQ(countersRun(Staleness::withinInterval), Runs(0, 0));
    EXPECT_EQ(countersRun(Staleness::current), Runs(0, 0));

    addFile({.sourceID = QStringLiteral("S1"), .relPath = QStringLiteral("second.jpg")});
    // After a commit, a refresh asking for current values reads both groups again.
    EXPECT_EQ(countersRun(Staleness::current), Runs(2, 2));
    EXPECT_EQ(library->status().found, 2);

    // A commit within a second of the last reading: the ticker shows the kept values until the
    // second has passed.
    addFile({.sourceID = QStringLiteral("S1"), .relPath = QStringLiteral("third.jpg")});
    clock->advance(500ms);
    // 500 ms after the last reading, the kept values stand. At a full second they are read: found
    // becomes 3 and S1 progress is 1 of 4.
    EXPECT_EQ(countersRun(Staleness::withinInterval), Runs(0, 0));
    EXPECT_EQ(library->status().found, 2);
    clock->advance(500ms);
    EXPECT_EQ(countersRun(Staleness::withinInterval), Runs(2, 2));
    EXPECT_EQ(library->status().found, 3);
    EXPECT_EQ(library->sourceProgress().value(QStringLiteral("S1")), (Index::SourceProgress{1, 4}));
}

TEST(CounterScheduleTest, ACounterIsDueWhenTheIndexChangedAndItsIntervalAllows)
{
    struct Case {
        const char* name;
        std::optional<qint64> keptVersion;
        double duration;
        double sinceLastRun;
        Staleness allowed;
        bool due;
    };
    // Each due() call passes 7 as the current data version, so a kept version of 7 is unchanged
    // and 8 is changed. The interval is the larger of 1 s and 200 times the last duration: a 0.5 s
    // counter waits 100 s, so it is not due at 99.9 s.
    const Case cases[] = {
        {"never read", std::nullopt, 0, 0, Staleness::withinInterval, true},
        {"unchanged, even for a fresh refresh", 7, 0, 100, Staleness::current, false},
        {"changed, fresh refresh", 8, 5, 0, Staleness::current, true},
        {"changed, within the second", 8, 0.001, 0.99, Staleness::withinInterval, false},
        {"changed, a second later", 8, 0.001, 1.0, Staleness::withinInterval, true},
        {"slow counter, before 200 times its duration", 8, 0.5, 99.9, Staleness::withinInterval, false},
        {"slow counter, at 200 times its duration", 8, 0.5, 100.0, Staleness::withinInterval, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ranAt is 100, so each case's sinceLastRun is measured from there.
        const CounterSchedule schedule{.dataVersion = c.keptVersion, .ranAt = 100, .duration = c.duration};
        EXPECT_EQ(schedule.due(7, 100 + c.sinceLastRun, c.allowed), c.due);
    }
}

TEST(WindowRateTest, ARateNeedsASampleOlderThanFiveSecondsAndSamplesLeaveTheirWindow)
{
    struct Step {
        double time;
        qint64 count;
        std::optional<double> rate;
        qsizetype kept;
    };
    // Each step hands windowRate a new sample taken at the refresh time, then checks the rate and
    // how many samples are kept.
    const auto run = [](double window, std::initializer_list<Step> steps) {
        QList<Sample> samples;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.time);
            EXPECT_EQ(windowRate(samples, {step.time, step.count}, step.time, window), step.rate);
            EXPECT_EQ(samples.size(), step.kept);
        }
    };
    // At 6 s, (0,0) is the only sample older than 5 s, so the rate is (12-0)/(6-0) = 2. At 121 s,
    // (0,0) has left the 120 s window and the oldest kept sample is (5,10): (240-10)/(121-5) =
    // 230/116.
    run(120, {{0, 0, std::nullopt, 1},
              {5, 10, std::nullopt, 2},
              {6, 12, 2.0, 3},
              {120, 240, 2.0, 4},
              {121, 240, 230.0 / 116, 4}});   // the sample of 0 s is gone, the one of 5 s stays
    // At 180.5 s, (0,0) has left the 180 s window; the only other sample, (180,90), is 0.5 s old,
    // so there is no rate.
    run(180, {{0, 0, std::nullopt, 1}, {180, 90, 0.5, 2}, {180.5, 90, std::nullopt, 2}});

    // A kept value read earlier adds no sample; its time, not the refresh's, counts for the rate.
    QList<Sample> samples{{0, 0}};
    EXPECT_EQ(windowRate(samples, {0, 0}, 3, 120), std::nullopt);
    EXPECT_EQ(samples.size(), 1);
    // Uses the sample's own time of 4 s: 8/(4-0) = 2, not 8/7.
    EXPECT_EQ(windowRate(samples, {4, 8}, 7, 120), 2.0);
}

TEST_F(StatusTickerTest, TheRatesFollowTheWorkersAndStayWhileLargerPreviewsWait)
{
    // Both workers count as processing, so refreshes take samples.
    library->setProcessing(true);
    library->setFullProcessing(true);
    addReadyPhoto();
    refresh();
    EXPECT_EQ(library->samples().size(), 1);
    EXPECT_EQ(library->fullSamples().size(), 1);

    clock->advance(6s);
    for (int i = 0; i < 3; ++i)
        addReadyPhoto();
    db.run(QStringLiteral("UPDATE items SET proxy_ext = 'heic'"));
    refresh();
    // Over 6 s, 3 new ready items give 0.5 per second; all 4 items gained a proxy extension,
    // giving 4/6.
    EXPECT_DOUBLE_EQ(library->rate(), 0.5);
    EXPECT_DOUBLE_EQ(library->fullRate(), 4.0 / 6);

    // While larger previews wait, a sample is still added, but the rate stays at its last value.
    library->setFullWaiting(true);
    clock->advance(6s);
    addReadyPhoto();
    refresh();
    EXPECT_EQ(library->fullSamples().size(), 2);
    EXPECT_DOUBLE_EQ(library->fullRate(), 4.0 / 6);

    // With both workers stopped, samples, names in flight and rates are cleared to empty and zero.
    library->setProcessing(false);
    library->setFullProcessing(false);
    refresh();
    EXPECT_TRUE(library->samples().isEmpty());
    EXPECT_TRUE(library->inFlight().isEmpty());
    EXPECT_EQ(library->rate(), 0);
    EXPECT_TRUE(library->fullSamples().isEmpty());
    EXPECT_EQ(library->fullRate(), 0);
}

// A folder's file goes from found to ready in one transaction: "Working on …" names the files the
// quick-index worker reads now, from the worker's own state.
TEST_F(StatusTickerTest, WorkingOnNamesTheFilesTheWorkerReadsNow)
{
    QTimer gate;
    gate.setSingleShot(true);
    // The body adds two names, waits for the gate's timeout, and only then removes them, so a
    // refresh in between sees both.
    WorkerControl::Body reading = [&gate](WorkerInputs inputs, CancelToken) -> QCoro::Task<> {
        inputs.inFlight->add(QStringLiteral("IMG_0001.JPG"));
        inputs.inFlight->add(QStringLiteral("IMG_0002.JPG"));
        co_await qCoro(&gate, &QTimer::timeout);
        inputs.inFlight->remove(QStringLiteral("IMG_0001.JPG"));
        inputs.inFlight->remove(QStringLiteral("IMG_0002.JPG"));
    };
    // reading becomes the quick-index body; there is no larger-preview body.
    open(false, {reading, {}});
    library->workers().startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->processing(); }, 5000));
    refresh();
    EXPECT_EQ(library->inFlight(), (QStringList{"IMG_0001.JPG", "IMG_0002.JPG"}));

    // A zero-interval single shot fires on the next event-loop turn, which ends the body.
    gate.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->processing(); }, 5000));
    refresh();
    EXPECT_TRUE(library->inFlight().isEmpty());
}

TEST_F(StatusTickerTest, NewItemsStartASearchOnlyWhileIndexingAwayFromTheUserAndNotTwiceIn2Seconds)
{
    struct Step {
        const char* name;
        std::chrono::milliseconds advance;
        bool newItem;
        bool processing;
        bool pointerInGrid;
        bool selection;
        bool searches;
    };
    // Each step moves the clock, may add an item, sets processing, pointer and selection, then
    // refreshes. A search is expected only while indexing, with the pointer outside the grid,
    // nothing inspected, a new item count and at least 2 s since the last search. The third step
    // reaches the 2 s mark but adds no item, because the previous refresh already took the new
    // count.
    const Step steps[] = {
        {"first change after start-up", 0ms, true, true, false, false, true},
        {"1.5 s later", 1500ms, true, true, false, false, false},
        {"2.0 s after the search, but the count was taken over", 500ms, false, true, false, false, false},
        {"a new item 2.0 s after the search", 0ms, true, true, false, false, true},
        {"pointer over the grid", 5s, true, true, true, false, false},
        {"pointer gone, count unchanged", 0ms, false, true, false, false, false},
        {"an item in the inspector", 5s, true, true, false, true, false},
        {"not indexing", 5s, true, false, false, false, false},
    };
    LogCapture log(logSearch());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clock->advance(step.advance);
        if (step.newItem)
            addReadyPhoto();
        library->setProcessing(step.processing);
        library->pointerInGrid = step.pointerInGrid;
        library->setSelection(step.selection ? std::optional(Item{.id = QStringLiteral("I1")}) : std::nullopt);
        const qint64 items = integer(QStringLiteral("SELECT COUNT(*) FROM items"));
        refresh();
        EXPECT_EQ(log.take().contains(QStringLiteral("search called by indexing refresh")), step.searches);
        // The item count is updated whether or not a search starts.
        EXPECT_EQ(library->itemCount(), items);
    }
}

TEST_F(StatusTickerTest, OnlineSourcesFollowTheirRootsAndTreesComeFromTheIndex)
{
    // The file is on the drive as well as in the index: a drive that comes online is rescanned, and
    // a file the rescan does not find there leaves the index.
    const QString root = dir.filePath(QStringLiteral("drive"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a")));
    QFile onDrive(root + QStringLiteral("/a/x.jpg"));
    ASSERT_TRUE(onDrive.open(QIODevice::WriteOnly));
    onDrive.close();
    // S1 is replaced by a folder source rooted at the drive; S2's root never exists.
    Source drive{QStringLiteral("S1"), QStringLiteral("Drive"), root, QString(), QString(), 1, SourceKind::folder};
    Source gone{QStringLiteral("S2"), QStringLiteral("Gone"), dir.filePath(QStringLiteral("nothing")), QString(),
                QString(), 2, SourceKind::folder};
    library->setSources({drive, gone});
    addFile({.sourceID = QStringLiteral("S1"), .relPath = QStringLiteral("a/x.jpg")});

    refresh();
    EXPECT_EQ(library->online(), QSet{QStringLiteral("S1")});
    // Unplugged at once, as a drive goes: a rescan still running sees the whole drive or none of it.
    ASSERT_TRUE(QDir().rename(root, dir.filePath(QStringLiteral("unplugged"))));
    refresh();
    EXPECT_TRUE(library->online().isEmpty());

    // Trees do not depend on the drive being there.
    QCoro::waitFor(library->refreshTrees());
    ASSERT_EQ(library->trees().size(), 2);
    EXPECT_EQ(library->trees().at(0).children.size(), 1);
    EXPECT_EQ(library->trees().at(1).sourceID, QStringLiteral("S2"));
}

TEST_F(StatusTickerTest, TheTickerRefreshesOnceASecond)
{
    addReadyPhoto();
    // The photo is added before open(true), so the start-up's reload counts it.
    open(true);
    QSignalSpy started(library.get(), &Library::startupFinished);
    ASSERT_TRUE(started.wait(10000));
    EXPECT_EQ(library->itemCount(), 1);   // counted by the start-up's reload
    addReadyPhoto();
    // One second on the manual clock triggers a ticker refresh, which counts the second item.
    clock->advance(1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->itemCount() == 2; }, 5000));
}

} // namespace
