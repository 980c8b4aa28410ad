/*
 * Tests the views of a memory card's files. It covers tile cells and the grid overlay, device
 * panel facts and texts, capture date reads, the queue of preview reads, and the CardGrid widget
 * over an OfflineLibrary. The shared CardFile constants lie under /media/u/CARD/DCIM with sizes in
 * bytes. CaptureDates and CardPreviews are given their reading functions, and CaptureDates also an
 * executor, so the tests hold jobs and promises and release them in the order they choose.
 * CardGridTest wires a CardGrid to actions that record clicks, and to a coroutine preview reader
 * that counts its reads.
 */
#include "Pellmar/views/device/CaptureDates.h"
#include "Pellmar/views/device/CardCells.h"
#include "Pellmar/views/device/CardGrid.h"
#include "Pellmar/views/device/CardPreviews.h"
#include "Pellmar/views/device/DevicePanelRules.h"
#include "Pellmar/views/grid/ItemGridModel.h"
#include "Pellmar/views/kit/Formatters.h"
#include "tests/library/OfflineLibrary.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMouseEvent>
#include <QPromise>
#include <QTest>

#include <map>

#include <gtest/gtest.h>

using namespace cards;

namespace {

// The defaults are 2,000,000 bytes and a modification time of 1.7e9 seconds; the sizes show as
// decimal units.
CardFile file(const char* name, MediaKind kind, qint64 size = 2'000'000, double modified = 1'700'000'000)
{
    return {QStringLiteral("/media/u/CARD/DCIM/") + QLatin1String(name), size, modified, kind};
}

const CardFile photoA = file("A.JPG", MediaKind::photo);
const CardFile photoB = file("B.JPG", MediaKind::photo);
// Video 30 MB, audio 1 MB, document 3 KB.
const CardFile video = file("C.MOV", MediaKind::video, 30'000'000);
const CardFile audio = file("D.WAV", MediaKind::audio, 1'000'000);
const CardFile document = file("E.PDF", MediaKind::document, 3'000);

} // namespace

// Each kind has a symbol: photo, film for video, waveform for audio, and photo again for a
// document. A preview path replaces the symbol, and the caption stays the kind and size.
TEST(CardCellsTest, TilesShowTheKindUntilAPreviewArrives)
{
    const struct {
        CardFile file;
        std::optional<QString> preview;
        std::optional<QString> symbol;
        const char* caption;
    } cases[] = {
        {photoA, std::nullopt, QStringLiteral("photo"), "Photo, 2 MB"},
        {photoA, QStringLiteral("/tmp/p.jpg"), std::nullopt, "Photo, 2 MB"},
        {video, std::nullopt, QStringLiteral("film"), "Video, 30 MB"},
        {audio, std::nullopt, QStringLiteral("waveform"), "Audio, 1 MB"},
        {document, std::nullopt, QStringLiteral("photo"), "Document, 3 KB"},
    };
    for (const auto& c : cases) {
        const grid::Cell cell = cardCell(c.file, true, c.preview);
        EXPECT_EQ(cell.id, c.file.url);
        EXPECT_EQ(cell.picturePath, c.preview);
        EXPECT_EQ(cell.placeholderSymbol, c.symbol) << c.caption;
        EXPECT_EQ(cell.caption, QString::fromUtf8(c.caption));
        EXPECT_TRUE(cell.selected);
    }
    // The name is the url's last path component.
    EXPECT_EQ(cardCell(photoA, false, {}).name, QStringLiteral("A.JPG"));
}

// A missing listing means not listed yet. An empty listing with an empty query means the card has
// nothing. Any typed text, even blanks, turns an empty result into "No matches".
TEST(CardCellsTest, OverlayByListingAndSearchText)
{
    using Kind = Overlay::Kind;
    const struct {
        std::optional<QList<CardFile>> visible;
        const char* query;
        Kind kind;
        const char* title;
    } cases[] = {
        {std::nullopt, "", Kind::looking, "Looking for photos and videos"},
        {QList<CardFile>{}, "", Kind::nothingOnCard, "Nothing on CARD"},
        {QList<CardFile>{}, "  ", Kind::noMatches, "No matches"},   // blanks filter nothing, yet count as typed
        {QList<CardFile>{photoA}, "x", Kind::none, ""},
    };
    for (const auto& c : cases) {
        const Overlay overlay = cards::overlay(c.visible, QString::fromUtf8(c.query), QStringLiteral("CARD"));
        EXPECT_EQ(overlay.kind, c.kind) << c.title;
        EXPECT_EQ(overlay.title, QString::fromUtf8(c.title));
    }
    EXPECT_EQ(cards::overlay(QList<CardFile>{}, {}, QStringLiteral("CARD")).description,
              QStringLiteral("Import appears here when the card has photos or videos."));
}

TEST(DevicePanelRulesTest, DeviceFactsByListing)
{
    // A missing listing gives default facts.
    EXPECT_EQ(deviceFacts(std::nullopt), DeviceFacts{});
    // Audio gets a row only when some is present. The size sums every file: 2 MB + 30 MB + 3 KB
    // shows as 32 MB. The last field is false for the empty listing and true for both non-empty
    // ones.
    EXPECT_EQ(deviceFacts(QList<CardFile>{}),
              (DeviceFacts{true, {{"Photos", "0"}, {"Videos", "0"}, {"Size", "Zero KB"}}, false}));
    EXPECT_EQ(deviceFacts(QList<CardFile>{photoA, video, document}),
              (DeviceFacts{true, {{"Photos", "1"}, {"Videos", "1"}, {"Size", "32 MB"}}, true}));
    EXPECT_EQ(deviceFacts(QList<CardFile>{photoA, audio}),
              (DeviceFacts{true, {{"Photos", "1"}, {"Videos", "0"}, {"Audio", "1"}, {"Size", "3 MB"}}, true}));
    // 64e9 bytes less the 62.8e9 in the last field leaves 1.2 GB shown as used.
    EXPECT_EQ(usageText(Device{QStringLiteral("/m"), QStringLiteral("C"), 64'000'000'000, 62'800'000'000}),
              QStringLiteral("1.2 GB used of 64 GB"));
}

// Files the listing left out stay on the card: the panel says how many and why, whatever it lists.
TEST(DevicePanelRulesTest, FilesLeftOnTheCardAreCountedWithTheirReason)
{
    // The left-out text does not depend on the listing: an empty one still reports the file with
    // the unreadable name.
    EXPECT_EQ(deviceFacts(QList<CardFile>{}, {.unreadableNames = 1}, QStringLiteral("Card A")).leftOut,
              QStringLiteral("1 file stays on Card A that Quorvin cannot import: its name is not valid UTF-8. Copy it off "
                             "before you erase the card."));
    EXPECT_EQ(deviceFacts(QList<CardFile>{photoA}, {}, QStringLiteral("Card A")).leftOut, QString());
    const struct {
        CardLeftOut leftOut;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{.unreadableNames = 1200},
         "1,200 files stay on Card A that Quorvin cannot import: their names are not valid UTF-8. Copy them off before "
         "you erase the card."},
        {{.hiddenNames = 1},
         "1 file stays on Card A that Quorvin cannot import: it is hidden (its name begins with \".\"). Copy it off "
         "before you erase the card."},
        {{.hiddenNames = 2},
         "2 files stay on Card A that Quorvin cannot import: they are hidden (their names begin with \".\"). Copy them "
         "off before you erase the card."},
        {{.unreadableNames = 1, .hiddenNames = 1},
         "2 files stay on Card A that Quorvin cannot import: 1 with a name that is not valid UTF-8, 1 hidden (a name "
         "that begins with \".\"). Copy them off before you erase the card."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leftOnCardText(c.leftOut, QStringLiteral("Card A")), QLatin1String(c.text));
}

TEST(DevicePanelRulesTest, GroupSummaryCountsTickedFilesOnTheCard)
{
    const QList<CardFile> listing{photoA, photoB, video, audio, document};
    // "/gone.JPG" is not in the listing and is ignored, leaving 3 ticked files. The line names
    // photos and videos without singulars, while the audio counts toward the heading and the size:
    // 2 + 30 + 1 = 33 MB.
    const GroupSummary summary = groupSummary(listing, {photoA.url, video.url, audio.url, QStringLiteral("/gone.JPG")},
                                              QStringLiteral("Card A"));
    EXPECT_EQ(summary.heading, QStringLiteral("3 files selected"));
    EXPECT_EQ(summary.line, QStringLiteral("On Card A, 1 photos, 1 videos, 33 MB"));
}

TEST(DevicePanelRulesTest, CardFileFactsFallBackToTheModificationDate)
{
    // With no capture date read, the modification time stands in for it.
    EXPECT_EQ(cardFileFacts(video, std::nullopt),
              (QList<Fact>{{"Kind", "Video"}, {"Size", "30 MB"}, {"Captured", longDateTimeText(video.modified)}}));
    EXPECT_EQ(cardFileFacts(photoA, 1'600'000'000).last().value, longDateTimeText(1'600'000'000));
}

TEST(CaptureDatesTest, ALateReadOfTheFileBeforeNeverLandsOnTheNext)
{
    QList<std::function<void()>> jobs;   // a manual executor: jobs run when the test says
    QStringList read;
    // Reads go through the given executor, so they run only when the test calls a job. Their
    // results arrive through the event loop.
    CaptureDates dates([&](const CardFile& f) {
        read.append(f.url);
        return f.url == photoA.url ? std::optional(1.0e9) : std::optional(2.0e9);
    }, [&](std::function<void()> job) { jobs.append(std::move(job)); });

    dates.show(photoA);
    dates.show(photoB);
    ASSERT_EQ(jobs.size(), 2);
    // B's date shows once B's read ends.
    jobs[1]();   // B first
    QCoreApplication::processEvents();
    EXPECT_EQ(dates.captured(), 2.0e9);
    // A's read ends last but is dropped, because B was shown after A.
    jobs[0]();   // A's read ends late
    QCoreApplication::processEvents();
    EXPECT_EQ(dates.captured(), 2.0e9);

    // Another file forgets the date at once; audio is never read.
    dates.show(audio);
    EXPECT_EQ(dates.captured(), std::nullopt);
    EXPECT_EQ(jobs.size(), 2);
    EXPECT_EQ(read, (QStringList{photoB.url, photoA.url}));
}

namespace {

// Turns a QFuture into the QCoro task the preview reader must return.
QCoro::Task<std::optional<QString>> resultOf(QFuture<std::optional<QString>> future)
{
    co_return co_await future;
}

} // namespace

// A card reader slows down under many reads at once: two run at a time, the tiles on screen are
// served first, and a tile that left the screen before its read began is not read.
TEST(CardPreviewsTest, TwoReadsAtATimeForTheTilesOnScreen)
{
    // One promise per url, answered when the test says. Reading the map at an unknown url creates
    // a fresh promise.
    std::map<QString, QPromise<std::optional<QString>>> reads;   // by url, answered when the test says
    QStringList started;
    CardPreviews previews([&](CardFile f) {
        started.append(f.url.section(u'/', -1));
        QPromise<std::optional<QString>>& read = reads[f.url];
        read.start();
        return resultOf(read.future());
    });
    // The coroutine resumes through the event loop, so answer waits until previews reports the
    // file as known.
    const auto answer = [&](const CardFile& f, std::optional<QString> preview) {
        reads[f.url].addResult(preview);
        reads[f.url].finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return previews.isKnown(f); }, 5000));
    };
    const CardFile photoC = file("C.JPG", MediaKind::photo);
    const CardFile photoD = file("D.JPG", MediaKind::photo);

    // Of the four tiles, two reads start and two wait.
    previews.want({photoA, photoB, photoC, photoD});
    EXPECT_EQ(started, (QStringList{"A.JPG", "B.JPG"}));
    EXPECT_EQ(previews.waiting(), 2);
    // want replaces the wanted tiles: C, not yet started, is dropped from the queue.
    previews.want({photoD});   // scrolled: C left the screen before its turn
    EXPECT_EQ(previews.waiting(), 1);

    // A's finished read frees a slot, so D, still wanted, starts.
    answer(photoA, QStringLiteral("/cache/A.jpg"));
    EXPECT_EQ(started, (QStringList{"A.JPG", "B.JPG", "D.JPG"}));
    // A read that gave nothing still counts as known, so B is not read again.
    answer(photoB, std::nullopt);   // no preview could be made: known all the same
    answer(photoD, QStringLiteral("/cache/D.jpg"));
    EXPECT_EQ(previews.preview(photoA), QStringLiteral("/cache/A.jpg"));
    EXPECT_EQ(previews.preview(photoB), std::nullopt);

    // Tiles that come back are not read again.
    previews.want({photoA, photoB, photoD});
    // Files already known are not read again, and nothing is in flight.
    EXPECT_EQ(started, (QStringList{"A.JPG", "B.JPG", "D.JPG"}));
    EXPECT_EQ(previews.reading(), 0);

    // Another card's A.JPG at the same path is another file; a failure is tried again once forgotten.
    CardFile otherA = photoA;
    otherA.size += 1;
    otherA.modified += 60;
    EXPECT_EQ(previews.preview(otherA), std::nullopt);
    // Forgetting failures lets B be read again. The old promises are erased so the new reads get
    // fresh ones.
    previews.forgetFailures();
    reads.erase(photoA.url);
    reads.erase(photoB.url);
    previews.want({otherA, photoB});
    EXPECT_EQ(started, (QStringList{"A.JPG", "B.JPG", "D.JPG", "A.JPG", "B.JPG"}));
    answer(otherA, QStringLiteral("/cache/A2.jpg"));
    answer(photoB, QStringLiteral("/cache/B.jpg"));
    EXPECT_EQ(previews.preview(otherA), QStringLiteral("/cache/A2.jpg"));
    // Both A.JPG files keep their own previews side by side.
    EXPECT_EQ(previews.preview(photoA), QStringLiteral("/cache/A.jpg"));
}

namespace {

class CardGridTest : public ::testing::Test {
protected:
    CardGridTest()
    {
        CardGridActions actions;
        actions.visibleFiles = [this](const QString&) { return visible; };
        // Each click is recorded as the file name with its keys, for example "B.JPG+cmd" for
        // Control.
        actions.click = [this](const CardFile& f, const QList<CardFile>&, bool command, bool shift) {
            clicks.append(f.url.section(u'/', -1) + (command ? QStringLiteral("+cmd") : QString()) +
                          (shift ? QStringLiteral("+shift") : QString()));
        };
        actions.clearSelection = [this] { clicks.append(QStringLiteral("background")); };
        actions.preview = [this](CardFile f) { return preview(std::move(f)); };
        // The grid is parented to the window and is destroyed with it.
        grid = new CardGrid(library, actions, library.pools(), &window);
        window.resize(800, 600);
        grid->resize(800, 600);
        window.show();
        QCoreApplication::processEvents();   // the grid's first fill, before a card is shown
    }

    // The visible files are set first. A new query string each time makes the library refresh, so
    // the grid asks visibleFiles again.
    void show(std::optional<QList<CardFile>> files)
    {
        visible = std::move(files);
        grid->setDevice(device);
        library.setQuery(QStringLiteral("refresh %1").arg(++refreshes));
        QCoreApplication::processEvents();
    }
    // Counts every read. Files in unreadable give nothing; the others give a cache path named
    // after the file.
    QCoro::Task<std::optional<QString>> preview(CardFile f)
    {
        ++reads;
        if (unreadable.contains(f.url))
            co_return std::nullopt;
        co_return QStringLiteral("/cache/") + f.url.section(u'/', -1);
    }
    // A point inside the given row's tile, 20 pixels above the centre of its rectangle.
    QPoint tileCentre(int row) const { return grid->visualRect(grid->rows().index(row)).center() - QPoint(0, 20); }

    OfflineLibrary offline;
    Library& library = *offline.library;
    Device device{QStringLiteral("/media/u/CARD"), QStringLiteral("CARD"), 0, 0};
    std::optional<QList<CardFile>> visible;
    QStringList clicks;
    QSet<QString> unreadable;   // files whose preview read gives nothing
    int reads = 0;
    int refreshes = 0;
    QWidget window;
    CardGrid* grid = nullptr;
};

} // namespace

TEST_F(CardGridTest, ClicksGoToTheLibraryWithTheirKeys)
{
    show(QList<CardFile>{photoA, photoB, video});
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->rows().cells().size() == 3; }, 5000));
    QWidget* surface = grid->viewport();
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, tileCentre(0));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ControlModifier, tileCentre(1));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, tileCentre(2));
    // The bottom-right corner holds no tile, so the click clears the selection.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(790, 590));
    // A double click is two single clicks, with nothing opened: the window system reports the
    // second press as a double click.
    const QPoint onB = tileCentre(1);
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, onB);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, onB);
    // The press is sent by hand as a double click, the way a window system reports it. Only the
    // two single clicks on B are expected.
    QMouseEvent second(QEvent::MouseButtonDblClick, onB, surface->mapToGlobal(onB), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &second);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, onB);
    EXPECT_EQ(clicks, (QStringList{"A.JPG", "B.JPG+cmd", "C.MOV+shift", "background", "B.JPG", "B.JPG"}))
        << clicks.join(u',').toStdString();
}

TEST_F(CardGridTest, PreviewsAreAskedOnceForPhotosAndKeptAcrossNewOrders)
{
    show(QList<CardFile>{photoA, photoB, video});
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->previews().isKnown(photoA) && grid->previews().isKnown(photoB); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->rows().cells().value(1).picturePath.has_value(); }, 5000));
    // Only the two photos are read; the video is never asked for a preview.
    EXPECT_EQ(reads, 2);   // the video keeps its symbol and is never read
    EXPECT_EQ(grid->rows().cells().value(2).placeholderSymbol, QStringLiteral("film"));

    // Filtered, then re-sorted: the tiles keep their previews and nothing is read again.
    show(QList<CardFile>{photoB});
    EXPECT_EQ(grid->rows().cells().value(0).picturePath, QStringLiteral("/cache/B.JPG"));
    show(QList<CardFile>{video, photoB, photoA});
    EXPECT_EQ(grid->rows().cells().value(2).picturePath, QStringLiteral("/cache/A.JPG"));
    EXPECT_EQ(reads, 2);

    // Not listed yet, then an empty card.
    show(std::nullopt);
    EXPECT_EQ(grid->overlay().kind, Overlay::Kind::looking);
    EXPECT_TRUE(grid->rows().cells().isEmpty());
}

// A photo without an embedded preview is read from the card once per listing: a click, a search or
// a new order shows the same files and reads nothing; a new listing of the card reads it again.
TEST_F(CardGridTest, AFailedPreviewIsReadAgainOnlyForANewListing)
{
    // B's read gives nothing.
    unreadable = {photoB.url};
    show(QList<CardFile>{photoA, photoB});
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->previews().isKnown(photoA) && grid->previews().isKnown(photoB); }, 5000));
    ASSERT_EQ(reads, 2);
    EXPECT_EQ(grid->rows().cells().value(1).picturePath, std::nullopt);

    // Ticking B, changing the search and changing the sort show the same listing, so no read is
    // made.
    library.setSelectedCards({photoB.url});   // a click ticks it
    QCoreApplication::processEvents();
    show(QList<CardFile>{photoB, photoA});    // a key in the search field, a new order
    library.setSort(SortField::name);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(grid->previews().isKnown(photoB));

    unreadable.clear();
    // A new listing for the device forgets B's failure. Only B is read again, making 3 reads,
    // because A already has its preview.
    library.setDeviceFiles({{device.url, {photoA, photoB}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->previews().preview(photoB).has_value(); }, 5000));
    EXPECT_EQ(reads, 3);   // only the file that gave nothing
}
