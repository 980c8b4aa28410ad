#include "Pellmar/index/Index.h"

#include "Pellmar/index/Hashing.h"
#include "Pellmar/index/IndexRows.h"
#include "Pellmar/index/IndexScope.h"

#include <QJsonArray>
#include <QJsonDocument>

// Content identity beyond the quick hash: the tails and whole-content digests kept with file rows,
// and items that split once their files are found to differ.

namespace {

// The columns of a ContentCopy, read from files `f` joined to items `i`.
const QString contentCopyColumns =
    QStringLiteral("f.id, i.id, i.quick_hash, f.source_id, f.rel_path, f.size, f.local, f.asset_id, f.tail_hash");

QList<Index::ContentCopy> readContentCopies(Statement& rows)
{
    QList<Index::ContentCopy> copies;
    while (rows.step()) {
        copies.append(Index::ContentCopy{
            .fileID = rows.int64(0),
            .itemID = rows.text(1),
            .itemKey = rows.text(2),
            .sourceID = rows.text(3),
            .relativePath = rows.text(4),
            .size = rows.int64(5),
            .local = rows.boolean(6),
            .assetID = rows.text(7),
            .tailHash = rows.isNull(8) ? std::nullopt : std::optional(rows.text(8)),
        });
    }
    return copies;
}

// The files larger than the quick hash reads of the items of `items` (a subquery giving id and
// quick_hash) whose key is a quick hash alone and that hold two or more such files, at least one of
// them with an unknown tail, on a source of the JSON array bound to `sourcesParameter` when it is
// given. `?1` is bound to the size the quick hash reads.
QString uncheckedCopiesQuery(const QString& items, const QString& sourcesParameter = {})
{
    const QString large = QStringLiteral("g.item_id = i.id AND g.quick_hash = i.quick_hash AND g.size > ?1");
    const QString onSources = sourcesParameter.isEmpty()
        ? QString()
        : QStringLiteral(" AND g.source_id IN (SELECT value FROM json_each(%1))").arg(sourcesParameter);
    return QStringLiteral("SELECT %1 FROM (%2) i JOIN files f ON f.item_id = i.id AND f.quick_hash = i.quick_hash AND "
                          "f.size > ?1 WHERE length(i.quick_hash) = 64 AND i.quick_hash NOT LIKE 'unhashed:%' AND "
                          "(SELECT count(*) FROM files g WHERE %3) > 1 AND EXISTS (SELECT 1 FROM files g WHERE %3 AND "
                          "g.tail_hash IS NULL%4) ORDER BY i.id, f.id")
        .arg(contentCopyColumns, items, large, onSources);
}

QString jsonArray(const QStringList& values)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

// The copies of the items of `items` (a subquery giving id, quick_hash and filename) that hold at
// least `fewest` hashed files larger than the quick hash reads, one of them without a current digest
// of its whole content. `?1` is bound to the size the quick hash reads.
QString undigestedCopiesQuery(const QString& items, int fewest)
{
    const QString large = QStringLiteral("g.item_id = i.id AND g.quick_hash = i.quick_hash AND g.size > ?1");
    return QStringLiteral("SELECT f.id, i.id, i.quick_hash, i.filename, f.source_id, f.rel_path, f.size, f.mtime, f.local, "
                          "f.asset_id, "
                          "CASE WHEN f.content_stamp = f.size || '/' || f.mtime THEN f.content_hash END FROM (%1) i "
                          "JOIN files f ON f.item_id = i.id AND f.quick_hash = i.quick_hash AND f.size > ?1 WHERE "
                          "i.quick_hash NOT LIKE 'unhashed:%' AND (SELECT count(*) FROM files g WHERE %2) > %3 AND "
                          "EXISTS (SELECT 1 FROM files g WHERE %2 AND g.content_stamp IS NOT g.size || '/' || g.mtime) "
                          "ORDER BY i.id, f.id")
        .arg(items, large, QString::number(fewest - 1));
}

// The same for the items that hold two or more such files: those that may hold different contents.
QString undigestedCopiesQuery(const QString& items)
{
    return undigestedCopiesQuery(items, 2);
}

QList<Index::FullCopy> readFullCopies(Statement& rows)
{
    QList<Index::FullCopy> copies;
    while (rows.step()) {
        copies.append(Index::FullCopy{
            .itemID = rows.text(1),
            .itemKey = rows.text(2),
            .itemName = rows.text(3),
            .file = Location{.id = rows.int64(0),
                             .sourceID = rows.text(4),
                             .relativePath = rows.text(5),
                             .size = rows.int64(6),
                             .modified = rows.real(7),
                             .local = rows.boolean(8),
                             .assetID = rows.text(9)},
            .digest = rows.isNull(10) ? std::nullopt : std::optional(rows.text(10)),
        });
    }
    return copies;
}

// A pass's step covers at most `window` items in id order after `afterItemID`: the id the next
// step begins after (empty once no item follows).
QString itemWindow(Database& db, const QString& afterItemID, qint64 window)
{
    Statement last(db.db(), QStringLiteral("SELECT id FROM items WHERE id > ? ORDER BY id LIMIT 1 OFFSET ?"));
    last.bind({afterItemID, window - 1});
    return last.step() ? last.text(0) : QString();
}

// The step's items as a subquery giving id, quick_hash and filename; ?2 is `afterItemID`, ?3 `window`.
const QString windowItems = QStringLiteral("SELECT id, quick_hash, filename FROM items WHERE id > ?2 ORDER BY id LIMIT ?3");

// The rows of `query` (made from a subquery of items, binding ?1 to the size the quick hash reads)
// for the given items, read by `read`, in batches.
template <typename Copy>
QList<Copy> copiesOfItems(Database& db, const QStringList& itemIDs, QString (*query)(const QString&),
                          QList<Copy> (*read)(Statement&))
{
    QList<Copy> copies;
    forEachBatch(itemIDs, [&](const QStringList& batch) {
        // Numbered from ?2 on: the query binds ?1 to the size.
        SqlValues values{quickHashPrefixLength};
        QStringList numbered;
        for (const QString& id : batch) {
            values.push_back(id);
            numbered.append(QStringLiteral("?%1").arg(values.size()));
        }
        Statement rows(db.db(), query(QStringLiteral("SELECT id, quick_hash, filename FROM items WHERE id IN (%1)")
                                          .arg(numbered.join(QStringLiteral(", ")))));
        rows.bind(values);
        copies.append(read(rows));
    });
    return copies;
}

// The next `window` item ids after `afterItemID` that have a file on the source that `condition`
// (on the files table) admits, in the order of the index of files by source and item; with the last
// of them, where the next window begins, when the window is full.
QStringList sourceItemWindow(Database& db, const QString& condition, const QString& sourceID, const QString& afterItemID,
                             qint64 window, QString& lastItemID)
{
    Statement items(db.db(), QStringLiteral("SELECT DISTINCT item_id FROM files WHERE source_id = ?1 AND item_id > ?2 "
                                            "AND size > ?3 AND (%1) ORDER BY item_id LIMIT ?4")
                                 .arg(condition));
    items.bind({sourceID, afterItemID, quickHashPrefixLength, window});
    QStringList ids;
    while (items.step())
        ids.append(items.text(0));
    if (ids.size() == window)
        lastItemID = ids.last();
    return ids;
}

} // namespace

Index::UndigestedCopies Index::undigestedCopies(const QString& afterItemID, qint64 window)
{
    UndigestedCopies step{.lastItemID = itemWindow(db_, afterItemID, window)};
    Statement rows(db_.db(), undigestedCopiesQuery(windowItems));
    rows.bind({quickHashPrefixLength, afterItemID, window});
    step.copies = readFullCopies(rows);
    return step;
}

Index::UndigestedCopies Index::undigestedCopies(const QString& sourceID, const QString& afterItemID, qint64 window)
{
    UndigestedCopies step;
    const QStringList ids = sourceItemWindow(
        db_, QStringLiteral("quick_hash IS NOT NULL AND content_stamp IS NOT size || '/' || mtime"), sourceID,
        afterItemID, window, step.lastItemID);
    if (ids.isEmpty())
        return step;
    Statement rows(db_.db(), undigestedCopiesQuery(QStringLiteral("SELECT id, quick_hash, filename FROM items WHERE id IN "
                                                                  "(SELECT value FROM json_each(?2))")));
    rows.bind({quickHashPrefixLength, jsonArray(ids)});
    step.copies = readFullCopies(rows);
    return step;
}

QList<Index::FullCopy> Index::undigestedCopiesSince(qint64 afterFileID)
{
    Statement rows(db_.db(), undigestedCopiesQuery(QStringLiteral("SELECT id, quick_hash, filename FROM items WHERE id IN "
                                                                  "(SELECT item_id FROM files WHERE id > ?2)")));
    rows.bind({quickHashPrefixLength, afterFileID});
    return readFullCopies(rows);
}

QList<Index::FullCopy> Index::undigestedCopiesOf(const QStringList& itemIDs)
{
    return copiesOfItems(db_, itemIDs, undigestedCopiesQuery, readFullCopies);
}

QList<Index::FullCopy> Index::undigestedCopiesOfFiles(const QList<qint64>& fileIDs)
{
    Statement rows(db_.db(), undigestedCopiesQuery(QStringLiteral("SELECT id, quick_hash, filename FROM items WHERE id IN "
                                                                  "(SELECT item_id FROM files WHERE id IN (SELECT value "
                                                                  "FROM json_each(?2)))")));
    rows.bind({quickHashPrefixLength, jsonIDs(fileIDs)});
    return readFullCopies(rows);
}

namespace {

// The file rows hashed into an item that a connection keeps between two takeLinkedFiles().
constexpr qsizetype linkedFilesKept = 100000;

} // namespace

void Index::noteLinked(qint64 fileID)
{
    if (!linkedFiles_)
        return;
    if (linkedFiles_->size() >= linkedFilesKept)
        linkedFiles_.reset();
    else
        linkedFiles_->append(fileID);
}

std::optional<QList<qint64>> Index::takeLinkedFiles()
{
    return std::exchange(linkedFiles_, QList<qint64>());
}

void Index::setContentDigest(qint64 fileID, qint64 size, double modified, const QString& digest)
{
    db_.run(QStringLiteral("UPDATE files SET content_hash = ?, content_stamp = size || '/' || mtime WHERE id = ? AND "
                           "size = ? AND mtime = ?"),
            {digest, fileID, size, modified});
}

QList<Index::ContentCopy> Index::contentCopies(const QString& quickHash)
{
    // Keys are lowercase hexadecimal: every extension of the quick hash sorts below it followed by "g".
    const KeptStatement rows = db_.kept(QStringLiteral("SELECT %1 FROM items i JOIN files f ON f.item_id = i.id AND "
                                                       "f.quick_hash IS NOT NULL WHERE i.quick_hash >= ? AND "
                                                       "i.quick_hash < ? ORDER BY f.id")
                                            .arg(contentCopyColumns));
    rows->bind({quickHash, quickHash + QLatin1Char('g')});
    return readContentCopies(*rows);
}

Index::UncheckedCopies Index::uncheckedCopies(const QString& sourceID, const QString& afterItemID, qint64 window)
{
    UncheckedCopies step;
    const QStringList ids =
        sourceItemWindow(db_, QStringLiteral("tail_hash IS NULL"), sourceID, afterItemID, window, step.lastItemID);
    if (ids.isEmpty())
        return step;
    Statement rows(db_.db(), uncheckedCopiesQuery(QStringLiteral("SELECT id, quick_hash FROM items WHERE id IN (SELECT "
                                                                 "value FROM json_each(?2))")));
    rows.bind({quickHashPrefixLength, jsonArray(ids)});
    step.copies = readContentCopies(rows);
    return step;
}

QList<Index::ContentCopy> Index::uncheckedCopiesOf(const QStringList& itemIDs)
{
    return copiesOfItems(db_, itemIDs, [](const QString& items) { return uncheckedCopiesQuery(items); }, readContentCopies);
}

QList<Index::ContentCopy> Index::uncheckedCopiesSince(qint64 afterFileID, const QStringList& sourceIDs)
{
    Statement rows(db_.db(), uncheckedCopiesQuery(QStringLiteral("SELECT id, quick_hash FROM items WHERE id IN (SELECT "
                                                                 "item_id FROM files WHERE id > ?2)"),
                                                  QStringLiteral("?3")));
    rows.bind({quickHashPrefixLength, afterFileID, jsonArray(sourceIDs)});
    return readContentCopies(rows);
}

qint64 Index::lastFileID()
{
    Statement row(db_.db(), QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM files"));
    return row.step() ? row.int64(0) : 0;
}

qint64 Index::settleTails(const QString& itemID, const QString& itemKey, const QHash<qint64, QString>& readTails)
{
    Transaction transaction(db_);
    Statement rows(db_.db(), QStringLiteral("SELECT id, tail_hash FROM files WHERE item_id = ? AND quick_hash = ? AND "
                                            "size > ? ORDER BY id"));
    rows.bind({itemID, itemKey, quickHashPrefixLength});
    QList<std::pair<qint64, std::optional<QString>>> files;
    while (rows.step())
        files.append({rows.int64(0), rows.isNull(1) ? std::nullopt : std::optional(rows.text(1))});

    std::optional<QString> itemTail;
    for (const auto& [fileID, kept] : files) {
        if (kept && !itemTail)
            itemTail = kept;
    }
    for (const auto& [fileID, kept] : files) {
        if (!itemTail && readTails.contains(fileID))
            itemTail = readTails.value(fileID);
    }
    if (!itemTail)
        return 0;

    qint64 reset = 0;
    for (const auto& [fileID, kept] : files) {
        const std::optional<QString> tail = kept ? kept : readTails.contains(fileID) ? std::optional(readTails.value(fileID))
                                                                                     : std::nullopt;
        if (!tail)
            continue;   // a copy that could not be read stays as it is
        if (*tail == *itemTail) {
            if (!kept)
                db_.run(QStringLiteral("UPDATE files SET tail_hash = ? WHERE id = ?"), {*tail, fileID});
            continue;
        }
        // Hashed again, the file finds the item's tail kept and gets the key of its own content.
        db_.run(QStringLiteral("UPDATE files SET quick_hash = NULL, tail_hash = NULL, state = ?, error = NULL WHERE id = ?"),
                {rawValue(FileState::found), fileID});
        ++reset;
    }
    transaction.commit();
    return reset;
}

void Index::setTailHash(qint64 fileID, const QString& itemKey, const QString& tailHash)
{
    db_.run(QStringLiteral("UPDATE files SET tail_hash = ? WHERE id = ? AND quick_hash = ?"), {tailHash, fileID, itemKey});
}

QString Index::separateCopies(const CopySplit& split)
{
    Transaction transaction(db_);
    QString itemID = split.item.id;
    if (insertItem(db_, split.item)) {
        writeSearchText(db_, itemID, split.searchText);
    } else {
        Statement existing(db_.db(), QStringLiteral("SELECT id FROM items WHERE quick_hash = ?"));
        existing.bind({split.item.quickHash});
        if (existing.step())
            itemID = existing.text(0);
    }
    Statement move(db_.db(), QStringLiteral("UPDATE files SET quick_hash = ?, item_id = ? WHERE id = ? AND item_id = ?"));
    qint64 moved = 0;
    for (const qint64 fileID : split.fileIDs) {
        move.bind({split.item.quickHash, itemID, fileID, split.formerItemID}).step();
        moved += db_.changes();
    }
    db_.run(QStringLiteral("UPDATE items SET modified_at = (SELECT MAX(mtime) FROM files WHERE item_id = ?1), added_at = "
                           "(SELECT MAX(added_at) FROM files WHERE item_id = ?1) WHERE id = ?1"),
            {itemID});
    if (split.formerName && moved > 0) {
        renameItem(db_, *split.formerName, QStringLiteral("?"), split.formerItemID);
        writeSearchText(db_, split.formerItemID, split.formerSearchText);
        // The file the item was named after left: the user saw and marked its content, so the
        // favorites go with it.
        if (itemID != split.formerItemID) {
            db_.run(QStringLiteral("INSERT OR IGNORE INTO favorites (workspace_id, item_id, added_at) SELECT workspace_id, "
                                   "?, added_at FROM favorites WHERE item_id = ?"),
                    {itemID, split.formerItemID});
            db_.run(QStringLiteral("DELETE FROM favorites WHERE item_id = ?"), {split.formerItemID});
        }
    }
    removeItemIfOrphan(db_, itemID);
    removeItemIfOrphan(db_, split.formerItemID);
    transaction.commit();
    return itemID;
}

QList<Index::FullCopy> Index::undigestedKeptFavoriteCopies()
{
    // Keys are lowercase hexadecimal: every extension of a quick hash sorts below it followed by "g".
    Statement rows(db_.db(), undigestedCopiesQuery(QStringLiteral(
                                                       "SELECT i.id, i.quick_hash, i.filename FROM (SELECT DISTINCT substr("
                                                       "quick_hash, 1, 64) AS prefix FROM kept_favorites WHERE length("
                                                       "quick_hash) > 64) AS k JOIN items i ON i.quick_hash >= k.prefix AND "
                                                       "i.quick_hash < k.prefix || 'g'"),
                                                   1));
    rows.bind({quickHashPrefixLength});
    return readFullCopies(rows);
}

qint64 Index::returnKeptFavorites(const QList<qint64>& fileIDs)
{
    // Most indexes keep no favorite by a digest: one probe, and nothing more.
    if (fileIDs.isEmpty()
        || firstInteger(db_, QStringLiteral("SELECT EXISTS (SELECT 1 FROM kept_favorites WHERE length(quick_hash) > 64)"))
               .value_or(0)
            == 0)
        return 0;
    QJsonArray ids;
    for (const qint64 id : fileIDs)
        ids.append(id);
    // A file's digest counts once every current digest of its item agrees with it: an item whose
    // files differ is not split yet, and which of its parts keeps it is not known.
    Statement found(db_.db(), QStringLiteral(
        "SELECT DISTINCT k.quick_hash, k.workspace_id, k.added_at, f.item_id FROM files f JOIN kept_favorites k ON "
        "k.quick_hash = substr(f.quick_hash, 1, 64) || f.content_hash WHERE f.id IN (SELECT value FROM json_each(?)) AND "
        "f.item_id IS NOT NULL AND f.content_stamp = f.size || '/' || f.mtime AND NOT EXISTS (SELECT 1 FROM files g WHERE "
        "g.item_id = f.item_id AND g.quick_hash = f.quick_hash AND g.content_stamp = g.size || '/' || g.mtime AND "
        "g.content_hash != f.content_hash)"));
    found.bind({QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))});
    struct Returning {
        QString key;
        QString workspaceID;
        double addedAt;
        QString itemID;
    };
    QList<Returning> returning;
    while (found.step())
        returning.append({found.text(0), found.text(1), found.real(2), found.text(3)});
    if (returning.isEmpty())
        return 0;
    Transaction transaction(db_);
    for (const Returning& favorite : returning) {
        db_.run(QStringLiteral("INSERT OR IGNORE INTO favorites (workspace_id, item_id, added_at) VALUES (?, ?, ?)"),
                {favorite.workspaceID, favorite.itemID, favorite.addedAt});
        db_.run(QStringLiteral("DELETE FROM kept_favorites WHERE quick_hash = ? AND workspace_id = ?"),
                {favorite.key, favorite.workspaceID});
    }
    transaction.commit();
    return returning.size();
}
