/*
 * The Index methods behind the panel's counts, summaries and per-item details, each one or a few
 * SQL statements over `files`, `items` and `sources` in db_. summary tries the kept-total forms in
 * order and, when none covers the view, sums the view's items by kind and their files' sizes.
 * Location rows share one column list, locationColumns, which locationFromRow reads by position.
 * The batched methods split the item ids with forEachBatch and merge each batch's rows into one
 * hash.
 */
#include "Pellmar/index/Index.h"

#include "Pellmar/index/IndexKeptSummary.h"
#include "Pellmar/index/IndexNotBackedUp.h"
#include "Pellmar/index/IndexRows.h"

namespace {

// Read by locationFromRow, from `files` as f joined with `sources` as s.
const QString locationColumns =
    QStringLiteral("f.id, f.source_id, s.name, s.volume_uuid, f.rel_path, f.size, f.mtime, f.local, f.asset_id");

// Columns are read by position, so their order must match locationColumns; locations() appends
// item_id as column 9 after these nine.
Location locationFromRow(const Statement& row)
{
    Location location;
    location.id = row.int64(0);
    location.sourceID = row.text(1);
    location.sourceName = row.text(2);
    location.volumeUUID = row.text(3);
    location.relativePath = row.text(4);
    location.size = row.int64(5);
    location.modified = row.real(6);
    location.local = row.boolean(7);
    location.assetID = row.text(8);
    return location;
}

// Binds values to the placeholders in order and returns one Location per row, in the statement's
// own order.
QList<Location> readLocations(Database& database, const QString& sql, const SqlValues& values)
{
    Statement statement(database.db(), sql);
    statement.bind(values);
    QList<Location> locations;
    while (statement.step())
        locations.append(locationFromRow(statement));
    return locations;
}

// Reads the first column of the first row, giving 0 when the statement yields no row.
qint64 count(Database& database, const SqlClause& query)
{
    Statement statement(database.db(), query.text);
    statement.bind(query.values);
    return statement.step() ? statement.int64(0) : 0;
}

} // namespace

qint64 Index::countScope(const QStringList& keys)
{
    return countItemsInScope(db_, keys);
}

qint64 Index::countNotBackedUp(const std::optional<QStringList>& keys)
{
    if (!keys) {
        // Every lone item names an item (an item goes only once no file names it), so the lone
        // items of the counted sources, less the twinned ones, are the count: a few kept rows.
        const QString sources = loneCopySources();
        // COALESCE turns sources with no lone_totals rows into 0; for example 10 lone items, 3 of
        // them twinned, give 7.
        return count(db_, {QStringLiteral("SELECT (SELECT COALESCE(SUM(items), 0) FROM lone_totals WHERE source_id IN (") + sources
                               + QStringLiteral(")) - (SELECT COUNT(*) FROM (") + twinnedLoneItems()
                               + QStringLiteral(") WHERE source_id IN (") + sources + QStringLiteral("))"),
                           {}});
    }
    // With scope keys, the count is left to the scope query and the kept totals are not used.
    return countNotBackedUpInScope(db_, *keys);
}

qint64 Index::countFavorites(const QString& workspaceID, const std::optional<QStringList>& keys)
{
    return countFavoritesInScope(db_, workspaceID, keys);
}

// The returned summary comes whole from the first kept form that answers, or else from the row
// queries below.
LocationSummary Index::summary(const ViewFilter& filter)
{
    // The first form that covers the view answers; each reads what the index keeps for it.
    for (const auto keptForm : {notBackedUpSummary, wholeIndexSummary, wholeSourceSummary, folderSummary, scopeSummary,
                                favoritesSummary}) {
        if (std::optional<LocationSummary> kept = keptForm(db_, filter))
            return *kept;
    }
    // Any other view (a smart group, favorites in a source, the items not backed up in a folder or
    // scope) is counted from its rows.
    ViewFilter view = filter;
    // The filters come from a copy with onlyHere off, and the count of items found only here is
    // taken on its own at the end.
    view.onlyHere = false;
    const SqlClause filters = filterClauses(view);

    // "1 = 1" keeps every file, and place narrows only the file sums below, not the kind counts.
    SqlClause place{QStringLiteral("1 = 1"), {}};
    if (filter.source)
        place = folderCondition(*filter.source, filter.path);
    else if (filter.scope)
        place = scopeClause(*filter.scope);

    LocationSummary summary;

    // One row per kind holds its item count and the range of its capture dates.
    SqlClause kinds{QStringLiteral("SELECT kind, COUNT(*), MIN(captured_at), MAX(captured_at) FROM items WHERE 1 = 1"), {}};
    kinds.append(filters);
    kinds.text += QStringLiteral(" GROUP BY kind");
    Statement kindRows(db_.db(), kinds.text);
    kindRows.bind(kinds.values);
    while (kindRows.step()) {
        // A kind that maps to no MediaKind adds no count, but its dates still widen the range
        // below.
        if (const std::optional<MediaKind> kind = mediaKindFromRawValue(kindRows.int64(0)))
            summary.count(*kind) = kindRows.int64(1);
        if (const std::optional<double> earliest = kindRows.optionalReal(2); earliest && (!summary.earliest || *earliest < *summary.earliest))
            summary.earliest = earliest;
        if (const std::optional<double> latest = kindRows.optionalReal(3); latest && (!summary.latest || *latest >= *summary.latest))
            summary.latest = latest;
    }

    // SUM(local = 0) counts the files that are not local, and the third sum adds only the sizes of
    // files whose item has kind 3; COALESCE gives 0 when no file matches.
    SqlClause sizes{QStringLiteral("SELECT COALESCE(SUM(size), 0), COALESCE(SUM(local = 0), 0), COALESCE(SUM(CASE WHEN "
                                   "item_id IN (SELECT id FROM items WHERE kind = 3) THEN size ELSE 0 END), 0) FROM files WHERE "),
                    {}};
    sizes.append(place);
    sizes.text += QStringLiteral(" AND item_id IN (SELECT id FROM items WHERE 1 = 1");
    sizes.append(filters);
    sizes.text += u')';
    Statement sizeRow(db_.db(), sizes.text);
    sizeRow.bind(sizes.values);
    // The aggregate yields one row even when no file matches, so all three fields are set.
    if (sizeRow.step()) {
        summary.size = sizeRow.int64(0);
        summary.notLocal = sizeRow.int64(1);
        summary.documentSize = sizeRow.int64(2);
    }

    // Only a source's view gets the onlyHere count, from the same filters plus onlyHereClause for
    // its path.
    if (filter.source) {
        SqlClause onlyHere{QStringLiteral("SELECT COUNT(*) FROM items WHERE 1 = 1"), {}};
        onlyHere.append(filters);
        onlyHere.append(onlyHereClause(*filter.source, filter.path));
        summary.onlyHere = count(db_, onlyHere);
    }
    return summary;
}

std::optional<Item> Index::itemByID(const QString& itemID)
{
    // Returns nothing when no item has this id.
    Statement statement(db_.db(), QStringLiteral("SELECT ") + itemColumns() + QStringLiteral(" FROM items WHERE id = ?"));
    statement.bind({itemID});
    if (!statement.step())
        return std::nullopt;
    return itemFromRow(statement);
}

std::optional<QString> Index::fullError(const QString& itemID)
{
    // Nothing comes back either when the item is missing or when its full_error is NULL.
    Statement statement(db_.db(), QStringLiteral("SELECT full_error FROM items WHERE id = ? AND full_error IS NOT NULL"));
    statement.bind({itemID});
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

// Only files with a quick_hash count, and items with no such file are left out of the hash. For
// example, files with asset ids A, A and '' (id 7) give the distinct values A and f7, so 2 copies.
QHash<QString, qint64> Index::copyCounts(const QStringList& itemIDs)
{
    QHash<QString, qint64> counts;
    forEachBatch(itemIDs, [&](const QStringList& batch) {
        // All files of one photo library asset (one per album it is in) are a single copy.
        Statement statement(db_.db(), QStringLiteral("SELECT item_id, COUNT(DISTINCT CASE WHEN asset_id = '' THEN 'f' || id "
                                                     "ELSE asset_id END) FROM files WHERE quick_hash IS NOT NULL AND item_id IN (")
                                          + placeholders(batch.size()) + QStringLiteral(") GROUP BY item_id"));
        statement.bind(SqlValues(batch.begin(), batch.end()));
        while (statement.step())
            counts.insert(statement.text(0), statement.int64(1));
    });
    return counts;
}

QHash<QString, QList<Location>> Index::locations(const QStringList& itemIDs)
{
    // Each id in one batch only, so that every item's list comes whole from one ordered statement.
    QStringList ids = itemIDs;
    ids.removeDuplicates();
    QHash<QString, QList<Location>> locations;
    forEachBatch(ids, [&](const QStringList& batch) {
        Statement statement(db_.db(), QStringLiteral("SELECT ") + locationColumns
                                          + QStringLiteral(", f.item_id FROM files f JOIN sources s ON s.id = f.source_id "
                                                           "WHERE f.quick_hash IS NOT NULL AND f.item_id IN (")
                                          + placeholders(batch.size()) + QStringLiteral(") ORDER BY s.added_at"));
        statement.bind(SqlValues(batch.begin(), batch.end()));
        while (statement.step())
            locations[statement.text(9)].append(locationFromRow(statement));
    });
    return locations;
}

QList<Location> Index::probableDuplicates(const QString& itemID)
{
    // itemID is bound twice, once to leave the item itself out and once to read its weak_id. An
    // empty weak_id matches nothing, and an unknown id gives a NULL weak_id, so the result is
    // empty.
    return readLocations(db_,
                         QStringLiteral("SELECT ") + locationColumns
                             + QStringLiteral(" FROM files f JOIN sources s ON s.id = f.source_id JOIN items i ON i.id = f.item_id "
                                              "WHERE i.id != ? AND i.weak_id != '' AND i.weak_id = (SELECT weak_id FROM items "
                                              "WHERE id = ?) ORDER BY s.added_at"),
                         {itemID, itemID});
}

QList<Location> Index::locationsOfItem(const QString& itemID, Database& database)
{
    // Reads through the given database instead of db_, and only files with a quick_hash, ordered
    // by their source's added_at.
    return readLocations(database,
                         QStringLiteral("SELECT ") + locationColumns
                             + QStringLiteral(" FROM files f JOIN sources s ON s.id = f.source_id WHERE f.item_id = ? AND f.quick_hash IS NOT NULL "
                                              "ORDER BY s.added_at"),
                         {itemID});
}
