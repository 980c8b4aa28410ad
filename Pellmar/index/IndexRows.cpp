/*
 * Shared helpers for the index's reads and writes: they build SQL fragments and JSON parameters,
 * insert items, link file rows to items, read an Item back from a row, split relative paths and
 * keep each item's full-text search row in step. Each takes the Database and runs its statements
 * directly; none opens a transaction of its own. Items are written and read in one fixed
 * fourteen-column order, which itemColumns and itemFromRow both follow. Search rows are found
 * through search_content's c0 column, so writeSearchText removes before it adds, while
 * addSearchText expects the item to have no row yet.
 */
#include "Pellmar/index/IndexRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <array>

namespace {

// The order must match the indexes 0 to 13 that itemFromRow reads; a column added here needs the
// reader and itemColumnCount changed too, and more names than itemColumnCount fail to compile.
constexpr std::array<const char*, itemColumnCount> itemColumnNames{
    "id", "quick_hash", "kind", "filename", "captured_at", "width", "height",
    "duration", "camera", "lens", "preview_ext", "proxy_ext", "poster_ext", "uti"};

} // namespace

QString jsonIDs(const QList<qint64>& ids)
{
    QJsonArray array;
    for (const qint64 id : ids)
        array.append(id);
    // Compact output has no spaces: ids {3, 17} give "[3,17]".
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString itemColumns()
{
    QStringList columns;
    for (const char* name : itemColumnNames)
        columns.append(QLatin1String(name));
    // Used as a SELECT list whose positions line up with itemFromRow's reads.
    return columns.join(QStringLiteral(", "));
}

std::shared_ptr<const RowIDs> searchMatches(Database& db, const QString& match)
{
    // ORDER BY rowid gives the ascending order that RowIDs::ascending is filled in.
    Statement statement(db.db(), QStringLiteral("SELECT rowid FROM search WHERE search MATCH ? ORDER BY rowid"));
    statement.bind({match});
    auto rows = std::make_shared<RowIDs>();
    while (statement.step())
        rows->ascending.push_back(statement.int64(0));
    return rows;
}

bool insertItem(Database& db, const Item& item)
{
    // OR IGNORE: a row that clashes on id or on the unique quick_hash leaves the table as it was,
    // and changes() below reads 0. modified_at and added_at keep their default of 0 here.
    db.run(QStringLiteral("INSERT OR IGNORE INTO items (id, quick_hash, kind, filename, captured_at, width, height, "
                          "duration, camera, lens, preview_ext, proxy_ext, poster_ext, created_at, weak_id, uti) VALUES "
                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {item.id, item.quickHash, rawValue(item.kind), item.filename, item.capturedAt, item.width, item.height,
            item.duration, item.camera, item.lens, item.previewExtension, item.proxyExtension, item.posterExtension,
            currentDate(), item.weakKey(), item.uti});
    // changes() counts the rows of the last statement alone, so an ignored insert returns false.
    return db.changes() > 0;
}

bool insertItemOfFile(Database& db, const Item& item, qint64 fileID)
{
    // The dates are those that raising the defaults (0) to the file's would give. They are read
    // first and inserted as values: an insert into items from a SELECT would have SQLite stage the
    // row in a temporary table, since the table has triggers.
    const KeptStatement file = db.kept(QStringLiteral("SELECT MAX(0, mtime), MAX(0, added_at) FROM files WHERE id = ?"));
    file->bind({fileID});
    // No file row: nothing is inserted and false is returned.
    if (!file->step())
        return false;
    // MAX(0, …) keeps the dates at or above the column default: an mtime of -5 reads as 0.
    const double modifiedAt = file->real(0);
    const double addedAt = file->real(1);
    // Frees the kept statement before the insert, so its next use starts from a clean bind.
    file->reset();
    db.run(QStringLiteral("INSERT OR IGNORE INTO items (id, quick_hash, kind, filename, captured_at, width, height, "
                          "duration, camera, lens, preview_ext, proxy_ext, poster_ext, created_at, weak_id, uti, "
                          "modified_at, added_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {item.id, item.quickHash, rawValue(item.kind), item.filename, item.capturedAt, item.width, item.height,
            item.duration, item.camera, item.lens, item.previewExtension, item.proxyExtension, item.posterExtension,
            currentDate(), item.weakKey(), item.uti, modifiedAt, addedAt});
    return db.changes() > 0;
}

// Example: a file of item A linked to item B with a hash gets B's summed copies + 1, since item_id
// IS NOT B; linking a hashed file to the item it already names adds 0. is_copy is 1 only when both
// a hash and an item are given.
void linkFileRow(Database& db, qint64 fileID, const QString& quickHash, const std::optional<QString>& tailHash,
                 const QString& itemID, FileState state)
{
    // The item's copies once the triggers have counted this file: one more when it becomes one of
    // them, having been none (of another item, or not hashed). Column names on the right are the
    // row's before the write.
    db.run(QStringLiteral("UPDATE files SET quick_hash = ?1, tail_hash = ?2, item_id = ?3, state = ?4, (item_kind, "
                          "item_captured_at) = (SELECT kind, captured_at FROM items WHERE id = ?3), item_copies = (SELECT "
                          "COALESCE(SUM(files), 0) FROM item_sources WHERE item_id = ?3) + (?1 IS NOT NULL AND ?3 IS NOT NULL "
                          "AND (item_id IS NOT ?3 OR quick_hash IS NULL)), is_copy = (?1 IS NOT NULL AND ?3 IS NOT NULL) "
                          "WHERE id = ?5"),
           {quickHash, tailHash, itemID, rawValue(state), fileID});
}

// The statement must have selected itemColumns(), in that order.
Item itemFromRow(const Statement& row)
{
    Item item;
    item.id = row.text(0);
    item.quickHash = row.text(1);
    // A raw kind that maps to no MediaKind falls back to photo, never to an error.
    item.kind = mediaKindFromRawValue(row.int64(2)).value_or(MediaKind::photo);
    item.filename = row.text(3);
    item.capturedAt = row.optionalReal(4);
    item.width = row.int64(5);
    item.height = row.int64(6);
    item.duration = row.real(7);
    item.camera = row.text(8);
    item.lens = row.text(9);
    item.previewExtension = row.text(10);
    item.proxyExtension = row.text(11);
    item.posterExtension = row.text(12);
    item.uti = row.text(13);
    return item;
}

// The CASE needs the query to alias items as `i`, and `g`/`o` are free aliases inside the
// subqueries.
QString keptFavoriteKey()
{
    // A digest that stands: read while the file's size and modification time were the row's.
    const QString digest = QStringLiteral(
        "(SELECT g.content_hash FROM files g WHERE g.item_id = i.id AND g.quick_hash = i.quick_hash AND g.content_stamp = "
        "g.size || '/' || g.mtime%1 LIMIT 1)");
    // Matches a path that ends in "/" plus the name, or is the name itself: for "a/IMG_1.jpg" and
    // "IMG_1.jpg", substr('/a/IMG_1.jpg', -10) is '/IMG_1.jpg'.
    const QString named = QStringLiteral(" AND substr('/' || g.rel_path, -length(i.filename) - 1) = '/' || i.filename");
    // Keys are lowercase hexadecimal: every extension of a quick hash sorts below it followed by "g".
    return QStringLiteral(
               "CASE WHEN length(i.quick_hash) >= 64 AND i.quick_hash NOT LIKE 'unhashed:%' AND EXISTS (SELECT 1 FROM items o "
               "WHERE o.quick_hash >= substr(i.quick_hash, 1, 64) AND o.quick_hash < substr(i.quick_hash, 1, 64) || 'g' AND "
               "o.id != i.id) THEN COALESCE(substr(i.quick_hash, 1, 64) || %1, substr(i.quick_hash, 1, 64) || %2, "
               "i.quick_hash) ELSE i.quick_hash END")
        .arg(digest.arg(named), digest.arg(QString()));
}

QString parentPath(const QString& relativePath)
{
    return parentPath(QStringView(relativePath)).toString();
}

QStringView parentPath(QStringView relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    // "a/b/c" gives "a/b"; "c", having no slash, gives an empty view.
    return slash < 0 ? QStringView() : relativePath.left(slash);
}

QString lastComponent(const QString& relativePath)
{
    // Shares the text when the path has one component.
    return relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
}

QStringView lastComponent(QStringView relativePath)
{
    // lastIndexOf returns -1 when there is no slash, so mid(0) keeps the whole path: "a/b" gives
    // "b", "c" gives "c".
    return relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
}

void renameItem(Database& db, const QString& filename, const QString& itemCondition, const SqlValue& conditionValue)
{
    // Same weak-id formula as the upgrade: "IMG.JPG", 4000×3000, captured at 1234.9 gives
    // "img.jpg|4000x3000|1234", since the CAST truncates; without a capture date or dimensions the
    // weak id is empty.
    db.run(QStringLiteral("UPDATE items SET filename = ?, weak_id = CASE WHEN captured_at IS NOT NULL AND width > 0 AND "
                          "height > 0 THEN lower(?) || '|' || width || 'x' || height || '|' || CAST(captured_at AS "
                          "INTEGER) ELSE '' END WHERE id = ")
               + itemCondition,
           {filename, filename, conditionValue});
}

void removeItemIfOrphan(Database& db, const QString& itemID)
{
    // The NOT EXISTS makes the delete conditional, so changes() > 0 means the item really went,
    // and only then is its search row dropped.
    db.run(QStringLiteral("DELETE FROM items WHERE id = ? AND NOT EXISTS (SELECT 1 FROM files WHERE item_id = ?)"),
           {itemID, itemID});
    if (db.changes() > 0)
        removeSearchRow(db, itemID);
}

void removeSearchRow(Database& db, const QString& itemID)
{
    // Deleting through `search` by rowid keeps the full-text index in step; c0 of the content
    // table holds the item id.
    db.run(QStringLiteral("DELETE FROM search WHERE rowid IN (SELECT id FROM search_content WHERE c0 = ?)"), {itemID});
}

void writeSearchText(Database& db, const QString& itemID, const QString& text)
{
    // Removal comes first so that the insert never leaves the item with two search rows.
    removeSearchRow(db, itemID);
    addSearchText(db, itemID, text);
}

void addSearchText(Database& db, const QString& itemID, const QString& text)
{
    db.run(QStringLiteral("INSERT INTO search (item_id, text) VALUES (?, ?)"), {itemID, text});
}
