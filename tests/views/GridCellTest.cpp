/*
 * Checks the pure functions behind a grid cell and the formatters they use, each through a table
 * of inputs and expected results. makeCell turns an item, its CellInputs and a third argument,
 * always empty here, into a Cell whose badges, tile content, picture path, symbol and version the
 * grid draws; cellCaption and emptyState give a tile's caption and the message for an empty grid.
 * The helpers make items with a fixed id and name, and locations that differ only in being local
 * and in size.
 */
#include "Pellmar/views/grid/GridCell.h"
#include "Pellmar/views/grid/GridEmptyState.h"
#include "Pellmar/views/kit/Formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using grid::Cell;
using grid::CellInputs;
using grid::TileContent;

namespace {

// Every item made here shares id I1, so picture paths compare against the I1 preview path below.
Item item(MediaKind kind, std::optional<double> capturedAt = {})
{
    Item item;
    item.id = QStringLiteral("I1");
    item.kind = kind;
    item.filename = QStringLiteral("name.ext");
    item.capturedAt = capturedAt;
    return item;
}

// A location with only its local flag and byte size set; a document's caption reads the size.
Location copy(bool local, qint64 size = 0)
{
    Location location;
    location.local = local;
    location.size = size;
    return location;
}

const QString preview = QStringLiteral("/support/Proxies/I1.preview.jpg");

} // namespace

// Durations round to the nearest second, half up (59.5 gives 1:00), keep counting minutes past 59
// instead of adding an hour field (3725 s is 62:05), and turn negative, NaN and infinite input
// into 0:00. The last case is the qint64 maximum, 9223372036854775807 seconds, written as its
// whole minutes and a remainder of 7.
TEST(GridCellTest, DurationTextHasNoHourFieldAndNeverBreaks)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"}, {59.4, "0:59"}, {59.5, "1:00"}, {75.4, "1:15"}, {3725, "62:05"},
        {-3, "0:00"}, {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {1e300, "153722867280912930:07"},   // saturates at the largest count of seconds
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// The copies badge appears only from two copies up, with a thousands separator (1,200); no count
// gives no badge. The cloud badge needs a known, non-empty list of locations in which none is
// local. Only videos get a duration badge, here 0:00 because the item has no length set.
TEST(GridCellTest, BadgesFollowCopiesLocationsAndKind)
{
    const QList<Location> cloudOnly{copy(false), copy(false)};
    const QList<Location> oneLocal{copy(false), copy(true)};
    const QList<Location> noLocations;
    const struct {
        const char* what;
        Item item;
        CellInputs inputs;
        std::optional<QString> copies;
        bool cloud;
        std::optional<QString> duration;
    } cases[] = {
        {"one copy", item(MediaKind::photo), {.copies = 1}, {}, false, {}},
        {"no count", item(MediaKind::photo), {}, {}, false, {}},
        {"two copies", item(MediaKind::photo), {.copies = 2}, QStringLiteral("2 copies"), false, {}},
        {"grouped count", item(MediaKind::photo), {.copies = 1200}, QStringLiteral("1,200 copies"), false, {}},
        {"no known locations", item(MediaKind::photo), {.locations = &noLocations}, {}, false, {}},
        {"every copy in the cloud", item(MediaKind::photo), {.locations = &cloudOnly}, {}, true, {}},
        {"one local copy", item(MediaKind::photo), {.locations = &oneLocal}, {}, false, {}},
        {"a video of length 0", item(MediaKind::video), {}, {}, false, QStringLiteral("0:00")},
        {"a cloud video", item(MediaKind::video), {.locations = &cloudOnly}, {}, true, QStringLiteral("0:00")},
    };
    for (const auto& c : cases) {
        const Cell cell = grid::makeCell(c.item, c.inputs, {});
        EXPECT_EQ(cell.copiesBadge, c.copies) << c.what;
        EXPECT_EQ(cell.cloudBadge, c.cloud) << c.what;
        EXPECT_EQ(cell.durationBadge, c.duration) << c.what;
    }
}

// A photo's tile shows its picture even without a preview path, while a document falls back to a
// type icon until it has one. In fullscreen only the selected tile turns into a placeholder and
// drops its picture path.
TEST(GridCellTest, TileShowsPictureTypeIconOrFullscreenPlaceholder)
{
    Item document = item(MediaKind::document);
    document.uti = QStringLiteral("application/pdf");
    const struct {
        const char* what;
        Item item;
        CellInputs inputs;
        TileContent content;
        std::optional<QString> picture;
    } cases[] = {
        {"photo", item(MediaKind::photo), {.previewPath = preview}, TileContent::picture, preview},
        {"photo without preview", item(MediaKind::photo), {}, TileContent::picture, {}},
        {"document without preview", document, {}, TileContent::typeIcon, {}},
        {"document with preview", document, {.previewPath = preview}, TileContent::picture, preview},
        {"selected in fullscreen", item(MediaKind::photo), {.selected = true, .fullscreen = true, .previewPath = preview},
         TileContent::placeholder, {}},
        {"unselected in fullscreen", item(MediaKind::photo), {.fullscreen = true, .previewPath = preview},
         TileContent::picture, preview},
    };
    for (const auto& c : cases) {
        const Cell cell = grid::makeCell(c.item, c.inputs, {});
        EXPECT_EQ(cell.content, c.content) << c.what;
        EXPECT_EQ(cell.picturePath, c.picture) << c.what;
    }
    // The mime type is taken from the item's uti field.
    EXPECT_EQ(grid::makeCell(document, {}, {}).mimeType, QStringLiteral("application/pdf"));
    // Only the placeholder of a file of sound carries a symbol: an audio file's, and a video file's
    // without a picture track (0 x 0).
    EXPECT_EQ(grid::makeCell(item(MediaKind::audio), {}, {}).placeholderSymbol, QStringLiteral("waveform"));
    // A video with zero width and height counts as having no picture track, so its placeholder
    // gets the same symbol as audio; once it has a size it gets none.
    EXPECT_EQ(grid::makeCell(item(MediaKind::video), {}, {}).placeholderSymbol, QStringLiteral("waveform"));
    EXPECT_EQ(grid::makeCell(item(MediaKind::photo), {}, {}).placeholderSymbol, std::nullopt);
    Item pictured = item(MediaKind::video);
    pictured.width = 1920;
    pictured.height = 1080;
    EXPECT_EQ(grid::makeCell(pictured, {}, {}).placeholderSymbol, std::nullopt);
    // A video's poster is written again, larger, with its proxy: the cell names another version.
    Item video = item(MediaKind::video);
    // The two cells differ only in the proxy extension, so pictureVersion must depend on it.
    const Cell small = grid::makeCell(video, {.previewPath = preview}, {});
    video.proxyExtension = QStringLiteral("mp4");
    EXPECT_NE(grid::makeCell(video, {.previewPath = preview}, {}).pictureVersion, small.pictureVersion);
}

// A document's caption is its type name and the largest size among its locations (5,000,000 of
// three copies gives 5 MB); an unknown type reads "Document" and 1,500 bytes rounds to 2 KB. Other
// kinds show the abbreviated capture date, or their kind's name without one.
TEST(GridCellTest, CaptionNamesTypeAndSizeDateOrKind)
{
    Item pdf = item(MediaKind::document);
    pdf.uti = QStringLiteral("application/pdf");
    Item unknown = item(MediaKind::document);
    unknown.uti = QStringLiteral("application/x-no-such-type");
    const double dec10 = 1'796'904'000;   // 2026-12-10 12:00 UTC
    const struct {
        const char* what;
        Item item;
        QList<Location> locations;
        const char* caption;
    } cases[] = {
        {"document with copies", pdf, {copy(true, 1'000), copy(true, 5'000'000), copy(true, 2'000'000)}, "PDF document, 5 MB"},
        {"document without locations", pdf, {}, "PDF document"},
        {"document of an unknown type", unknown, {copy(true, 1'500)}, "Document, 2 KB"},
        {"photo with a date", item(MediaKind::photo, dec10), {}, "Dec 10, 2026"},
        {"photo without a date", item(MediaKind::photo), {}, "Photo"},
        {"video without a date", item(MediaKind::video), {}, "Video"},
        {"audio without a date", item(MediaKind::audio), {}, "Audio"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::cellCaption(c.item, c.locations), QString::fromUtf8(c.caption)) << c.what;
}

// Units are powers of 1,000. A value rounds to the unit shown and rolls over into the next:
// 999,499 stays 999 KB but 999,500 becomes 1 MB. The cases show one decimal for MB, two for GB and
// TB, and no trailing zero (5 MB); zero reads "Zero KB" and counts below 1,000 are in bytes.
TEST(FormattersTest, ByteCountsUseDecimalUnitsWithAdaptivePrecision)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1'000, "1 KB"}, {1'499, "1 KB"},
        {999'499, "999 KB"}, {999'500, "1 MB"}, {2'100'000, "2.1 MB"}, {5'000'000, "5 MB"},
        {1'460'000'000, "1.46 GB"}, {1'234'567'890'123, "1.23 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// A NaN timestamp and one far beyond any representable date both give an empty string.
TEST(FormattersTest, AbbreviatedDatesLeaveOutWeekdayAndTime)
{
    EXPECT_EQ(abbreviatedDateText(1'796'904'000), QStringLiteral("Dec 10, 2026"));
    EXPECT_EQ(abbreviatedDateText(std::nan("")), QString());
    EXPECT_EQ(abbreviatedDateText(1e300), QString());
}

// emptyState walks its rules in order and returns the first that applies. An upgrade shows no
// message; a search beats favorites and places and says No matches; favorites without a search
// give their own hint; only-here inside a place with items says everything has a copy elsewhere;
// without sources the hint is to add one. A source filter swaps the drive icon for a folder,
// except for a place with items (summaryTotal above zero), which falls back to the drive and
// Nothing indexed yet.
TEST(GridEmptyStateTest, FirstRuleThatAppliesWins)
{
    using grid::EmptyState;
    const EmptyState favorites{QStringLiteral("Nothing favorited yet"), QStringLiteral("star"),
                               QStringLiteral("Right-click an item and choose Add to Favorites.")};
    const auto drive = [](const char* title) { return EmptyState{QString::fromLatin1(title), QStringLiteral("externaldrive"), {}}; };
    const auto folder = [](const char* title) { return EmptyState{QString::fromLatin1(title), QStringLiteral("folder"), {}}; };
    const QString text = QStringLiteral("beach");
    const struct {
        const char* what;
        grid::EmptyStateInputs inputs;
        std::optional<EmptyState> expected;
    } cases[] = {
        // While the index is being upgraded its sources are not read yet: no text of an empty library.
        {"upgrading before the sources are read", {.upgrading = true}, std::nullopt},
        {"upgrading in favorites", {.upgrading = true, .favoritesOnly = true}, std::nullopt},
        {"upgrading in a place", {.upgrading = true, .hasSources = true, .hasSourceFilter = true}, std::nullopt},
        {"favorites", {.favoritesOnly = true, .hasSources = true}, favorites},
        {"favorites with a search", {.favoritesOnly = true, .hasSources = true, .query = text}, drive("No matches")},
        {"only here in a place",
         {.onlyHere = true, .hasSources = true, .hasSourceFilter = true, .summaryTotal = 4},
         EmptyState{QStringLiteral("Everything here has a copy elsewhere"), QStringLiteral("checkmark.shield"), {}}},
        {"only here everywhere", {.onlyHere = true, .hasSources = true}, drive("Nothing indexed yet")},
        {"no sources", {}, drive("Add a folder from the File menu or plug in a drive")},
        {"no sources in an empty place", {.hasSourceFilter = true}, folder("Add a folder from the File menu or plug in a drive")},
        {"a search", {.hasSources = true, .query = text}, drive("No matches")},
        {"everything", {.hasSources = true}, drive("Nothing indexed yet")},
        {"an empty place", {.hasSources = true, .hasSourceFilter = true}, folder("No photos or videos here")},
        {"a place with items", {.hasSources = true, .hasSourceFilter = true, .summaryTotal = 3}, drive("Nothing indexed yet")},
        {"a search in an empty place", {.hasSources = true, .hasSourceFilter = true, .query = text}, folder("No matches")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::emptyState(c.inputs), c.expected) << c.what;
}
