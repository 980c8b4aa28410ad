#pragma once

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Model.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

// Every query that returns items selects the same fourteen columns in the same order, so that
// one reader turns any of their rows into an Item.
inline constexpr int itemColumnCount = 14;

// The row ids as a JSON array, for "IN (SELECT value FROM json_each(?))".
QString jsonIDs(const QList<qint64>& ids);

// "id, quick_hash, kind, …, uti".
QString itemColumns();

// Links a file row to the item `itemID` with its content key and state, writing what the item holds
// onto the row (see IndexTallies.h) in the same write, so that the triggers find nothing to correct on it.
void linkFileRow(Database& db, qint64 fileID, const QString& quickHash, const std::optional<QString>& tailHash,
                 const QString& itemID, FileState state);

// The Item of the row the statement stands on. A kind that names no MediaKind reads as a photo;
// a NULL capture date as none.
Item itemFromRow(const Statement& row);

// The rows of the full-text table that match an FTS5 value (matchQuery), in ascending order.
std::shared_ptr<const RowIDs> searchMatches(Database& db, const QString& match);

// Inserts the item unless an item holds its content key already; true when it was inserted.
bool insertItem(Database& db, const Item& item);
// The same for the item of a file row, with the file's modification and addition dates: the row is
// written once instead of inserted and then updated, which rewrites its entries in the date indexes.
// Inserts nothing when the file row is missing.
bool insertItemOfFile(Database& db, const Item& item, qint64 fileID);

// The key that a favorite of the item aliased `i` in a query waits under once its item is gone (a
// rebuild, a damaged index left behind), for the item of its content that indexing makes again: the
// item's content key; but for a quick hash that several items hold (their files differ further on),
// the quick hash followed by the digest of the whole content that its files hold, preferring the
// file it is named after. Which item keeps the quick hash alone after a rebuild depends on the order
// the files are hashed in; the digest is read again whichever way they are split.
QString keptFavoriteKey();

// Relative paths use "/" between components and have none at either end.
// The path without its last component; "" for a path of one component.
QString parentPath(const QString& relativePath);
QStringView parentPath(QStringView relativePath);
// The last component of a path.
QString lastComponent(const QString& relativePath);
QStringView lastComponent(QStringView relativePath);

// Gives the item of `itemCondition` (the text after "WHERE id = ", with one "?" for `conditionValue`)
// the file name of a copy that was renamed or moved, with the weak id made from that name by SQLite's
// lower(), which folds the ASCII letters only.
void renameItem(Database& db, const QString& filename, const QString& itemCondition, const SqlValue& conditionValue);

// Clean-ups of items that no file row names any more, shared by the write operations. Each looks
// only at the items that the write could have left without files, and finds search rows by rowid
// through the index on the full-text table's item-id column: never a scan of a whole table.

// The one item, with its search row, when no file row names it.
void removeItemIfOrphan(Database& db, const QString& itemID);
// The search row of one item.
void removeSearchRow(Database& db, const QString& itemID);
// Replaces the item's search row with `text`.
void writeSearchText(Database& db, const QString& itemID, const QString& text);
// The search row of an item that has none yet (one inserted in this transaction): nothing to look
// up in the full-text table, whose reads flush the rows it holds in memory.
void addSearchText(Database& db, const QString& itemID, const QString& text);
