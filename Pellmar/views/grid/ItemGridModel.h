#pragma once

#include "Pellmar/views/grid/GridCell.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <vector>

// The rows of the item grid: one Cell per item of the search result, in grid order, identified
// by the item's id. A new result is applied as a diff by id (rows removed, reordered in one
// layout change, inserted), never as a reset, so the view keeps its scroll position, its hover
// and its decoded pictures while searches repeat; a row is announced as changed only when its
// Cell differs. The work of a new order is a few lookups per row, so that a result of many
// thousands of items costs the GUI thread little.
class ItemGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Puts the rows in the order of `ids` (no id twice). Kept rows keep their cells; a new row's
    // cell holds only its id until setCell gives it one.
    void reconcile(const QStringList& ids);
    // The rows of `cells` (no id twice): reconcile, then each row's cell.
    void apply(const QList<grid::Cell>& cells);
    // Gives a row its cell, announcing the row when the cell differs.
    void setCell(int row, const grid::Cell& cell);

    const grid::Cell& cell(int row) const { return rows_.at(row); }
    const QList<grid::Cell>& cells() const { return rows_; }
    // The row of the item `id`, or -1.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void reconcile(const QStringList& ids, const QList<grid::Cell>* cells);
    void removeMissing(const std::vector<bool>& kept);
    void reorder(const std::vector<int>& newOrder);
    void insertNew(const QStringList& ids, const QList<grid::Cell>* cells);

    QList<grid::Cell> rows_;
    // Row by id, made again on the first rowOf after the rows changed.
    mutable QHash<QString, int> rowById_;
    mutable bool rowByIdStale_ = false;
};
