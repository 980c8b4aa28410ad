/*
 * Drives a GridView over an offline Library and records what it asks of the Library through a spy
 * of GridActions. Each case sets the Library's items and selection by hand, sends mouse, key,
 * focus and context-menu events, then checks the recorded calls, the row model, the scroll bar,
 * emitted signals or pixels grabbed from the viewport. setItems waits for the row model to catch
 * up before anything is clicked, and drops the calls that arrive meanwhile. At a width of 520 the
 * grid lays out three columns, which the arrow and scroll cases count on.
 */
#include "Pellmar/library/core/ShareAnchor.h"
#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/views/grid/GridActions.h"
#include "Pellmar/views/grid/GridCellDelegate.h"
#include "Pellmar/views/grid/GridLayout.h"
#include "Pellmar/views/grid/GridView.h"
#include "Pellmar/views/grid/ItemGridModel.h"
#include "tests/library/OfflineLibrary.h"

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records what the grid asks of the Library, as "operation:argument" lines.
class SpyActions final : public GridActions {
public:
    // Holds only a reference, so the Library must outlive the spy; selectedItems reads it on each
    // call.
    explicit SpyActions(const Library& library) : library_(library) {}

    void select(const std::optional<Item>& item) override { record("select", item ? item->id : QStringLiteral("none")); }
    void extendSelection(const Item& item) override { record("extend", item.id); }
    // Records the id, the click count, and the words command and shift for the modifiers given;
    // the unnamed optional<double> is not recorded.
    void click(const Item& item, int count, std::optional<double>, bool command, bool shift) override
    {
        record("click", QStringLiteral("%1 %2%3%4").arg(item.id).arg(count).arg(command ? " command" : "").arg(shift ? " shift" : ""));
    }
    void open(const Item& item) override { record("open", item.id); }
    // Ids are joined with commas in the order given, so a case can see the order the grid passes
    // them in.
    void quickLook(const QList<Item>& items) override
    {
        QStringList ids;
        for (const Item& item : items)
            ids.append(item.id);
        record("quickLook", ids.join(u','));
    }
    // Returns the selected items in the Library's item order, not the order of their ids; the
    // Quick Look case with D, P and E relies on this.
    QList<Item> selectedItems() const override
    {
        QList<Item> items;
        for (const Item& item : library_.items()) {
            if (library_.selectedIDs().contains(item.id))
                items.append(item);
        }
        return items;
    }
    void selectAll() override { record("selectAll"); }
    void trashSelection() override { record("trash"); }
    void copySelection() override { record("copy"); }
    // Paste is accepted only into path trip of source S1, which the edit-commands case sets as its
    // filters.
    bool acceptsPaste(const QString& sourceID, const QString& path) const override
    {
        return sourceID == QLatin1String("S1") && path == QLatin1String("trip");
    }
    void paste(const QString& sourceID, const QString& path) override { record("paste", sourceID + u':' + path); }
    // No item has a preview, so every tile is drawn from the item alone.
    std::optional<QString> previewPath(const Item&) const override { return std::nullopt; }
    void setPointerInGrid(bool inside) override { record("pointer", inside ? "in" : "out"); }

    QStringList takeCalls() { return std::exchange(calls_, {}); }

private:
    // An empty argument leaves only the operation's name, as in "trash".
    void record(const char* operation, const QString& argument = {})
    {
        calls_.append(argument.isEmpty() ? QLatin1String(operation) : QLatin1String(operation) + u':' + argument);
    }

    const Library& library_;
    QStringList calls_;
};

Item item(const QString& id, MediaKind kind = MediaKind::photo)
{
    Item item;
    item.id = id;
    item.kind = kind;
    item.filename = id + QStringLiteral(".jpg");
    return item;
}

// A grid 520 wide (3 columns, beside a scroll bar too) over a Library whose state each test sets by hand.
class GridViewTest : public ::testing::Test {
protected:
    // The spy and the view are made here, after the Library and the pools exist; the view is shown
    // so it gets a real layout and viewport.
    GridViewTest()
    {
        actions = std::make_unique<SpyActions>(*library);
        view = std::make_unique<GridView>(*library, *actions, pools);
        view->resize(520, 400);
        view->show();
    }

    // The model may update only after an event round, so this waits for the row count to match; a
    // timeout fails the case but does not stop it.
    void setItems(const QList<Item>& items)
    {
        library->setItems(items);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->rows().rowCount() == items.size(); }, 2000));
        actions->takeCalls();   // the pointer entering the new window
    }

    // Sets the selected ids, then makes the item whose id comes first in ids the Library's
    // selection, or none if ids is empty or names no current item; the cursor is set directly.
    void setSelection(const QStringList& ids, const std::optional<QString>& cursor = {})
    {
        QSet<QString> selected(ids.begin(), ids.end());
        library->setSelectedIDs(selected);
        library->setSelection(std::nullopt);
        for (const Item& candidate : library->items()) {
            if (!ids.isEmpty() && candidate.id == ids.first())
                library->setSelection(candidate);
        }
        library->cursor = cursor;
    }

    // The centre of a row's visual rect, in viewport coordinates, where mouse events are sent.
    QPoint centreOf(int row) const { return view->visualRect(view->rows().index(row)).center(); }

    // Whether the grid took the key.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A key event starts accepted, so the flag is still set after sendEvent when the grid kept
        // the key and cleared when it ignored it.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    }

    OfflineLibrary offline;
    std::unique_ptr<Library>& library = offline.library;
    TaskPools pools;
    std::unique_ptr<SpyActions> actions;
    std::unique_ptr<GridView> view;
};

// Seven items fill two rows of three and one tile of a third row.
const QList<Item> seven{item("1"), item("2"), item("3"), item("4"), item("5"), item("6"), item("7")};

// Rows count from zero while ids start at 1, so a click on row 1 records item 2.
TEST_F(GridViewTest, ClicksReachTheLibraryWithTheirCountAndModifiers)
{
    setItems(seven);
    ASSERT_EQ(view->columnCount(), 3);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(4));
    // A double click arrives as a click, then a double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(6));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centreOf(6));
    EXPECT_EQ(actions->takeCalls(), QStringList({"click:2 1", "click:3 1 command", "click:5 1 shift", "click:7 1", "click:7 2"}));

    // Below the last row: the selection is cleared and the grid takes the focus.
    view->clearFocus();
    // Item 7 sits alone in the third row, so 170 pixels to its right is an empty slot of that row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(6) + QPoint(170, 0));
    EXPECT_EQ(actions->takeCalls(), QStringList({"select:none"}));
    EXPECT_TRUE(view->hasFocus());
}

// With three columns Down adds three (2 to 5) and Up takes three away; a move that would leave the
// items, such as Down from 6 to 9, does nothing instead of clamping. With no selection an arrow
// selects the first item. Shift extends from the cursor, so it grows or shrinks the run, and other
// modifiers are ignored. Every case still counts the arrow as taken.
TEST_F(GridViewTest, ArrowsMoveOrExtendTheSelectionByTilesAndRows)
{
    setItems(seven);
    const struct {
        const char* what;
        QStringList selected;
        std::optional<QString> cursor;
        int key;
        Qt::KeyboardModifiers modifiers;
        QStringList calls;
    } cases[] = {
        {"down from the second", {"2"}, {}, Qt::Key_Down, {}, {"select:5"}},
        {"down from the sixth", {"6"}, {}, Qt::Key_Down, {}, {}},
        {"up on the first row", {"3"}, {}, Qt::Key_Up, {}, {}},
        {"left on the first", {"1"}, {}, Qt::Key_Left, {}, {}},
        {"right on the last", {"7"}, {}, Qt::Key_Right, {}, {}},
        {"no selection", {}, {}, Qt::Key_Left, {}, {"select:1"}},
        {"shift grows the run from the cursor", {"2", "3"}, "3", Qt::Key_Right, Qt::ShiftModifier, {"extend:4"}},
        {"shift left shrinks it", {"2", "3"}, "3", Qt::Key_Left, Qt::ShiftModifier, {"extend:2"}},
        {"other modifiers make no difference", {"2"}, {}, Qt::Key_Right, Qt::ControlModifier, {"select:3"}},
    };
    for (const auto& c : cases) {
        setSelection(c.selected, c.cursor);
        EXPECT_TRUE(press(c.key, c.modifiers)) << c.what;
        EXPECT_EQ(actions->takeCalls(), c.calls) << c.what;
    }
}

// Space opens a photo or video, but on a document shows Quick Look for all selected items in grid
// order, even with a photo among them (P, D, E). Return and Enter open, Delete and Backspace
// trash, and with nothing selected these keys, like a plain letter, are passed on.
TEST_F(GridViewTest, SpaceReturnAndDeleteActOnTheSelectionOrPassTheKeyOn)
{
    setItems({item("P"), item("D", MediaKind::document), item("E", MediaKind::document), item("V", MediaKind::video)});
    const struct {
        const char* what;
        QStringList selected;
        int key;
        bool handled;
        QStringList calls;
    } cases[] = {
        {"space on a photo opens it", {"P"}, Qt::Key_Space, true, {"open:P"}},
        {"space on a document shows Quick Look", {"D"}, Qt::Key_Space, true, {"quickLook:D"}},
        {"space on one of several documents", {"D", "P", "E"}, Qt::Key_Space, true, {"quickLook:P,D,E"}},
        {"return on a document opens it", {"D"}, Qt::Key_Return, true, {"open:D"}},
        {"enter opens", {"V"}, Qt::Key_Enter, true, {"open:V"}},
        {"space with nothing selected", {}, Qt::Key_Space, false, {}},
        {"delete with nothing selected", {}, Qt::Key_Delete, false, {}},
        {"delete", {"P"}, Qt::Key_Delete, true, {"trash"}},
        {"backspace", {"P", "V"}, Qt::Key_Backspace, true, {"trash"}},
        {"a letter", {"P"}, Qt::Key_A, false, {}},
    };
    for (const auto& c : cases) {
        setSelection(c.selected);
        EXPECT_EQ(press(c.key), c.handled) << c.what;
        EXPECT_EQ(actions->takeCalls(), c.calls) << c.what;
    }
}

// A selection changed in the Library from elsewhere does not scroll the grid; only a key move
// does.
TEST_F(GridViewTest, OnlyKeyMovesScroll)
{
    QList<Item> many;
    for (int i = 0; i < 60; ++i)
        many.append(item(QString::number(i)));
    setItems(many);
    setSelection({"1"});
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    library->setSelectedIDs({QStringLiteral("58")});   // a selection made elsewhere
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    ASSERT_EQ(view->columnCount(), 3);
    setSelection({"55"});
    press(Qt::Key_Down);   // to 58, at the end: scrolled just far enough to show it
    const QRect target = view->visualRect(view->rows().index(58));
    EXPECT_GT(bar->value(), 0);
    // The target's bottom lands on the viewport's last pixel row, so the grid scrolled no further
    // than needed.
    EXPECT_EQ(target.bottom(), view->viewport()->height() - 1);
}

// The list keeps sixty items but gains a new first one, loses its last and swaps two; the scroll
// value must stay at 600 rather than return to the top.
TEST_F(GridViewTest, NewResultsKeepTheScrollPosition)
{
    QList<Item> many;
    for (int i = 0; i < 60; ++i)
        many.append(item(QString::number(i)));
    setItems(many);
    view->verticalScrollBar()->setValue(600);
    many.removeLast();
    many.prepend(item(QStringLiteral("new")));
    std::swap(many[10], many[11]);
    setItems(many);
    EXPECT_EQ(view->verticalScrollBar()->value(), 600);
}

// A refresh of a large result (here every item selected at once) keeps the rows, their indexes
// and the scroll position, and makes again only the cells of the rows near the screen; a row
// further away shows the change once it is scrolled to.
TEST_F(GridViewTest, ARefreshOfManyItemsRemakesOnlyTheCellsNearTheScreen)
{
    QList<Item> many;
    QSet<QString> all;
    for (int i = 0; i < 3000; ++i) {
        many.append(item(QString::number(i)));
        all.insert(many.last().id);
    }
    setItems(many);
    QScrollBar* bar = view->verticalScrollBar();
    QCoreApplication::processEvents();   // the scroll bar shown, the layout settled
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const QPoint middle = view->viewport()->rect().center();
    // Scans down from the viewport's centre in 4-pixel steps until a point falls on a tile,
    // because the centre may lie in a gap between tiles.
    int onScreen = -1;
    for (int y = middle.y(); onScreen < 0 && y < view->viewport()->height(); y += 4)
        onScreen = view->indexAt(QPoint(middle.x(), y)).row();
    ASSERT_GT(onScreen, 0);
    // A reset or a layout change would move or invalidate a persistent index, so its row staying
    // put shows that neither happened.
    const QPersistentModelIndex kept = view->rows().index(onScreen);
    // Every kind of model change is counted, so the check can require that only dataChanged was
    // used.
    QSignalSpy resets(&view->rows(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy layouts(&view->rows(), &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy inserts(&view->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&view->rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&view->rows(), &QAbstractItemModel::dataChanged);

    library->setSelectedIDs(all);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->rows().cell(onScreen).selected; }, 2000));
    EXPECT_EQ(resets.count() + layouts.count() + inserts.count() + removals.count(), 0);
    EXPECT_GT(changes.count(), 0);
    EXPECT_LT(changes.count(), 100);   // the rows of the screen and of one above and below
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(kept.row(), onScreen);
    // Row 0 lies far above the screen, so its cell keeps the old selected flag until it is
    // scrolled into view.
    EXPECT_FALSE(view->rows().cell(0).selected);   // far away: made again once scrolled to

    bar->setValue(0);
    // Scrolling to the top refreshes row 0 at once, with no wait for events.
    EXPECT_TRUE(view->rows().cell(0).selected);
    // rowOf maps an id to its row, here the last of 3000.
    EXPECT_EQ(view->rows().rowOf(QStringLiteral("2999")), 2999);
}

// Captions are written as tiles come near the screen and kept between results: whatever is
// scrolled to shows its caption, and a caption follows a change of its item or its locations.
TEST_F(GridViewTest, CaptionsFollowTheScrollAndTheirItems)
{
    QList<Item> many;
    for (int i = 0; i < 60; ++i)
        many.append(item(QString::number(i)));
    many[0].kind = MediaKind::document;
    many[0].uti = QStringLiteral("application/x-no-such-type");
    many[59].kind = MediaKind::video;
    Location copy;
    copy.local = true;
    copy.size = 1'500;
    // Locations are set before the items, so the first caption already has a size: 1,500 bytes of
    // an unknown document type gives Document, 2 KB.
    library->setItemLocations({{QStringLiteral("0"), {copy}}});
    setItems(many);
    const auto caption = [&](int row) { return view->rows().cell(row).caption; };
    EXPECT_EQ(caption(0), QStringLiteral("Document, 2 KB"));
    EXPECT_EQ(caption(1), QStringLiteral("Photo"));

    // Scrolling to the bottom writes the captions of the rows near the end straight away.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_EQ(caption(59), QStringLiteral("Video"));
    EXPECT_EQ(caption(58), QStringLiteral("Photo"));

    // The same ids, changed: the captions on screen and off screen are written anew.
    many[59].kind = MediaKind::audio;
    many[0].kind = MediaKind::photo;
    // setItems is called without the helper's wait, so the case waits for the caption itself.
    library->setItems(many);
    EXPECT_TRUE(QTest::qWaitFor([&] { return caption(59) == QStringLiteral("Audio"); }, 2000)) << caption(59).toStdString();
    view->verticalScrollBar()->setValue(0);
    EXPECT_EQ(caption(0), QStringLiteral("Photo"));

    many[0].kind = MediaKind::document;
    library->setItems(many);
    copy.size = 5'000'000;
    // The item turns back into a document and then only its locations change; the caption must
    // follow both and end at the new size, 5,000,000 bytes as 5 MB.
    library->setItemLocations({{QStringLiteral("0"), {copy}}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return caption(0) == QStringLiteral("Document, 5 MB"); }, 2000)) << caption(0).toStdString();
}

// A name is drawn as written, cut with an ellipsis to its tile's width, also after the tiles
// change width; a name that looks like markup is not read as markup.
TEST_F(GridViewTest, NamesAreDrawnAsWrittenAndCutToTheirTile)
{
    // The first name holds tags that a rich-text reading would turn into bold text; the second is
    // a long name on which the elision is checked.
    QList<Item> named{item("1"), item("2")};
    named[0].filename = QStringLiteral("<b>IMG</b>_0001.jpg");
    named[1].filename = QStringLiteral("A rather long name of a scan from the attic, box 12, page 7.tiff");
    setItems(named);
    for (const int width : {520, 640}) {
        SCOPED_TRACE(width);
        view->resize(width, 400);
        QCoreApplication::processEvents();
        const QImage grid = view->viewport()->grab().toImage();
        const QFont font = GridCellDelegate::nameFont(view->font());
        const QFontMetrics metrics(font);
        for (int row = 0; row < named.size(); ++row) {
            const QRect cell = view->visualRect(view->rows().index(row));
            // The name line starts one pixel below the tile plus the cell spacing, spans the
            // cell's width and is one line of the name font high.
            const QRect line(cell.left(), GridCellDelegate::tileRect(cell).bottom() + 1 + grid::cellSpacing, cell.width(),
                             metrics.height());
            // Starting from the grabbed strip keeps size and format equal; it is then repainted
            // with the base colour and the elided name, so an equal image means the grid drew
            // exactly that plain text.
            QImage expected = grid.copy(line);
            QPainter painter(&expected);
            painter.fillRect(expected.rect(), view->viewport()->palette().color(QPalette::Base));
            painter.setFont(font);
            painter.setPen(view->palette().color(QPalette::Text));
            painter.drawText(expected.rect(), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(named[row].filename, Qt::ElideRight, line.width()));
            painter.end();
            EXPECT_EQ(grid.copy(line), expected) << named[row].filename.toStdString();
        }
    }
}

// Tiles are drawn without a clip: the placeholder's pixmap carries the rounded corners, where
// the grid's background shows through.
TEST_F(GridViewTest, APlaceholderTileHasRoundedCorners)
{
    setItems(seven);
    const QImage grid = view->viewport()->grab().toImage();
    const QRect tile = GridCellDelegate::tileRect(view->visualRect(view->rows().index(0)));
    // The pixel two pixels outside the tile's top-left corner is taken as the grid's background.
    const QColor background = grid.pixelColor(tile.topLeft() - QPoint(2, 2));
    // The tile's own corner pixels match the background, so the corners are rounded off, while the
    // centre and the middle of the top edge share the tile's colour.
    EXPECT_EQ(grid.pixelColor(tile.topLeft()), background);
    EXPECT_EQ(grid.pixelColor(tile.bottomRight()), background);
    EXPECT_NE(grid.pixelColor(tile.center()), background);
    EXPECT_EQ(grid.pixelColor(tile.center().x(), tile.top()), grid.pixelColor(tile.center()));
}

// Tab brings the keyboard to the grid and a ring along its edge shows it; a click, which shows
// where it went by itself, does not draw it.
TEST_F(GridViewTest, TheKeyboardBroughtByTabWearsARingAlongTheGrid)
{
    setItems(seven);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The ring counts as shown when the pixel one row from the top, in the middle of the viewport,
    // has the highlight colour.
    const auto ringShown = [&] {
        const QImage grid = view->viewport()->grab().toImage();
        return grid.pixelColor(grid.width() / 2, 1) == view->palette().color(QPalette::Highlight);
    };
    view->clearFocus();
    EXPECT_FALSE(ringShown());
    // Tab and Backtab focus reasons draw the ring; a mouse click keeps the focus but removes the
    // ring, and losing the focus removes it too.
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_TRUE(ringShown());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(1));
    EXPECT_TRUE(view->hasFocus());
    EXPECT_FALSE(ringShown());
    view->clearFocus();
    view->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(ringShown());
    view->clearFocus();
    EXPECT_FALSE(ringShown());
}

TEST_F(GridViewTest, EditCommandsFollowTheSelectionAndThePlace)
{
    setItems(seven);
    // The commands are a snapshot, so they are fetched again after the selection and the filters
    // change.
    GridCommands commands = view->gridCommands();
    EXPECT_FALSE(commands.hasSelection);
    EXPECT_FALSE(commands.canPaste);   // no source filter
    EXPECT_TRUE(commands.hasItems);

    setSelection({"2"});
    // With source S1 and path trip as filters the spy accepts a paste, so canPaste turns on and
    // paste passes both along.
    library->setSourceFilter(QStringLiteral("S1"));
    library->setPathFilter(QStringLiteral("trip"));
    commands = view->gridCommands();
    EXPECT_TRUE(commands.hasSelection);
    EXPECT_TRUE(commands.canPaste);
    commands.copy();
    commands.paste();
    commands.deleteSelection();
    commands.selectAll();
    EXPECT_EQ(actions->takeCalls(), QStringList({"copy", "paste:S1:trip", "trash", "selectAll"}));
}

TEST_F(GridViewTest, HoverAndContextMenus)
{
    setItems(seven);
    // Enter and Leave sent to the viewport report the pointer coming into and leaving the grid.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(actions->takeCalls(), QStringList({"pointer:in", "pointer:out"}));

    QSignalSpy itemMenus(view.get(), &GridView::itemMenuRequested);
    QSignalSpy groupMenus(view.get(), &GridView::groupMenuRequested);
    // The event goes straight to the viewport with the row's centre as its position.
    const auto rightClick = [&](int row) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, centreOf(row), view->viewport()->mapToGlobal(centreOf(row)));
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    setSelection({"2", "3"});
    rightClick(2);   // one of several selected
    rightClick(4);   // not selected
    setSelection({"2"});
    rightClick(1);   // the only selected one
    // Only the click on one of several selected items opens the group menu; a click on an
    // unselected item or on the only selected one opens the item menu.
    ASSERT_EQ(groupMenus.count(), 1);
    EXPECT_EQ(groupMenus.at(0).at(0).toString(), QStringLiteral("3"));
    ASSERT_EQ(itemMenus.count(), 2);
    EXPECT_EQ(itemMenus.at(0).at(0).value<Item>().id, QStringLiteral("5"));
    EXPECT_EQ(itemMenus.at(1).at(1).toString(), QStringLiteral("2"));
    EXPECT_TRUE(actions->takeCalls().isEmpty());   // a right click selects nothing
}

TEST_F(GridViewTest, EveryTileHasAShareAnchorUnderItsItemId)
{
    setItems(seven);
    // Anchors are kept in the Library by item id, so a tile's anchor can be found without going
    // through the view.
    ShareAnchor* anchor = library->anchors.value(QStringLiteral("2"));
    ASSERT_TRUE(anchor);
    const QRect tile = *anchor->screenRect();
    EXPECT_EQ(tile.topLeft(), view->viewport()->mapToGlobal(view->visualRect(view->rows().index(1)).topLeft()));
    // The anchor's rect is the tile's in global coordinates, with a 4:3 shape.
    EXPECT_NEAR(tile.height(), tile.width() * 3.0 / 4, 1);

    // Many tiles' anchors stay off the widget's children, which Qt walks on every repaint.
    QList<Item> many;
    for (int i = 0; i < 600; ++i)
        many.append(item(QString::number(i)));
    setItems(many);
    EXPECT_EQ(library->anchors.size(), 600);
    // With 600 tiles, fewer than 20 children shows the anchors are not children of the view.
    EXPECT_LT(view->children().size(), 20);

    setItems({item("2")});
    // A new result drops the anchors of items it no longer holds.
    EXPECT_EQ(library->anchors.size(), 1);
    view->hide();
    EXPECT_FALSE(library->anchors.value(QStringLiteral("2"))->screenRect());   // the pointer then
    view.reset();
    // Destroying the view removes its last anchors from the Library.
    EXPECT_TRUE(library->anchors.isEmpty());
}

} // namespace
