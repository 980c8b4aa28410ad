#include "Pellmar/views/grid/ItemGridModel.h"

#include <QTextDocument>

#include <algorithm>
#include <numeric>
#include <vector>

void ItemGridModel::reconcile(const QStringList& ids)
{
    reconcile(ids, nullptr);
}

void ItemGridModel::reconcile(const QStringList& ids, const QList<grid::Cell>* cells)
{
    rowByIdStale_ = true;
    QHash<QString, int> positions;
    positions.reserve(ids.size());
    for (int i = 0; i < ids.size(); ++i)
        positions.insert(ids.at(i), i);
    removeMissing(positions);
    reorder(positions);
    insertNew(ids, cells);
}

void ItemGridModel::apply(const QList<grid::Cell>& cells)
{
    QStringList ids;
    ids.reserve(cells.size());
    for (const grid::Cell& cell : cells)
        ids.append(cell.id);
    reconcile(ids, &cells);
    for (int row = 0; row < cells.size(); ++row)
        setCell(row, cells.at(row));
}

void ItemGridModel::setCell(int row, const grid::Cell& cell)
{
    if (rows_.at(row) == cell)
        return;
    rows_[row] = cell;
    Q_EMIT dataChanged(index(row), index(row));
}

void ItemGridModel::removeMissing(const QHash<QString, int>& positions)
{
    // From the end, one removal per run of consecutive rows.
    int row = int(rows_.size()) - 1;
    while (row >= 0) {
        if (positions.contains(rows_.at(row).id)) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && !positions.contains(rows_.at(row).id))
            --row;
        beginRemoveRows({}, row + 1, last);
        rows_.remove(row + 1, last - row);
        endRemoveRows();
    }
}

// Puts the kept rows in their new order in one layout change, the view's indexes following their
// items; no change when the order is kept.
void ItemGridModel::reorder(const QHash<QString, int>& positions)
{
    std::vector<int> target(rows_.size());
    for (int row = 0; row < rows_.size(); ++row)
        target[row] = positions.value(rows_.at(row).id);
    if (std::is_sorted(target.cbegin(), target.cend()))
        return;

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // byTarget: the old rows in their new order; newRows: each old row's new row.
    std::vector<int> byTarget(rows_.size());
    std::iota(byTarget.begin(), byTarget.end(), 0);
    std::sort(byTarget.begin(), byTarget.end(), [&](int a, int b) { return target[a] < target[b]; });
    QList<grid::Cell> reordered;
    reordered.reserve(rows_.size());
    QList<int> newRows(rows_.size());
    for (int row = 0; row < int(byTarget.size()); ++row) {
        reordered.append(std::move(rows_[byTarget[row]]));
        newRows[byTarget[row]] = row;
    }
    rows_.swap(reordered);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& old : persistent)
        moved.append(index(newRows.value(old.row())));
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The rows are the kept items in their new order: inserts the new ones, a run at a time, each
// with its cell of `cells`, or a cell that holds only its id.
void ItemGridModel::insertNew(const QStringList& ids, const QList<grid::Cell>* cells)
{
    for (int target = 0; target < ids.size();) {
        // The next kept row, if any, sits at `target`.
        const auto isKept = [&](int i) { return target < rows_.size() && rows_.at(target).id == ids.at(i); };
        if (isKept(target)) {
            ++target;
            continue;
        }
        int end = target + 1;
        while (end < ids.size() && !isKept(end))
            ++end;
        beginInsertRows({}, target, end - 1);
        rows_.insert(target, end - target, grid::Cell());
        for (int row = target; row < end; ++row) {
            if (cells)
                rows_[row] = cells->at(row);
            else
                rows_[row].id = ids.at(row);
        }
        endInsertRows();
        target = end;
    }
}

int ItemGridModel::rowOf(const QString& id) const
{
    if (rowByIdStale_) {
        rowById_.clear();
        rowById_.reserve(rows_.size());
        for (int row = 0; row < rows_.size(); ++row)
            rowById_.insert(rows_.at(row).id, row);
        rowByIdStale_ = false;
    }
    return rowById_.value(id, -1);
}

int ItemGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ItemGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return rows_.at(index.row()).name;
    // The whole name, which a narrow tile shortens; a name is never markup.
    if (role == Qt::ToolTipRole)
        return Qt::convertFromPlainText(rows_.at(index.row()).name, Qt::WhiteSpaceNormal);
    return {};
}
