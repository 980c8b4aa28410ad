/*
 * Replays sequences of grid clicks, Command and Shift modifiers and arrow-key moves against a
 * five-item grid. After each sequence it checks the ticked set, the inspected item, the cursor and
 * whether the viewer went fullscreen. Other tests cover extending from an item no longer in the
 * grid, select-all, the grid order of selected items, and the logged time from a click to what it
 * shows. SelectionDetailTest checks the asynchronous detail read for the inspected item (copies,
 * probable duplicates, current row, preview failure), holding the read index so the results arrive
 * after the click. LocationTitleTest checks the title built from the filters.
 */
#include "HeldIndex.h"
#include "ItemLibraryFixture.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/library/frame/Clock.h"
#include "tests/support/LogCapture.h"

#include <QSignalSpy>

#include <algorithm>
#include <ostream>

namespace {

// One user action on the grid: a click (count, Command, Shift) or a keyboard move.
struct Action {
    // kind defaults to click, so the helper factories below only set id and modifiers; arrow and
    // shiftArrow use only id.
    enum Kind { click, arrow, shiftArrow } kind = click;
    QString id;
    int count = 1;
    bool command = false;
    bool shift = false;
};

// Designated initializers leave count at 1 and both modifiers off, so this is a single unmodified
// click.
Action plain(const char* id) { return {.id = QString::fromLatin1(id)}; }
Action commandClick(const char* id) { return {.id = QString::fromLatin1(id), .command = true}; }
Action shiftClick(const char* id) { return {.id = QString::fromLatin1(id), .shift = true}; }
// The count of 2 goes straight to Library::click; the cases expect it to open the viewer for
// photos only.
Action doubleClick(const char* id) { return {.id = QString::fromLatin1(id), .count = 2}; }

// A parameterized case: actions are replayed in order, then the resulting state is compared as
// plain strings, so a failure prints a readable diff.
struct ClickCase {
    const char* name;
    QList<Action> actions;
    QString ticked;      // selectedIDs, sorted and joined with ","
    QString inspected;   // selection's id, "" for none
    QString cursor;      // "" for none
    // Expected value of library->fullscreen() after the last action.
    bool fullscreen = false;
};

// Lets GoogleTest print a case by its name rather than dumping the struct's bytes.
void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class SelectionTest : public ItemLibraryFixture {
protected:
    // The grid: A, B, C, D (photos), then the document E.
    SelectionTest()
    {
        // Cases depend on this order: Shift ranges and "first ticked in grid order" are read
        // against A..E, and E being a document is what keeps the viewer closed when it is
        // double-clicked.
        library->setItems({item("A"), item("B"), item("C"), item("D"), item("E", MediaKind::document)});
    }

    // Returns the grid's own copy of an item so actions pass the Item the library holds; callers
    // only pass ids present in the grid, since the find_if result is dereferenced directly.
    Item gridItem(const QString& id) const
    {
        return *std::find_if(library->items().cbegin(), library->items().cend(),
                             [&](const Item& entry) { return entry.id == id; });
    }

    void perform(const Action& action)
    {
        const Item target = gridItem(action.id);
        switch (action.kind) {
        // The nullopt fills the optional event-time argument, which
        // ClickTimeIsLoggedUntilAViewClearsIt sets to 9.75.
        case Action::click: library->click(target, action.count, std::nullopt, action.command, action.shift); break;
        // Arrow moves map to select, which replaces the selection; Shift-arrow moves map to
        // extendSelection, which grows the run from the anchor.
        case Action::arrow: library->select(target); break;
        case Action::shiftArrow: library->extendSelection(target); break;
        }
    }

    QString ticked() const
    {
        // Copies and sorts the ids so the comparison does not depend on the container's iteration
        // order; ticked {C, A} gives "A,C", and nothing ticked gives "".
        QStringList ids(library->selectedIDs().cbegin(), library->selectedIDs().cend());
        ids.sort();
        return ids.join(u',');
    }
};

class ClickSequenceTest : public SelectionTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickSequenceTest, LeavesTheExpectedSelection)
{
    const ClickCase& c = GetParam();
    for (const Action& action : c.actions)
        perform(action);
    EXPECT_EQ(ticked(), c.ticked);
    // A missing selection and a missing cursor both compare as the empty string, which is how the
    // cases write "none".
    EXPECT_EQ(library->selection() ? library->selection()->id : QString(), c.inspected);
    EXPECT_EQ(library->cursor.value_or(QString()), c.cursor);
    EXPECT_EQ(library->fullscreen(), c.fullscreen);
    settle();
}

// The last lambda names each test after ClickCase::name. A traced case: C is clicked, then B and D
// are added with Command, leaving D inspected. Unticking D leaves B,C, and inspection moves to B,
// the first ticked item in grid order, not to C, which was clicked first. In ShiftUpward, D stays
// the anchor and the inspected item, B..D are ticked, and the cursor follows the Shift click to B.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickSequenceTest,
    ::testing::Values(
        ClickCase{"PlainClickSelects", {plain("B")}, "B", "B", "B"},
        ClickCase{"ClickingTheSoleSelectionClearsIt", {plain("B"), plain("B")}, "", "", ""},
        ClickCase{"ClickingAnotherMovesTheSelection", {plain("A"), plain("C")}, "C", "C", "C"},
        ClickCase{"PlainClickOnOneOfSeveralMakesItTheOnly", {plain("A"), commandClick("C"), plain("C")}, "C", "C", "C"},
        ClickCase{"CommandAddsAndInspects", {plain("A"), commandClick("C")}, "A,C", "C", "C"},
        ClickCase{"CommandUntickingTheInspectedShowsTheFirstTickedInGridOrder",
                  {plain("C"), commandClick("B"), commandClick("D"), commandClick("D")}, "B,C", "B", "B"},
        ClickCase{"CommandUntickingAnotherKeepsTheInspected", {plain("A"), commandClick("B"), commandClick("A")},
                  "B", "B", "B"},
        ClickCase{"CommandUntickingTheLastEmptiesTheInspector", {plain("A"), commandClick("A")}, "", "", ""},
        ClickCase{"CommandWinsOverShift", {plain("A"), {.id = "C", .command = true, .shift = true}}, "A,C", "C", "C"},
        ClickCase{"ShiftWithoutSelectionIsAPlainClick", {shiftClick("C")}, "C", "C", "C"},
        ClickCase{"ShiftDownwardKeepsTheAnchor", {plain("B"), shiftClick("D")}, "B,C,D", "B", "D"},
        ClickCase{"ShiftUpwardSelectsTheSameRun", {plain("D"), shiftClick("B")}, "B,C,D", "D", "B"},
        ClickCase{"DoubleClickSelectsAndOpensTheViewer", {doubleClick("B")}, "B", "B", "B", true},
        ClickCase{"DoubleClickOnTheSoleSelectionKeepsIt", {plain("B"), doubleClick("B")}, "B", "B", "B", true},
        ClickCase{"DoubleClickInAMultiSelectionSelectsOnlyIt", {plain("A"), commandClick("B"), doubleClick("B")},
                  "B", "B", "B", true},
        ClickCase{"ClearingTheSelectionClosesTheViewer", {doubleClick("B"), plain("B")}, "", "", "", false},
        ClickCase{"DoubleClickOnADocumentLeavesTheViewerClosed", {doubleClick("E")}, "E", "E", "E", false},
        ClickCase{"ArrowKeysMoveTheSelection", {plain("A"), {.kind = Action::arrow, .id = "B"}}, "B", "B", "B"},
        ClickCase{"ShiftArrowsExtendFromTheAnchor",
                  {plain("B"), {.kind = Action::shiftArrow, .id = "C"}, {.kind = Action::shiftArrow, .id = "D"}},
                  "B,C,D", "B", "D"}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, ExtendingFromAnItemNoLongerInTheGridSelectsPlainly)
{
    // The selected item is not in the grid, so extendSelection finds no anchor row and falls back
    // to selecting C alone.
    library->select(item("GONE"));
    library->extendSelection(gridItem(QStringLiteral("C")));
    EXPECT_EQ(ticked(), QStringLiteral("C"));
    EXPECT_EQ(library->selection()->id, QStringLiteral("C"));
    settle();
}

TEST_F(SelectionTest, SelectAllKeepsTheInspectedItemOrShowsTheFirst)
{
    // With nothing inspected, select-all inspects the first grid item, A.
    library->selectAll();
    EXPECT_EQ(ticked(), QStringLiteral("A,B,C,D,E"));
    EXPECT_EQ(library->selection()->id, QStringLiteral("A"));

    library->select(gridItem(QStringLiteral("C")));
    library->selectAll();
    EXPECT_EQ(library->selection()->id, QStringLiteral("C"));
    EXPECT_EQ(library->cursor, QStringLiteral("C"));

    // The grid is emptied after the selection is cleared, so the last select-all runs with no
    // items and must tick and inspect nothing.
    library->select(std::nullopt);
    library->setItems({});
    library->selectAll();
    EXPECT_TRUE(library->selectedIDs().isEmpty());
    EXPECT_FALSE(library->selection());
    settle();
}

TEST_F(SelectionTest, SelectedItemsFollowGridOrderAndSkipUnknownIds)
{
    // setSelectedIDs accepts ids outside the grid. selectedItems walks the grid order, so the
    // input D, GONE, A yields A, D, and GONE is dropped.
    library->setSelectedIDs({QStringLiteral("D"), QStringLiteral("GONE"), QStringLiteral("A")});
    QStringList ids;
    for (const Item& selected : library->selectedItems())
        ids.append(selected.id);
    EXPECT_EQ(ids, (QStringList{"A", "D"}));
}

TEST_F(SelectionTest, ClickTimeIsLoggedUntilAViewClearsIt)
{
    // The cast assumes the fixture's clock is a ManualClock. With the clock at 10 s and the
    // click's event time at 9.75 s, both logged durations come out as 250 ms.
    auto& clock = static_cast<ManualClock&>(library->clock());
    clock.advance(std::chrono::milliseconds(10'000));
    LogCapture log(logSelection());
    library->click(gridItem(QStringLiteral("A")), 1, 9.75, false, false);
    library->logClick(QStringLiteral("inspector image"), true);
    // The first logClick reports and clears the pending click time; the second finds none, so
    // exactly two lines are logged: one from the click itself and one from this view.
    library->logClick(QStringLiteral("inspector image"), true);   // nothing left to measure
    EXPECT_EQ(log.take(), (QStringList{"click to selection state: 250 ms", "click to inspector image: 250 ms"}));
    settle();
}

// Item P has copies on S1 and S2 and a probable duplicate Q; the index knows a proxy for P that the
// grid's row does not have yet, and that Q's larger preview failed.
class SelectionDetailTest : public SelectionTest {
protected:
    // S2's file is added before S1's, so the expected S1-then-S2 order of locations cannot come
    // from insertion order.
    SelectionDetailTest()
    {
        addSource(QStringLiteral("S1"), SourceKind::folder, 1);
        addSource(QStringLiteral("S2"), SourceKind::folder, 2);
        // P and Q share the same weakID, which is what lists Q as P's probable duplicate. P's
        // proxyExt is in the index but not in the item("P") row handed to the grid.
        addItem({.id = QStringLiteral("P"), .weakID = QStringLiteral("p.jpg|4x3|100"), .proxyExt = QStringLiteral("heic")});
        addItem({.id = QStringLiteral("Q"), .weakID = QStringLiteral("p.jpg|4x3|100")});
        addFile({.sourceID = QStringLiteral("S2"), .relPath = QStringLiteral("b/p.jpg"), .itemID = QStringLiteral("P")});
        addFile({.sourceID = QStringLiteral("S1"), .relPath = QStringLiteral("a/p.jpg"), .itemID = QStringLiteral("P")});
        addFile({.sourceID = QStringLiteral("S1"), .relPath = QStringLiteral("q.jpg"), .itemID = QStringLiteral("Q")});
        // Marks Q's larger preview as failed directly in the table; it surfaces as previewFailure
        // once Q is inspected and its detail is read.
        db.run(QStringLiteral("UPDATE items SET full_error = 'unreadable image' WHERE id = 'Q'"));
        library->setItems({item("P"), item("Q")});
    }

    // Renders each location as "source|relative path" for compact comparisons.
    static QStringList paths(const QList<Location>& locations)
    {
        QStringList paths;
        for (const Location& location : locations)
            paths.append(location.sourceID + u'|' + location.relativePath);
        return paths;
    }
};

// The detail's reads wait behind a held reader: a read that finished before the GUI thread looked
// at it would apply at once, inside the click.
TEST_F(SelectionDetailTest, LoadsCopiesDuplicatesAndTheCurrentRow)
{
    // Reads stay blocked until release(), so the state checked right after the click is the one
    // set synchronously by the click.
    HeldIndex held(library->readIndex());
    library->click(gridItem(QStringLiteral("P")), 1, std::nullopt, false, false);
    EXPECT_TRUE(library->locations().isEmpty());   // cleared at once, filled by the load
    held.release();
    settle();
    EXPECT_EQ(paths(library->locations()), (QStringList{"S1|a/p.jpg", "S2|b/p.jpg"}));
    EXPECT_EQ(paths(library->probable()), QStringList{"S1|q.jpg"});
    // proxyExtension can only come from the index read, because the grid's row for P was built
    // without it.
    EXPECT_EQ(library->selection()->proxyExtension, QStringLiteral("heic"));
    EXPECT_EQ(library->previewFailure(), std::nullopt);

    library->click(gridItem(QStringLiteral("Q")), 1, std::nullopt, false, false);
    settle();
    EXPECT_EQ(library->previewFailure(), QStringLiteral("unreadable image"));
    library->click(gridItem(QStringLiteral("P")), 1, std::nullopt, false, false);
    // No settle() here: switching to P clears Q's failure inside the click itself.
    EXPECT_EQ(library->previewFailure(), std::nullopt);   // not P's, even before its detail is read
}

TEST_F(SelectionDetailTest, ADetailOvertakenByANewerSelectionIsDropped)
{
    QStringList shown;
    // Records every non-empty locations update, so a stale result for P would show up as an extra
    // entry.
    QObject::connect(library.get(), &Library::changed, [&](Library::Prop prop) {
        if (prop == Library::Prop::locations && !library->locations().isEmpty())
            shown.append(paths(library->locations()).join(u';'));
    });
    {
        // Both selections happen while reads are held. P's read completes after Q is already
        // selected and must be discarded, so only Q's single location is ever shown. Leaving the
        // scope releases the reader.
        HeldIndex held(library->readIndex());
        library->select(gridItem(QStringLiteral("P")));
        library->select(gridItem(QStringLiteral("Q")));
    }
    settle();
    EXPECT_EQ(shown, QStringList{"S1|q.jpg"});
    EXPECT_EQ(library->selection()->id, QStringLiteral("Q"));

    {
        HeldIndex held(library->readIndex());
        library->select(gridItem(QStringLiteral("P")));
        // Deselecting after P: P's late detail must not refill locations or probable.
        library->select(std::nullopt);
    }
    settle();
    EXPECT_TRUE(library->locations().isEmpty());
    EXPECT_TRUE(library->probable().isEmpty());
    EXPECT_FALSE(library->selection());
}

struct TitleCase {
    const char* name;
    bool favoritesOnly = false;
    bool notBackedUp = false;
    std::optional<QString> source;
    QString path;
    std::optional<SmartFilter> smart;
    QString title;
};

void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

class LocationTitleTest : public SelectionTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(LocationTitleTest, NamesThePlace)
{
    const TitleCase& c = GetParam();
    // Only S1 exists, named "Pictures", so a case filtering on S9 names an unknown source and
    // expects an empty title.
    library->setSources({Source{.id = QStringLiteral("S1"), .name = QStringLiteral("Pictures")}});
    library->setFavoritesOnly(c.favoritesOnly);
    library->setNotBackedUp(c.notBackedUp);
    library->setSourceFilter(c.source);
    library->setPathFilter(c.path);
    library->setSmartFilter(c.smart);
    EXPECT_EQ(library->locationTitle(), c.title);
}

// Favorites takes precedence over Not backed up and over the source. Folder splits "a/b" into
// segments after the source name. SmartGroup shows the smart filter's label in place of the path.
INSTANTIATE_TEST_SUITE_P(
    Places, LocationTitleTest,
    ::testing::Values(TitleCase{.name = "Favorites", .favoritesOnly = true, .notBackedUp = true, .source = "S1",
                                .title = "Favorites"},
                      TitleCase{.name = "NotBackedUp", .notBackedUp = true, .source = "S1", .title = "Not backed up"},
                      TitleCase{.name = "Everything", .title = ""},
                      TitleCase{.name = "UnknownSource", .source = "S9", .title = ""},
                      TitleCase{.name = "SourceRoot", .source = "S1", .title = "Pictures"},
                      TitleCase{.name = "Folder", .source = "S1", .path = "a/b", .title = "Pictures > a > b"},
                      TitleCase{.name = "SmartGroup", .source = "S1", .path = "a", .smart = SmartFilter::photos,
                                .title = "Pictures > Images"}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

} // namespace
