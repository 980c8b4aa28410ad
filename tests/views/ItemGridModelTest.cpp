/*
 * Checks that ItemGridModel::apply turns each new list of cells into inserts, removes and layout
 * changes matched by id, never a model reset, so persistent indexes follow their items. It also
 * checks that any reorder, however far rows travel, costs one layout change and no row moves, and
 * that dataChanged is sent only for rows whose cell differs. A QAbstractItemModelTester watches
 * every signal sequence against the model's rows.
 */
#include "Pellmar/views/grid/ItemGridModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each id gets a cell named id plus ".jpg", all sharing one caption, so lists built from the same
// ids compare equal cell by cell unless the caption differs.
QList<grid::Cell> cells(const QStringList& ids, const QString& caption = {})
{
    QList<grid::Cell> result;
    for (const QString& id : ids)
        result.append({.id = id, .name = id + QStringLiteral(".jpg"), .caption = caption});
    return result;
}

QStringList ids(const ItemGridModel& model)
{
    QStringList result;
    for (const grid::Cell& cell : model.cells())
        result.append(cell.id);
    return result;
}

} // namespace

TEST(ItemGridModelTest, NewResultsAreAppliedAsDiffsByIdNeverAsResets)
{
    ItemGridModel model;
    // Fatal mode stops the test at the first signal sequence that disagrees with the model's rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.apply(cells({"A", "B", "C", "D", "E"}));

    const QPersistentModelIndex a = model.index(0);
    const QPersistentModelIndex e = model.index(4);
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    const struct {
        QStringList next;
    } steps[] = {
        {{"E", "A", "X", "C"}},                 // moved, inserted, removed in one go
        {{"C", "X", "A", "E"}},                 // reversed
        {{"Y", "C", "X", "A", "E", "Z"}},       // grown at both ends
        {{"A", "E"}},                           // shrunk from both sides
    };
    for (const auto& step : steps) {
        model.apply(cells(step.next));
        EXPECT_EQ(ids(model), step.next);
        EXPECT_EQ(a.row(), step.next.indexOf("A"));   // the view's indexes follow their items
        EXPECT_EQ(e.row(), step.next.indexOf("E"));
    }
    EXPECT_EQ(resets.count(), 0);
    // Kept rows change relative order in the first two steps only; in steps three and four the
    // kept rows stay in the same order.
    EXPECT_EQ(layouts.count(), 2);   // the steps that reorder kept rows
    EXPECT_EQ(changes.count(), 0);   // no row changed its contents

    // Same ids with a new caption: rows 0 and 1 both differ, and although adjacent they give two
    // signals.
    model.apply(cells({"A", "E"}, QStringLiteral("Dec 10, 2026")));
    EXPECT_EQ(changes.count(), 2);
    // An empty list removes every row, which invalidates the persistent index.
    model.apply({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(a.isValid());
}

TEST(ItemGridModelTest, AReorderIsOneLayoutChangeHoweverFarRowsMove)
{
    ItemGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList order;
    for (int i = 0; i < 500; ++i)
        order.append(QString::number(i));
    model.apply(cells(order));
    const QPersistentModelIndex ten = model.index(10);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

    order.swapItemsAt(10, 400);
    model.apply(cells(order));
    std::reverse(order.begin(), order.end());
    model.apply(cells(order));
    EXPECT_EQ(ids(model), order);
    // After the swap, "10" sits at row 400; reversing 500 rows moves it to 499 - 400 = 99.
    EXPECT_EQ(ten.row(), 99);
    // Every row one place on, the last to the front: one cycle through all of them.
    std::rotate(order.begin(), order.end() - 1, order.end());
    model.apply(cells(order));
    EXPECT_EQ(ids(model), order);
    // The rotation shifts every row one place on, so 99 becomes 100.
    EXPECT_EQ(ten.row(), 100);
    EXPECT_EQ(model.rowOf(order.at(0)), 0);
    EXPECT_EQ(moves.count(), 0);
    // Each of the three applies reorders kept rows, giving one layoutChanged apiece and no
    // rowsMoved.
    EXPECT_EQ(layouts.count(), 3);
}

TEST(ItemGridModelTest, OnlyRowsWhoseCellChangedAreAnnounced)
{
    ItemGridModel model;
    QList<grid::Cell> before = cells({"A", "B", "C"});
    model.apply(before);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    QList<grid::Cell> after = before;
    after[1].selected = true;
    std::swap(after[0], after[2]);   // C moves to the front and A to the back, unchanged
    model.apply(after);

    ASSERT_EQ(changes.count(), 1);
    // The single signal's top-left index is row 1, where B stays; the swapped A and C are equal
    // cells and send nothing.
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_TRUE(model.cell(1).selected);
    EXPECT_EQ(model.rowOf(QStringLiteral("A")), 2);
    // An id that is not in the model gives -1.
    EXPECT_EQ(model.rowOf(QStringLiteral("nope")), -1);
}
