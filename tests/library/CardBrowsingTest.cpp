/*
 * Checks the two pure selection rules of the card grid and then the `Library` that uses them.
 * `clickedCardSelection` gives the focus and ticked files after a click with command and shift
 * flags, and `listedCardSelection` prunes a selection against a new listing of one device. Both
 * run as tables of cases, with `SCOPED_TRACE` naming the failing case. The last test lists a
 * device through `Library`, filters and sorts what the grid shows, and clicks into it.
 */
#include "OfflineLibrary.h"

#include "Pellmar/library/engine/CardBrowsing.h"

#include <gtest/gtest.h>

namespace {

// Every card file sits in one device's DCIM folder with size 10 and the photo kind, so within one
// test only the name, and where given the modification time, tells files apart.
CardFile card(const QString& name, double modified = 0)
{
    return CardFile{QStringLiteral("/media/u/CARD/DCIM/") + name, 10, modified, MediaKind::photo};
}

const CardFile a = card(QStringLiteral("A.JPG"));
const CardFile b = card(QStringLiteral("B.JPG"));
const CardFile c = card(QStringLiteral("C.JPG"));
const CardFile d = card(QStringLiteral("D.JPG"));
// It is left out of the `visible` list below, so it can be ticked or focused without being in the
// grid.
const CardFile hidden = card(QStringLiteral("HIDDEN.JPG"));   // filtered out of the grid

TEST(CardBrowsing, ClicksChangeTheTickedFilesAndTheFocus)
{
    // This is the grid order that shift runs and "first ticked in grid order" are measured in.
    const QList<CardFile> visible{a, b, c, d};
    enum Keys { plain, command, shift, commandShift };
    struct Case {
        const char* what;
        CardSelection before;
        CardFile clicked;
        Keys keys;
        CardSelection after;
    };
    // Tracing the command-on-focus case: a is focused with a, d and c ticked. Command on a unticks
    // it, which leaves d and c, and in the order a, b, c, d the first of these is c, so c becomes
    // the focus.
    const Case cases[] = {
        {"plain click on a new file", {b, {b.url, c.url}}, d, plain, {d, {d.url}}},
        {"plain click on the only ticked focus clears", {b, {b.url}}, b, plain, {}},
        {"plain click on the focus among several keeps only it", {b, {b.url, c.url}}, b, plain, {b, {b.url}}},
        {"plain click on the focus with nothing ticked clears", {b, {}}, b, plain, {}},
        {"command ticks and focuses", {b, {b.url}}, d, command, {d, {b.url, d.url}}},
        {"command unticks a file that is not the focus", {b, {b.url, d.url}}, d, command, {b, {b.url}}},
        {"command on the focus moves it to the first ticked in grid order",
         {a, {a.url, d.url, c.url}}, a, command, {c, {c.url, d.url}}},
        {"command on the last ticked focus leaves no focus", {a, {a.url}}, a, command, {std::nullopt, {}}},
        {"command wins over shift", {a, {a.url}}, c, commandShift, {c, {a.url, c.url}}},
        {"shift ticks the run downwards and keeps the focus", {b, {b.url}}, d, shift, {b, {b.url, c.url, d.url}}},
        {"shift ticks the run upwards and drops what lies outside", {c, {c.url, hidden.url}}, a, shift,
         {c, {a.url, b.url, c.url}}},
        {"shift without a focus is a plain click", {std::nullopt, {b.url}}, c, shift, {c, {c.url}}},
        {"shift from a focus the grid does not show is a plain click", {hidden, {hidden.url}}, b, shift, {b, {b.url}}},
        {"shift on the focus itself ticks only it", {b, {a.url, b.url, c.url}}, b, shift, {b, {b.url}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // `commandShift` sets both flags, so the "command wins over shift" case checks precedence
        // inside the function, not here.
        const CardSelection after = clickedCardSelection(test.before, test.clicked, visible,
                                                         test.keys == command || test.keys == commandShift,
                                                         test.keys == shift || test.keys == commandShift);
        // The focus is compared by url alone, and a missing focus reads as an empty string on both
        // sides.
        EXPECT_EQ(after.focus ? after.focus->url : QString(), test.after.focus ? test.after.focus->url : QString());
        EXPECT_EQ(after.ticked, test.after.ticked);
    }
}

TEST(CardBrowsing, FilesGoneFromANewListingLeaveTheSelection)
{
    // Its path starts with the text of the device path below, so the "another card's files stay"
    // case checks that being under the device is not decided by a bare string prefix.
    const CardFile other{QStringLiteral("/media/u/CARD 2/DCIM/A.JPG"), 10, 0, MediaKind::photo};
    // It has the same url as b but a different modification time, which only the whole-value
    // comparison below can see.
    const CardFile bChanged = card(QStringLiteral("B.JPG"), 5);
    struct Case {
        const char* what;
        CardSelection before;
        QList<CardFile> listing;
        CardSelection after;
    };
    const Case cases[] = {
        {"nothing gone", {b, {a.url, b.url}}, {a, b, c}, {b, {a.url, b.url}}},
        {"ticked files deleted after an import", {a, {a.url, b.url, c.url}}, {b}, {std::nullopt, {b.url}}},
        {"every ticked file gone", {a, {a.url, b.url}}, {}, {}},
        {"the focus takes the file's new facts", {b, {b.url}}, {bChanged}, {bChanged, {b.url}}},
        {"another card's files stay", {other, {other.url, a.url}}, {b}, {other, {other.url}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const CardSelection after = listedCardSelection(test.before, QStringLiteral("/media/u/CARD"), test.listing);
        // The whole selection is compared, focus included, so the focus must carry the listing's
        // new facts and not the old ones.
        EXPECT_EQ(after, test.after);
    }
}

TEST(CardBrowsing, TheGridShowsTheListingFilteredAndSortedAndTheClickSetsTheSelection)
{
    OfflineLibrary offline;
    Library& library = *offline.library;
    const QString device = QStringLiteral("/media/u/CARD");
    // Before any listing the result is `nullopt`, which is not the same as an empty list.
    EXPECT_EQ(library.visibleCardFiles(device), std::nullopt);   // not listed yet

    const CardFile photo2 = card(QStringLiteral("IMG_2.JPG"), 300);
    const CardFile photo10 = card(QStringLiteral("IMG_10.JPG"), 100);
    const CardFile clip = card(QStringLiteral("MVI_3.MP4"), 200);
    // The listing is given out of order, so any order in the results comes from the sort.
    library.setDeviceFiles({{device, {photo10, clip, photo2}}});
    library.setSort(SortField::name);
    library.setAscending(true);
    // The spaces around the query do not stop it from matching, and the query matches both IMG
    // names but not MVI_3. In ascending name order IMG_2 comes before IMG_10, so digit runs
    // compare by number and not character by character.
    library.setQuery(QStringLiteral(" img "));
    EXPECT_EQ(library.visibleCardFiles(device), (QList<CardFile>{photo2, photo10}));
    library.setQuery(QString());
    // Sorted by modification time in descending order, the times 300, 200, 100 give photo2, clip,
    // photo10.
    library.setSort(SortField::modified);
    library.setAscending(false);
    const QList<CardFile> shown{photo2, clip, photo10};
    EXPECT_EQ(library.visibleCardFiles(device), shown);

    // A plain click focuses and ticks clip. A shift click on photo10 then ticks the run from clip
    // to photo10 in `shown` order and keeps clip as the focus.
    library.clickCard(clip, shown, false, false);
    library.clickCard(photo10, shown, false, true);
    EXPECT_EQ(library.selectedCardFile(), clip);
    EXPECT_EQ(library.selectedCards(), (QSet<QString>{clip.url, photo10.url}));
}

} // namespace
