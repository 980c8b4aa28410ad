#include "FakeReadings.h"
#include "FullPreviewFixture.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/FullPreviewWorker.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/VolumeService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A Library whose larger-preview worker renders with fakes, on a manual clock, with one folder source.
class FullPreviewWorkerTest : public ::testing::Test {
protected:
    FullPreviewWorkerTest()
    {
        defaults.set("fullPreviews", "always");
        Library::Services services;
        services.supportDirectory = dir.filePath(QStringLiteral("Quorvin"));
        services.defaults = &defaults;
        services.clock = clock;
        services.idleReadings = readings.readings();
        services.volumes = std::make_shared<VolumeService>();
        services.workerBodies.fullPreviews = fullPreviewWorker(fakes.renderers());
        services.startUp = false;
        library = std::make_unique<Library>(std::move(services));
        items.emplace(library->index(), source);
        library->setSources({source});
    }

    ~FullPreviewWorkerTest() override
    {
        fakes.letGo();
        library.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::allRunning() == 0; }, 5000));
    }

    void start(bool userRequested = false) { library->workers().startFullWorker(userRequested); }
    static void waitUntil(const std::function<bool()>& condition) { ASSERT_TRUE(QTest::qWaitFor(condition, 30000)); }
    void waitUntilEnded()
    {
        waitUntil([this] { return !library->fullWorker(); });
    }
    Item stored(const QString& id)
    {
        return waitFor(library->readIndex().run([id](Index& index) { return index.itemByID(id); })).value();
    }
    QString shownProxy(int row) const { return library->items().at(row).proxyExtension; }

    QTemporaryDir dir;
    Source source{"S1", "Pictures", dir.filePath(QStringLiteral("Pictures")), {}, {}, 1, SourceKind::folder};
    Defaults defaults{dir.filePath(QStringLiteral("Quorvin.conf"))};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeReadings readings;
    FakeRenderers fakes;
    std::unique_ptr<Library> library;
    std::optional<FullPreviewItems> items;
};

// Smallest first, two at a time: the third render starts when one of the first two ends; the run
// ends by itself when nothing is left.
TEST_F(FullPreviewWorkerTest, RendersTwoAtATimeUntilNothingIsLeft)
{
    for (const auto& [id, size] : {std::pair{"c", 3}, {"a", 1}, {"b", 2}})
        items->add(id, MediaKind::photo, size);
    fakes.holdRenders();
    start();
    EXPECT_TRUE(library->fullProcessing());
    waitUntil([&] { return fakes.running() == 2; });
    EXPECT_EQ(library->fullInFlight(), (QStringList{"a.file", "b.file", "c.file"}));
    EXPECT_FALSE(library->fullWaiting());
    QCoreApplication::processEvents();
    EXPECT_EQ(fakes.calls().size(), 2);

    fakes.letOneGo();
    waitUntil([&] { return fakes.calls().size() == 3; });
    EXPECT_EQ(fakes.running(), 2);
    fakes.letGo();
    waitUntilEnded();
    for (const char* id : {"a", "b", "c"})
        EXPECT_EQ(items->row(id).proxy, "heic") << id;
    EXPECT_FALSE(library->fullProcessing());
    EXPECT_TRUE(library->fullInFlight().isEmpty());
}

// Once every item has its previews, the photo proxies without a tile image get one, the rest nothing.
TEST_F(FullPreviewWorkerTest, ProxiesWithoutATileImageGetOneOnceEveryItemIsRendered)
{
    const QDir proxies(library->proxyDirectory());
    ASSERT_TRUE(proxies.mkpath(QStringLiteral(".")));
    for (const char* name : {"old.heic", "done.heic", "done.tile.jpg", "clip.mp4", "doc.preview.png", "doc.png"}) {
        QFile file(proxies.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    items->add("a", MediaKind::photo);   // its fake render writes a proxy alone
    start();
    waitUntilEnded();
    EXPECT_EQ(fakes.tileImages(), (QStringList{"a.heic", "old.heic"}));
}

// With "never" the run waits, asking again every 5 s, until the user asks for the previews now; it
// goes on within 0.25 s of that, and its end clears the request.
TEST_F(FullPreviewWorkerTest, WaitsWhileNotAllowedUntilTheUserAsks)
{
    defaults.set("fullPreviews", "never");
    items->add("a", MediaKind::photo);
    start();
    waitUntil([&] { return library->fullWaiting() && clock->sleepers() > 0; });
    for (int i = 0; i < 3; ++i) {
        clock->advance(5s);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(library->fullWaiting());
    EXPECT_TRUE(library->fullWorker());
    EXPECT_TRUE(fakes.calls().isEmpty());

    library->idle().setUserOverride(true);
    clock->advance(250ms);
    waitUntilEnded();
    EXPECT_EQ(items->row("a").proxy, "heic");
    EXPECT_FALSE(library->fullWaiting());
    EXPECT_FALSE(library->idle().userOverride());
}

// A run with nothing left to render ends at once, whatever the settings and the user's activity
// say, instead of waiting to render nothing.
TEST_F(FullPreviewWorkerTest, ARunWithNothingToRenderEndsWithoutWaiting)
{
    defaults.set("fullPreviews", "never");
    start();
    waitUntilEnded();
    EXPECT_FALSE(library->fullWaiting());
    EXPECT_FALSE(library->fullProcessing());
}

// Nothing to read from: the run ends at once instead of waiting for a drive.
TEST_F(FullPreviewWorkerTest, EndsWhenNoSourceCanBeRead)
{
    items->add("a", MediaKind::photo);
    fakes.available = false;
    start();
    waitUntilEnded();
    EXPECT_TRUE(fakes.calls().isEmpty());
    EXPECT_EQ(items->row("a").proxy, "");
    EXPECT_FALSE(library->fullWaiting());
}

// An index that takes neither results nor failures would hand out the same items forever: each is
// tried once, then the run ends and says why.
TEST_F(FullPreviewWorkerTest, AnIndexThatRecordsNothingEndsTheRun)
{
    items->add("a", MediaKind::photo);
    items->add("b", MediaKind::video);
    items->refuseItemWrites();
    start();
    waitUntilEnded();
    QStringList calls = fakes.calls();   // the two render side by side
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"a.file photo 2048", "b.file video"}));
    ASSERT_TRUE(library->lastError().has_value());
    EXPECT_TRUE(library->lastError()->startsWith("Larger previews stopped: ")) << library->lastError()->toStdString();
}

// Readings interrupted from outside (readers killed, a hung mount) hold back nothing: the 4 smallest
// items are interrupted, the other 6 are made in the same run, and the 4 are read again, one at a
// time, once those are done. Nothing is failed, no error is set and nothing is paused.
TEST_F(FullPreviewWorkerTest, InterruptedItemsAreReadAgainAloneAfterTheOthers)
{
    QStringList names;
    for (int i = 1; i <= 10; ++i)
        names.append(items->add(QString::number(i), MediaKind::photo, i).filename);
    fakes.interruptedOnce = names.first(4);
    start();
    waitUntilEnded();
    QStringList rendered;
    for (const QString& call : fakes.calls())
        rendered.append(call.section(u' ', 0, 0));
    ASSERT_EQ(rendered.size(), 14);
    EXPECT_EQ(QSet<QString>(rendered.begin(), rendered.begin() + 10), QSet<QString>(names.begin(), names.end()))
        << "an item was handed out twice before every other was tried";
    EXPECT_EQ(rendered.mid(10), names.first(4));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(items->row(QString::number(i)), (FullRow{"", "heic", "", {}})) << i;
    EXPECT_EQ(library->lastError(), std::nullopt);
    EXPECT_FALSE(library->fullPaused());
}

// A drive that leaves during a render and comes back within the run: its item waits for it, is
// offered again and rendered, and the run ends without an error.
TEST_F(FullPreviewWorkerTest, AnItemWhoseDriveCameBackRendersInTheSameRun)
{
    items->add("a", MediaKind::photo);
    fakes.unpluggedRenders = 1;
    start();
    waitUntilEnded();
    EXPECT_EQ(fakes.calls(), (QStringList{"a.file photo 2048", "a.file photo 2048"}));
    EXPECT_EQ(items->row("a"), (FullRow{"", "heic", "", {}}));
    EXPECT_EQ(library->lastError(), std::nullopt);
}

// Clearing previews waits on the stop: it ends only once the renders under way have ended.
TEST_F(FullPreviewWorkerTest, AStopEndsAfterTheRendersUnderWay)
{
    items->add("a", MediaKind::photo, 1);
    items->add("b", MediaKind::photo, 2);
    items->add("c", MediaKind::photo, 3);
    fakes.holdRenders();
    start();
    waitUntil([&] { return fakes.running() == 2; });

    bool stopped = false;
    Tasks::start([](Library& library, bool& stopped) -> QCoro::Task<> {
        co_await library.workers().stopFullWorker();
        stopped = true;
    }(*library, stopped));
    EXPECT_FALSE(library->fullWorker());
    EXPECT_FALSE(library->fullProcessing());
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped);

    fakes.letGo();
    waitUntil([&] { return stopped; });
    EXPECT_EQ(fakes.running(), 0);
    EXPECT_EQ(fakes.calls().size(), 2);   // the third item waits for the next run
    EXPECT_EQ(items->row("c").proxy, "");
}

// The grid's items and the inspected item take the previews the run records as they come,
// without a search: a grey tile gets its picture, and the inspector the larger one.
TEST_F(FullPreviewWorkerTest, TheShownItemsTakeTheRecordedPreviews)
{
    items->add("a", MediaKind::photo, 1);
    items->add("b", MediaKind::video, 2);
    items->add("c", MediaKind::document, 3);
    library->setItems({stored("a"), stored("b")});
    library->setSelection(stored("b"));
    library->setHeroItems({stored("c")});
    start();
    waitUntil([&] { return shownProxy(0) == "heic" && shownProxy(1) == "mp4"; });
    EXPECT_EQ(library->selection()->proxyExtension, "mp4");
    EXPECT_EQ(library->selection()->posterExtension, "jpg");
    // The location panel's pictures are read again as items come to have one: "c" stays among them.
    const auto hero = [&](const QString& id) -> std::optional<Item> {
        for (const Item& item : library->heroItems())
            if (item.id == id)
                return item;
        return std::nullopt;
    };
    waitUntil([&] { return hero("c") && hero("c")->proxyExtension == "png"; });
    EXPECT_EQ(hero("c")->previewExtension, "png");
    EXPECT_EQ(library->items().size(), 2);   // nothing else came into the grid
}

// Records noted together cost one refresh. A search under way may have read its rows before a
// record and put them in the grid after the refresh: they are read again once it has.
TEST_F(FullPreviewWorkerTest, RecordsAreShownOncePerBurstAndOutlastASearchUnderWay)
{
    items->add("a", MediaKind::photo);
    items->add("b", MediaKind::photo);
    const QList<Item> before{stored("a"), stored("b")};
    library->setItems(before);
    int refreshes = 0;
    QObject::connect(library.get(), &Library::changed, library.get(), [&](Library::Prop property) {
        refreshes += property == Library::Prop::items;
    });
    const auto record = [&](const QString& id, const QString& proxy) {
        waitFor(library->index().run([=](Index& index) { index.setProxy(id, proxy, {}); }));
    };
    const std::shared_ptr<RecordedPictures::Inbox> inbox = library->workers().recordedPictures().inbox();
    record("a", "heic");
    record("b", "heic");
    std::thread([&] {
        inbox->note({"a"});
        inbox->note({"b"});
    }).join();
    waitUntil([&] { return shownProxy(0) == "heic" && shownProxy(1) == "heic"; });
    EXPECT_EQ(refreshes, 1);

    const qint64 search = ++library->searchGeneration;
    record("a", "none");
    inbox->note({"a"});
    waitUntil([&] { return shownProxy(0) == "none"; });
    library->setItems(before);   // the search's rows, read before the record
    library->workers().recordedPictures().gridApplied(search);
    waitUntil([&] { return shownProxy(0) == "none"; });
}

} // namespace
