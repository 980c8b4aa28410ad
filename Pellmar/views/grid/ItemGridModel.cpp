#include "Pellmar/views/grid/ItemGridModel.h"

#include <QTextDocument>

#include <algorithm>
#include <vector>

void ItemGridModel::reconcile(const QStringList& ids)
{
    reconcile(ids, nullptr);
}

void ItemGridModel::reconcile(const QStringList& ids, const QList<grid::Cell>* cells)
{
    // The row each id of the result has now, or -1 for a new one; the rows no id keeps go.
    std::vector<int> oldRows(ids.size());
    std::vector<bool> kept(rows_.size());
    for (int i = 0; i < ids.size(); ++i) {
        const int old = rowOf(ids.at(i));
        // An id given twice keeps its row once; the second is a row of its own.
        oldRows[i] = old >= 0 && !kept[old] ? old : -1;
        if (oldRows[i] >= 0)
            kept[old] = true;
    }
    rowByIdStale_ = true;
    removeMissing(kept);
    // After the removal a kept row moved up by the rows removed before it.
    std::vector<int> keptRow(kept.size());
    int next = 0;
    for (size_t row = 0; row < kept.size(); ++row)
        keptRow[row] = kept[row] ? next++ : -1;
    std::vector<int> newOrder;   // the kept rows, as they now are, in the result's order
    newOrder.reserve(rows_.size());
    for (const int old : oldRows) {
        if (old >= 0)
            newOrder.push_back(keptRow[old]);
    }
    reorder(newOrder);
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

void ItemGridModel::removeMissing(const std::vector<bool>& kept)
{
    // From the end, one removal per run of consecutive rows.
    int row = int(rows_.size()) - 1;
    while (row >= 0) {
        if (kept[row]) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && !kept[row])
            --row;
        beginRemoveRows({}, row + 1, last);
        rows_.remove(row + 1, last - row);
        endRemoveRows();
    }
}

// Puts the rows in the order `newOrder` lists them in, in one layout change, the view's indexes
// following their items; no change when the order is kept. The rows are swapped in place along
// the cycles of the new order: a few rows that change places move only themselves, and the
// GUI thread asks for no new memory of the size of the result (fresh pages cost a fault each).
void ItemGridModel::reorder(const std::vector<int>& newOrder)
{
    if (std::is_sorted(newOrder.cbegin(), newOrder.cend()))
        return;

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRows(newOrder.size());   // each row's new row
    for (int row = 0; row < int(newOrder.size()); ++row)
        newRows[newOrder[row]] = row;
    std::vector<int> pending = newRows;
    for (int row = 0; row < int(pending.size()); ++row) {
        while (pending[row] != row) {
            const int target = pending[row];
            rows_.swapItemsAt(row, target);
            std::swap(pending[row], pending[target]);
        }
    }
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& old : persistent)
        moved.append(index(newRows[old.row()]));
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
        // Brought up to date in place rather than made anew: the table keeps its memory from
        // one result to the next.
        for (int row = 0; row < rows_.size(); ++row)
            rowById_[rows_.at(row).id] = row;
        rowById_.removeIf([this](const auto& entry) {
            const int row = entry.value();
            return row >= rows_.size() || rows_.at(row).id != entry.key();
        });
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
