/*
 * Checks the pure functions that turn an ActivityInputs snapshot into the activity strip's blocks
 * and texts. They cover import sentences and buttons, import progress, the scaling of 64-bit
 * counts into a progress bar's int range, which single activity wins, indexing and preview counts
 * and titles, and the note on unwatched folders. The helpers build Source, Device and ImportResult
 * values. previewsLeft gives a state with only previews left on an online source, which tests then
 * change field by field. activityBlocks returns the main activity as a variant, std::monostate
 * when nothing shows, beside separate importResult, importProgress and watchNote members.
 */
#include "Pellmar/views/strip/ActivityBlocks.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Source source(const QString& id, const QString& name)
{
    Source s;
    s.id = id;
    s.name = name;
    return s;
}

// The default url matches the device every result() carries, so a device list built from card()
// lets the result row offer Eject.
Device card(const QString& url = QStringLiteral("/media/me/CARD"))
{
    Device device;
    device.url = url;
    device.name = QStringLiteral("CARD");
    return device;
}

// Every result names card() as its device, so the sentences say "from CARD" or "on CARD".
ImportResult result(qint64 count, std::optional<QString> folder, std::optional<QString> album, qint64 deleted,
                    bool cancelled, qint64 kept = 0)
{
    ImportResult r;
    r.count = count;
    r.folder = std::move(folder);
    r.album = std::move(album);
    r.deleted = deleted;
    r.device = card();
    r.cancelled = cancelled;
    r.kept = kept;
    return r;
}

ImportResult leavingOnCard(ImportResult r, CardLeftOut leftOut)
{
    r.leftOnCard = leftOut;
    return r;
}

// Larger previews left on an online source, no other work.
ActivityInputs previewsLeft()
{
    ActivityInputs in;
    in.sources = {source("S", "Photos")};
    in.online = {"S"};
    // 40 of 100 previews done.
    in.fullStatus = {40, 100};
    return in;
}

} // namespace

// Only the folder's last component is named, and a trailing slash is ignored: "/home/me/Trip/"
// gives Trip. With neither folder nor album, the sentence ends in "to " with nothing after it.
// Counts are grouped, as in 2,500, and files that could not be deleted and files left on the card
// are appended.
TEST(ActivityBlocks, ImportResultSentences)
{
    const struct {
        ImportResult result;
        const char* sentence;
    } cases[] = {
        {result(1, "/home/me/Trip", std::nullopt, 0, false), "Imported 1 file to Trip"},
        {result(12, std::nullopt, "Trip", 3, false), "Imported 12 files to Trip in Photo Library, deleted 3 from CARD"},
        {result(5, "/home/me/Trip/", std::nullopt, 0, true), "Import stopped. Copied 5 files to Trip"},
        {result(2500, std::nullopt, std::nullopt, 0, false), "Imported 2,500 files to "},
        {result(202, "/home/me/Trip", std::nullopt, 198, false, 4),
         "Imported 202 files to Trip, deleted 198 from CARD, kept 4 on CARD that changed during the import or could not "
         "be deleted"},
        {leavingOnCard(result(4, "/home/me/Trip", std::nullopt, 4, false), {.unreadableNames = 2}),
         "Imported 4 files to Trip, deleted 4 from CARD. 2 files stay on CARD that Quorvin cannot import: their names are "
         "not valid UTF-8. Copy them off before you erase the card."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importResultSentence(c.result), QLatin1String(c.sentence));
}

TEST(ActivityBlocks, ImportResultButtonsFollowTheDestinationAndTheMountedCard)
{
    ActivityInputs in;
    in.importResult = result(3, std::nullopt, std::nullopt, 0, false);
    // The device url has a trailing slash the result's device lacks, yet Eject still shows: the
    // two are matched regardless of that slash.
    in.devices = {card("/media/me/CARD/")};
    ImportResultRow row = *activityBlocks(in).importResult;
    // No folder gives the Photo Library destination, even without an album.
    EXPECT_TRUE(row.intoPhotoLibrary);
    EXPECT_EQ(row.ejectLabel, "Eject CARD");

    in.importResult->folder = QStringLiteral("/home/me/Trip");
    // A different mount means the card is gone, so no Eject label.
    in.devices = {card("/media/me/OTHER")};
    row = *activityBlocks(in).importResult;
    EXPECT_FALSE(row.intoPhotoLibrary);
    EXPECT_EQ(row.folder, "/home/me/Trip");
    EXPECT_FALSE(row.ejectLabel);

    // A running import shows its progress instead of the last result.
    in.importJob = ImportJob{};
    // An import job suppresses the result row while it runs.
    EXPECT_TRUE(activityBlocks(in).importProgress);
    EXPECT_FALSE(activityBlocks(in).importResult);
}

TEST(ActivityBlocks, ImportProgressBeforeAnyByteAndAtSpeed)
{
    ActivityInputs in;
    ImportJob job;
    job.device = QStringLiteral("CARD");
    job.destination = QStringLiteral("Trip");
    job.total = 12;
    job.started = 1000;
    // Elapsed time is 0.2 s, counted as 1 s. With no bytes known, the rate is "Zero KB/s" and the
    // bar is {0, 1}, as progressValue gives for an empty total.
    in.now = 1000.2;   // less than a second: counted as one
    in.importJob = job;
    ImportProgressBlock block = *activityBlocks(in).importProgress;
    EXPECT_EQ(block.title, "Importing from CARD to Trip");
    EXPECT_EQ(block.counts, "0 of 12");
    EXPECT_EQ(block.progress, (ProgressValue{0, 1}));
    EXPECT_EQ(block.transfer, "Zero KB of Zero KB, Zero KB/s");

    in.importJob->done = 3;
    in.importJob->bytesDone = 6'000'000;
    in.importJob->bytesTotal = 24'000'000;
    // 6,000,000 bytes in 1004 - 1000 = 4 seconds gives 1.5 MB/s, in decimal units.
    in.now = 1004;
    block = *activityBlocks(in).importProgress;
    EXPECT_EQ(block.transfer, "6 MB of 24 MB, 1.5 MB/s");
}

// Values are clamped into 0 to total, and a zero total gives {0, 1} so the bar is never
// empty-ranged. Totals above int range are scaled to largest: half of 8e12 lands on 2147483647 / 2
// = 1073741823.5, rounded to 1073741824.
TEST(ActivityBlocks, ProgressScalesByteCountsIntoTheBarsRange)
{
    constexpr int largest = std::numeric_limits<int>::max();
    const struct {
        qint64 value, total;
        ProgressValue bar;
    } cases[] = {
        {0, 0, {0, 1}},
        {5, 10, {5, 10}},
        {-3, 10, {0, 10}},
        {12, 10, {10, 10}},
        {4'000'000'000'000, 8'000'000'000'000, {largest / 2 + 1, largest}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressValue(c.value, c.total), c.bar) << c.value << " of " << c.total;
}

// The order is: index upgrade, then scan, then indexing while processing, then the waiting row,
// then previews, then nothing.
TEST(ActivityBlocks, TheFirstActivityThatAppliesIsShown)
{
    ActivityInputs in = previewsLeft();
    in.fullProcessing = true;
    in.processing = true;
    // Indexing counts ready plus empty as done (5 + 1 = 6) and every state as total (2 + 1 + 5 + 1
    // + 1 = 10). Waiting counts found plus identified (2 + 1 = 3).
    in.status = {.found = 2, .identified = 1, .ready = 5, .failed = 1, .empty = 1};
    in.scanning = QStringLiteral("Photos");
    in.scanFound = 12345;
    // An upgrade of the index comes before everything else, with its steps.
    in.upgrade = IndexUpgrade{3, 17};
    const auto upgrade = std::get<UpgradeBlock>(activityBlocks(in).activity);
    EXPECT_EQ(upgrade.title, "Updating the index…");
    EXPECT_EQ(upgrade.counts, "3 of 17");
    EXPECT_EQ(upgrade.progress, (ProgressValue{3, 17}));

    in.upgrade.reset();
    // A scan hides the rest, even with both workers running.
    const auto scan = std::get<ScanBlock>(activityBlocks(in).activity);
    EXPECT_EQ(scan.title, "Finding files on Photos");
    EXPECT_EQ(scan.found, "12,345 files found");

    in.scanning.reset();
    const auto indexing = std::get<IndexingBlock>(activityBlocks(in).activity);
    // The title keeps the trailing space when the list of names is empty.
    EXPECT_EQ(indexing.title, "Indexing ");   // no source has unfinished progress
    EXPECT_EQ(indexing.counts, "6 of 10, 1 could not be read");
    EXPECT_EQ(indexing.progress, (ProgressValue{6, 10}));
    EXPECT_EQ(indexing.workingOn, "");

    in.processing = false;
    // Files pending while the quick-index worker is stopped: only the waiting row.
    EXPECT_EQ(std::get<WaitingRow>(activityBlocks(in).activity).text, "3 files waiting to be indexed");

    in.status = {};
    // With nothing left to index, the preview block shows, because the preview worker is running.
    EXPECT_TRUE(std::holds_alternative<PreviewBlock>(activityBlocks(in).activity));

    // Previews left after a run that ended by itself (its interrupted items wait for the next
    // one): nothing, for nobody paused them; paused by the user, the paused block.
    in.fullProcessing = false;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(activityBlocks(in).activity));
    in.fullPaused = true;
    EXPECT_EQ(std::get<PreviewBlock>(activityBlocks(in).activity).title, "Previews paused");

    // Previews left but no source online and no preview worker: nothing.
    in.online.clear();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(activityBlocks(in).activity));
}

// B's 3 of 3 is finished, so only A and C are named, in the sources' order rather than
// sourceProgress's. Done is 300 of 300 + 1200. The 1200 left at rate 10 take 120 s, "about 2 min".
TEST(ActivityBlocks, IndexingNamesTheUnfinishedSourcesAndTheTimeLeft)
{
    ActivityInputs in;
    in.processing = true;
    in.sources = {source("A", "Archive"), source("B", "Backup"), source("C", "Camera")};
    in.sourceProgress = {{"C", {1, 4}}, {"A", {2, 9}}, {"B", {3, 3}}};
    in.status = {.found = 1200, .ready = 300};
    in.rate = 10;
    in.inFlight = {"a.jpg", "b.mov"};
    const auto block = std::get<IndexingBlock>(activityBlocks(in).activity);
    EXPECT_EQ(block.title, "Indexing Archive, Camera");
    EXPECT_EQ(block.counts, "300 of 1,500, about 2 min left");
    EXPECT_EQ(block.workingOn, "Working on a.jpg, b.mov");
}

// Processing without waiting means building, whatever the other flags say. Waiting with
// previewsNever means off in Settings. "Save battery" needs both onBattery and notOnBattery;
// otherwise hot gives "warm", and failing all of these, "step away". The 60 left at rate 0.5 take
// 120 s.
TEST(ActivityBlocks, PreviewTitleGivesTheFirstReason)
{
    const struct {
        bool processing, waiting, never, battery, notOnBattery, hot;
        const char* title;
        bool working;
    } cases[] = {
        {true, false, true, true, true, true, "Building previews", true},
        {false, false, false, false, false, false, "Previews paused", false},
        {true, true, true, true, true, true, "Previews are off in Settings", false},
        {true, true, false, true, true, true, "Previews paused to save battery", false},
        {true, true, false, true, false, true, "Previews paused while the computer is warm", false},
        {true, true, false, false, false, false, "Previews will continue when you step away", false},
    };
    for (const auto& c : cases) {
        ActivityInputs in = previewsLeft();
        in.fullProcessing = c.processing;
        in.fullPaused = !c.processing;
        in.fullWaiting = c.waiting;
        in.previewsNever = c.never;
        in.onBattery = c.battery;
        in.notOnBattery = c.notOnBattery;
        in.isHot = c.hot;
        in.fullRate = 0.5;
        const auto block = std::get<PreviewBlock>(activityBlocks(in).activity);
        EXPECT_EQ(block.title, QLatin1String(c.title));
        EXPECT_EQ(block.working, c.working) << c.title;
        // The time left only while working.
        EXPECT_EQ(block.counts, c.working ? "40 of 100, about 2 min left" : "40 of 100") << c.title;
    }
}

// One rule for every strip: "done of total", the total counting all the work, its failures
// included, and done only the work that succeeded; the failures follow in the strip's words.
TEST(ActivityBlocks, EveryStripCountsItsFailuresInItsTotalAndSaysThemApart)
{
    // Failures go between the counts and the time left. Without failures only "done of total"
    // remains, and 0 of 0 is still written out.
    const struct {
        qint64 done, total, failed;
        std::optional<QString> timeLeft;
        QString text;
    } texts[] = {
        {452, 670, 86, std::nullopt, "452 of 670, 86 could not be read"},
        {1'904, 2'000, 86, "about 3 min left", "1,904 of 2,000, 86 could not be read, about 3 min left"},
        {12'345, 67'890, 0, std::nullopt, "12,345 of 67,890"},
        {0, 0, 0, std::nullopt, "0 of 0"},
        {0, 4, 4, std::nullopt, "0 of 4, 4 could not be read"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(stripCountsText(c.done, c.total, c.failed, u"could not be read", c.timeLeft), c.text);

    // The same work in each strip: 42 done, 60 failed, 358 left.
    const struct {
        const char* strip;
        ActivityInputs in;
        QString counts;
    } strips[] = {
        {"indexing", {.processing = true, .status = {.found = 358, .ready = 40, .failed = 60, .empty = 2}},
         "42 of 460, 60 could not be read"},
        {"previews", {.fullProcessing = true, .fullStatus = {.done = 42, .total = 400, .failed = 60}},
         "42 of 460, 60 could not be previewed"},
        {"import", {.importJob = ImportJob{.device = "CARD", .destination = "Trip", .done = 42, .total = 460, .failed = 60}},
         "42 of 460, 60 could not be copied"},
    };
    for (const auto& c : strips) {
        const ActivityBlocks blocks = activityBlocks(c.in);
        // Indexing and previews are the variant's alternatives. The import has no alternative and
        // is checked through importProgress.
        if (const auto* indexing = std::get_if<IndexingBlock>(&blocks.activity)) {
            EXPECT_EQ(indexing->counts, c.counts) << c.strip;
            EXPECT_EQ(indexing->progress, (ProgressValue{42, 460})) << c.strip;
        } else if (const auto* previews = std::get_if<PreviewBlock>(&blocks.activity)) {
            EXPECT_EQ(previews->counts, c.counts) << c.strip;
            EXPECT_EQ(previews->progress, (ProgressValue{42, 460})) << c.strip;
        } else {
            ASSERT_TRUE(blocks.importProgress) << c.strip;
            EXPECT_EQ(blocks.importProgress->counts, c.counts) << c.strip;
        }
    }
}

// The counts show 120 of 100 as given while the bar is clamped to 100 of 100. With nothing left,
// no time is shown despite a rate of 5.
TEST(ActivityBlocks, MorePreviewsDoneThanCountedLeavesNoTimeLeft)
{
    ActivityInputs in = previewsLeft();
    in.fullProcessing = true;
    in.fullRate = 5;
    in.fullStatus = {120, 100};
    const auto block = std::get<PreviewBlock>(activityBlocks(in).activity);
    EXPECT_EQ(block.counts, "120 of 100");
    EXPECT_EQ(block.progress, (ProgressValue{100, 100}));
}

// Sources are named in the order of in.sources, and ids of no known source are dropped. With none
// left, there is no note.
TEST(ActivityBlocks, TheWatchNoteNamesTheSourcesWithUnwatchedFolders)
{
    const struct {
        const char* situation;
        QSet<QString> unwatched;
        std::optional<QString> note;
    } cases[] = {
        {"every folder watched", {}, std::nullopt},
        {"one source", {"H"},
         "Some folders of Home are not watched: the system allows no more folder watches. Changes in them show "
         "after the next scan."},
        {"sources in sidebar order", {"D", "H"},
         "Some folders of Home, Backup Disk are not watched: the system allows no more folder watches. Changes "
         "in them show after the next scan."},
        {"a source that is gone", {"X"}, std::nullopt},
    };
    for (const auto& c : cases) {
        ActivityInputs in;
        in.sources = {source("H", "Home"), source("D", "Backup Disk")};
        in.unwatchedSources = c.unwatched;
        // The note stands beside whatever else runs.
        in.scanning = QStringLiteral("Home");
        const ActivityBlocks blocks = activityBlocks(in);
        EXPECT_EQ(blocks.watchNote, c.note) << c.situation;
        EXPECT_TRUE(std::holds_alternative<ScanBlock>(blocks.activity)) << c.situation;
    }
}
