/*
 * Checks the rules behind the inspector panels: which title and symbol a place gets, which figure
 * rows and parts a location panel shows, the scope and left-out-files captions, and the selection
 * title and subtitle. Each test calls the free functions directly on built values and compares
 * their text. Case tables carry a label that is streamed into any failure. Helpers build a source
 * with a fixed id and name and an item of one kind.
 */
#include "Pellmar/views/details/GroupRules.h"
#include "Pellmar/views/details/LocationRules.h"
#include "Pellmar/views/kit/Formatters.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace inspector;

namespace {

// Id and name are fixed, so only the kind and the root tell cases apart; the default root lies
// outside the home directory.
Source source(SourceKind kind, const QString& root = QStringLiteral("/media/me/Travel"))
{
    Source source;
    source.id = QStringLiteral("S");
    source.name = QStringLiteral("Travel");
    source.rootPath = root;
    source.kind = kind;
    return source;
}

Item ofKind(MediaKind kind)
{
    Item item;
    item.kind = kind;
    return item;
}

} // namespace

TEST(LocationPanelTitle, FirstMatchingLineDecides)
{
    const Source drive = source(SourceKind::folder);
    // The same folder source rooted at the home directory takes "laptopcomputer" where the drive
    // takes "externaldrive".
    const Source home = source(SourceKind::folder, QDir::homePath());
    // Rows are ordered so each one hits the first rule that matches. The first row sets both
    // leading flags, a smart filter, a folder and a source, and still yields Favorites with a
    // star.
    const struct {
        const char* name;
        PlaceView place;
        PlaceTitle title;
    } cases[] = {
        {"favorites only", {true, true, SmartFilter::recents, "a/b", drive}, {"Favorites", "star"}},
        {"not backed up", {false, true, SmartFilter::recents, {}, drive},
         {"Not backed up", "externaldrive.badge.exclamationmark"}},
        {"smart favorites", {false, false, SmartFilter::favorites, {}, std::nullopt}, {"Favorites", "heart"}},
        {"smart photos", {false, false, SmartFilter::photos, {}, drive}, {"Images", "photo"}},
        {"smart raw", {false, false, SmartFilter::raw, {}, drive}, {"RAW", "camera.aperture"}},
        {"folder of a source", {false, false, std::nullopt, "2026/Winter", drive}, {"Winter", "folder"}},
        {"folder of a source not listed", {false, false, std::nullopt, "2026/Winter", std::nullopt}, {"Winter", "house"}},
        {"drive", {false, false, std::nullopt, {}, drive}, {"Travel", "externaldrive"}},
        {"home folder", {false, false, std::nullopt, {}, home}, {"Travel", "laptopcomputer"}},
        {"everything", {}, {"All items", "house"}},
    };
    // The case name follows a failure, so it is clear which rule broke.
    for (const auto& c : cases)
        EXPECT_EQ(placeTitle(c.place), c.title) << c.name;
}

TEST(LocationPanelFigures, EmptyFolderRuleAndRows)
{
    const LocationSummary none;
    LocationSummary some;
    some.photos = 1'200;
    some.documents = 2;
    some.documentSize = 1'200'000;
    some.size = 9'000'000'000;
    some.notLocal = 3;
    some.onlyHere = 4;
    some.earliest = 1'796'947'200;
    // Earliest and latest are 60 seconds apart, so Captured shows one date.
    some.latest = 1'796'947'200 + 60;   // the same day

    // Only an all-zero summary with a folder source and a false third argument counts as empty; a
    // photos source or no source never does.
    EXPECT_TRUE(emptyFolder(none, source(SourceKind::folder), false));
    EXPECT_FALSE(emptyFolder(none, source(SourceKind::folder), true));
    EXPECT_FALSE(emptyFolder(none, source(SourceKind::photos), false));
    EXPECT_FALSE(emptyFolder(none, std::nullopt, false));
    EXPECT_FALSE(emptyFolder(some, source(SourceKind::folder), false));

    // Everything in an empty index: the items and the size, nothing else.
    EXPECT_EQ(figureRows(none, std::nullopt),
              (QList<FigureRow>{{"Items", "0"}, {"Size", "Zero KB"}}));
    // Items adds photos and documents, 1,200 + 2 = 1,202. Documents shows the count with its size.
    // With a folder source, Not downloaded comes before Only here, and Only here is marked by the
    // third field.
    EXPECT_EQ(figureRows(some, source(SourceKind::folder)),
              (QList<FigureRow>{{"Items", "1,202"},
                                {"Photos", "1,200"},
                                {"Documents", "2 (1.2 MB)"},
                                {"Size", "9 GB"},
                                {"Captured", abbreviatedDateText(1'796'947'200)},
                                {"Not downloaded", "3"},
                                {"Only here", "4", true}}));
    // Moving latest past the earliest day turns Captured into "earliest to latest".
    some.latest = 1'797'500'000;
    const QList<FigureRow> photoRows = figureRows(some, source(SourceKind::photos));
    EXPECT_EQ(photoRows.at(4), (FigureRow{"Captured", abbreviatedDateText(1'796'947'200) + QStringLiteral(" to ") +
                                                          abbreviatedDateText(1'797'500'000)}));
    EXPECT_EQ(photoRows.at(5).label, "Only here");   // never "Not downloaded" for the photo library
}

// Upgrading clears every part, whatever the other flags say.
TEST(LocationPanelParts, NoCaptionOrFiguresWhileTheIndexIsUpgraded)
{
    const struct {
        const char* what;
        bool upgrading, isSource, emptyFolder;
        PlaceParts parts;
    } cases[] = {
        {"everything", false, false, false, {.scopeCaption = true, .figures = true}},
        {"a source", false, true, false, {.figures = true}},
        {"an empty folder source", false, true, true, {.emptyNote = true}},
        {"everything while upgrading", true, false, false, {}},
        {"a source while upgrading", true, true, true, {}},
    };
    // Each case shows the parts for one mix of flags: a source drops the scope caption, and an
    // empty folder swaps the figures for the empty note.
    for (const auto& c : cases)
        EXPECT_EQ(placeParts(c.upgrading, c.isSource, c.emptyFolder), c.parts) << c.what;
}

TEST(LocationPanelCaption, ScopeWithoutASource)
{
    // The first flag wins over the second; with neither set, a given list's size (here 1) is used
    // instead of the count.
    EXPECT_EQ(scopeCaption(true, true, std::nullopt, 3), "Only one copy exists");
    EXPECT_EQ(scopeCaption(false, true, std::nullopt, 3), "Across all sources");
    EXPECT_EQ(scopeCaption(false, false, QStringList{"a"}, 3), "1 source");
    EXPECT_EQ(scopeCaption(false, false, std::nullopt, 0), "0 sources");
    // Counts take thousands separators and are plural for anything but one, including zero.
    EXPECT_EQ(scopeCaption(false, false, std::nullopt, 1'500), "1,500 sources");
}

// A folder source's files that a walk left out for their names are counted, with why and what to do.
TEST(LocationPanelCaption, FilesLeftOutForTheirNames)
{
    // Zero files give empty text; one and many differ in verb and pronouns, and many takes a
    // thousands separator.
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "1 file in Travel is not in Quorvin: its name, or that of a folder it is in, is not valid UTF-8. "
            "Rename it, then rescan."},
        {1200, "1,200 files in Travel are not in Quorvin: their names, or those of folders they are in, are not valid "
               "UTF-8. Rename them, then rescan."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unreadableNamesText(c.count, QStringLiteral("Travel")), QLatin1String(c.text)) << c.count;
}

TEST(SelectionPanel, TitleAndSubtitle)
{
    // Three photos and one video are counted per kind.
    const QList<Item> mixed{ofKind(MediaKind::photo), ofKind(MediaKind::video), ofKind(MediaKind::photo),
                            ofKind(MediaKind::photo)};
    EXPECT_EQ(groupSubtitle(12'000'000, kindsText(mixed)), "12 MB, 3 photos, 1 video");
    EXPECT_EQ(kindsText({ofKind(MediaKind::audio)}), "1 audio file");
    EXPECT_EQ(kindsText({ofKind(MediaKind::audio), ofKind(MediaKind::audio), ofKind(MediaKind::document)}),
              "2 audio files, 1 document");
    // Zero bytes reads "Zero KB", and empty kinds text leaves the size alone.
    EXPECT_EQ(groupSubtitle(0, QString()), "Zero KB");
    EXPECT_EQ(groupTitle(1'234), "1,234 items selected");
}
