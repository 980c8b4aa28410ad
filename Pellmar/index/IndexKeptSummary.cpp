#include "Pellmar/index/IndexKeptSummary.h"

#include "Pellmar/index/IdSet.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Adds what items of one kind (its stored value) hold to the summary.
void addFigures(LocationSummary& summary, qint64 kind, qint64 items, qint64 size, qint64 notLocal)
{
    if (const std::optional<MediaKind> known = mediaKindFromRawValue(kind))
        summary.count(*known) += items;
    summary.size += size;
    summary.notLocal += notLocal;
    if (kind == rawValue(MediaKind::document))
        summary.documentSize += size;
}

void widenDates(LocationSummary& summary, std::optional<double> earliest, std::optional<double> latest)
{
    if (earliest && (!summary.earliest || *earliest < *summary.earliest))
        summary.earliest = earliest;
    if (latest && (!summary.latest || *latest > *summary.latest))
        summary.latest = latest;
}

// Adds one row of kept totals: kind, items, size, files not on this computer, first and last
// capture date.
void addKindRow(const Statement& row, LocationSummary& summary)
{
    addFigures(summary, row.int64(0), row.int64(1), row.int64(2), row.int64(3));
    widenDates(summary, row.optionalReal(4), row.optionalReal(5));
}

SqlValue kindValue(const ViewFilter& filter)
{
    return filter.kind ? SqlValue(rawValue(*filter.kind)) : SqlValue();
}

} // namespace

void readAheadFolders(Database& db, const QStringList& folderKeys)
{
    // At most 16 MiB of leaves in all: a folder of hundreds of thousands of files is read through
    // the rest of the way by the walk's own read-ahead.
    constexpr std::size_t mostLeaves = 4096;
    for (const QString& key : folderKeys) {
        const ScopeKey folder = ScopeKey::parse(key);
        const QByteArray source = folder.sourceID.toUtf8();
        // The range of folderCondition.
        db.readAheadRange(QStringLiteral("files_folder_items"), {source, (folder.path + u'/').toUtf8()},
                          {source, (folder.path + u'0').toUtf8()}, mostLeaves / std::size_t(folderKeys.size()));
    }
}

std::optional<LocationSummary> wholeIndexSummary(Database& db, const ViewFilter& filter)
{
    // A smart group narrows only a source's view, so without a source it changes nothing here.
    if (filter.source || filter.scope || filter.favoritesWorkspace || filter.notBackedUp)
        return std::nullopt;

    // One statement, so that the totals and the dates come from the same state of the index; the
    // dates are the ends of each kind's range in the index of items by kind and capture date.
    Statement totals(db.db(), QStringLiteral("SELECT t.kind, t.items, t.size, t.not_local, (SELECT MIN(captured_at) FROM items "
                                             "WHERE kind = t.kind), (SELECT MAX(captured_at) FROM items WHERE kind = t.kind) "
                                             "FROM kind_totals AS t WHERE ? IS NULL OR t.kind = ?"));
    totals.bind({kindValue(filter), kindValue(filter)});
    LocationSummary summary;
    while (totals.step())
        addKindRow(totals, summary);
    return summary;
}

std::optional<LocationSummary> wholeSourceSummary(Database& db, const ViewFilter& filter)
{
    if (!filter.source || !filter.path.isEmpty() || filter.smart || filter.favoritesWorkspace || filter.notBackedUp)
        return std::nullopt;

    // One statement, as above. The items only here are the source's single copies and the items
    // with no copy at all that a file reset by a change names in the source; such items have a
    // place in the source, so a kind without one has none of them either. The reset files are few:
    // they lead the join, not the items of the kind.
    Statement totals(db.db(), QStringLiteral(
        "SELECT t.kind, t.items, t.size, t.not_local, (SELECT MIN(captured_at) FROM item_places WHERE source_id = t.source_id "
        "AND kind = t.kind), (SELECT MAX(captured_at) FROM item_places WHERE source_id = t.source_id AND kind = t.kind), "
        "(SELECT COALESCE(SUM(items), 0) FROM lone_totals WHERE source_id = t.source_id AND kind = t.kind) + (SELECT "
        "COUNT(DISTINCT f.item_id) FROM files AS f INDEXED BY files_reset_item CROSS JOIN items AS i ON i.id = f.item_id WHERE "
        "f.quick_hash IS NULL AND f.item_id IS NOT NULL AND f.source_id = t.source_id AND i.kind = t.kind AND NOT EXISTS "
        "(SELECT 1 FROM item_sources WHERE item_id = f.item_id)) FROM place_totals AS t WHERE t.source_id = ? AND t.kind >= 0 "
        "AND (? IS NULL OR t.kind = ?)"));
    totals.bind({*filter.source, kindValue(filter), kindValue(filter)});
    LocationSummary summary;
    while (totals.step()) {
        addKindRow(totals, summary);
        summary.onlyHere += totals.int64(6);
    }
    return summary;
}

namespace {

// One item of the rows that addFileRows groups by id.
struct GroupedItem {
    qint64 kind = 0;
    qint64 copiesHere = 0;   // its files among the rows that are copies of it
    qint64 copies = 0;       // its copies anywhere
};

// Whether the one copy of an item lies in the place (a condition on `files`), read from the index
// of hashed files.
bool copyLiesIn(Database& db, QByteArrayView itemID, const SqlClause& place)
{
    SqlClause query{QStringLiteral("SELECT 1 FROM files INDEXED BY files_hashed_item WHERE item_id = ? AND quick_hash IS NOT "
                                   "NULL AND "),
                    {QString::fromUtf8(itemID)}};
    query.append(place);
    Statement probe(db.db(), query.text);
    probe.bind(query.values);
    return probe.step();
}

// Adds up a statement's file rows, counting each item once however many of its files are among
// them. Columns: item id, kind, capture date, size, whether not on this computer, whether the item
// counts here, whether the file is a copy of its item, and how many copies the item has. The one
// copy of an item with a single copy counts as it comes, without its id: no other copy can repeat
// it, and most files are such copies. Any other row is grouped by item; an item met only through
// files that are no copy, whose one copy lies elsewhere, is looked up in `place`, where the rows
// come from, in case its copy was among them. With `withOnlyHere`, an item whose copies all lie
// among the rows counts as only here.
void addFileRows(Database& db, const SqlClause& query, const SqlClause& place, bool withOnlyHere, LocationSummary& summary)
{
    Statement rows(db.db(), query.text);
    rows.bind(query.values);
    std::map<qint64, qint64> items;
    qint64 onlyHere = 0;
    IdSet groupedIDs;
    std::vector<GroupedItem> grouped;   // by the number of its id in groupedIDs
    while (rows.step()) {
        const qint64 kind = rows.int64(1);
        addFigures(summary, kind, 0, rows.int64(3), rows.int64(4));
        const std::optional<double> captured = rows.optionalReal(2);
        widenDates(summary, captured, captured);
        if (!rows.boolean(5))
            continue;
        const bool isCopy = rows.boolean(6);
        const qint64 copies = rows.int64(7);
        if (isCopy && copies == 1) {
            ++items[kind];
            ++onlyHere;
            continue;
        }
        const IdSet::Inserted id = groupedIDs.insert(rows.utf8(0));
        if (id.added)
            grouped.emplace_back();
        GroupedItem& item = grouped[std::size_t(id.number)];
        item.kind = kind;
        item.copiesHere += isCopy ? 1 : 0;
        item.copies = copies;
    }
    for (std::size_t number = 0; number < grouped.size(); ++number) {
        const GroupedItem& figures = grouped[number];
        if (figures.copiesHere == 0 && figures.copies == 1 && copyLiesIn(db, groupedIDs.at(qsizetype(number)), place))
            continue;   // counted with its copy
        ++items[figures.kind];
        onlyHere += figures.copiesHere == figures.copies ? 1 : 0;
    }
    for (const auto& [kind, count] : items)
        addFigures(summary, kind, count, 0, 0);
    if (withOnlyHere)
        summary.onlyHere += onlyHere;
}

} // namespace

std::optional<LocationSummary> folderSummary(Database& db, const ViewFilter& filter)
{
    if (!filter.source || filter.path.isEmpty() || filter.smart || filter.favoritesWorkspace || filter.notBackedUp)
        return std::nullopt;

    // The files below the folder in path order, with what each keeps of its item: each item counts
    // once however many of its files lie there, and is only here when all its copies are among them.
    const SqlValue kind = kindValue(filter);
    const SqlClause place = folderCondition(*filter.source, filter.path);
    readAheadFolders(db, {*filter.source + u'|' + filter.path});
    SqlClause query{QStringLiteral("SELECT item_id, item_kind, item_captured_at, size, local = 0, 1, is_copy, item_copies FROM "
                                   "files INDEXED BY files_folder_items WHERE item_kind IS NOT NULL AND (? IS NULL OR item_kind = "
                                   "?) AND "),
                    {kind, kind}};
    query.append(place);
    LocationSummary summary;
    addFileRows(db, query, place, true, summary);
    return summary;
}

namespace {

// The items with a file in at least one of the sources, per kind (its stored value), each item
// once: the kept counts of items by the set of sources holding them, for every set that meets these.
std::map<qint64, qint64> itemsInSources(Database& db, const QStringList& sources, const SqlValue& kind)
{
    std::map<qint64, qint64> items;
    if (sources.isEmpty())
        return items;
    Statement sets(db.db(), QStringLiteral("SELECT sources, kind, items FROM place_sets WHERE kind >= 0 AND (? IS NULL OR kind = ?)"));
    sets.bind({kind, kind});
    while (sets.step()) {
        const QStringList holders = sets.text(0).split(u'|');
        if (std::ranges::any_of(holders, [&](const QString& holder) { return sources.contains(holder); }))
            items[sets.int64(1)] += sets.int64(2);
    }
    return items;
}

// "p.source_id IN (…)": the kept places (item_places as p) in one of the sources.
SqlClause placeInSources(const QStringList& sources)
{
    SqlClause clause{QStringLiteral("p.source_id IN "), {}};
    clause.text += valueList(sources, clause.values);
    return clause;
}

// Whether one of the sources holds a file of the item `itemID` (a column); with no sources, false
// without a look at the kept places.
SqlClause heldBySources(const QString& itemID, const QStringList& sources)
{
    if (sources.isEmpty())
        return {QStringLiteral("0"), {}};
    SqlClause clause{QStringLiteral("EXISTS (SELECT 1 FROM item_places AS p WHERE p.item_id = ") + itemID + QStringLiteral(" AND "), {}};
    clause.append(placeInSources(sources));
    clause.text += u')';
    return clause;
}

} // namespace

std::optional<LocationSummary> scopeSummary(Database& db, const ViewFilter& filter)
{
    if (filter.source || !filter.scope || filter.favoritesWorkspace || filter.notBackedUp)
        return std::nullopt;

    ReadSnapshot snapshot(db);
    const auto [wholeSources, folderKeys] = ScopeParts::split(*filter.scope);
    const SqlValue kind = kindValue(filter);
    LocationSummary summary;

    // The whole sources: their items once each, and what their files add up to with the first and
    // last capture date of each kind from the kept places in date order.
    for (const auto& [kindOf, items] : itemsInSources(db, wholeSources, kind))
        addFigures(summary, kindOf, items, 0, 0);
    SqlClause totals{QStringLiteral("SELECT t.kind, 0, t.size, t.not_local, (SELECT MIN(captured_at) FROM item_places WHERE "
                                    "source_id = t.source_id AND kind = t.kind), (SELECT MAX(captured_at) FROM item_places WHERE "
                                    "source_id = t.source_id AND kind = t.kind) FROM place_totals AS t WHERE t.kind >= 0 AND "
                                    "(? IS NULL OR t.kind = ?) AND t.source_id IN "),
                     {kind, kind}};
    totals.text += valueList(wholeSources, totals.values);
    Statement totalRows(db.db(), totals.text);
    totalRows.bind(totals.values);
    while (totalRows.step())
        addKindRow(totalRows, summary);

    // The folders of other sources, file by file: their items count unless a whole source holds them.
    if (!folderKeys.isEmpty()) {
        readAheadFolders(db, folderKeys);
        SqlClause files{QStringLiteral("SELECT f.item_id, f.item_kind, f.item_captured_at, f.size, f.local = 0, NOT "), {}};
        files.append(heldBySources(QStringLiteral("f.item_id"), wholeSources));
        files.text += QStringLiteral(", f.is_copy, f.item_copies FROM files AS f INDEXED BY files_folder_items WHERE f.item_kind IS "
                                     "NOT NULL AND (? IS NULL OR f.item_kind = ?) AND ");
        files.values.insert(files.values.end(), {kind, kind});
        addFileRows(db, eachFolderRows(folderKeys, files), scopeClause(folderKeys), false, summary);
    }
    return summary;
}

namespace {

// "favorite": the items marked favorite in the workspace (its one value) or in the photo library.
const QString favoriteIDs = QStringLiteral("WITH favorite (id) AS (") + favoriteItemIDs() + QStringLiteral(") ");

// The files of a workspace's favorites in the view's place (everything or a scope), as rows for
// addFileRows; with no place, a favorite with no file at all still has a row. The favorites are
// few: each one's kept places are looked up directly, and the files of the scope's folders, read
// one by one, are looked up among them. Both keep their item's kind and capture date, so that an
// item itself is read only for a favorite without a file.
SqlClause favoriteFileRows(const ViewFilter& filter)
{
    const SqlValue kind = kindValue(filter);
    if (!filter.scope) {
        const QString ofItem = QStringLiteral("CASE WHEN p.item_id IS NULL THEN (SELECT %1 FROM items WHERE id = f.id) ELSE p.%1 END");
        return {favoriteIDs + QStringLiteral("SELECT id, kind, captured_at, size, not_local, 1, 0, 0 FROM (SELECT f.id AS id, ")
                    + ofItem.arg(QStringLiteral("kind")) + QStringLiteral(" AS kind, ") + ofItem.arg(QStringLiteral("captured_at"))
                    + QStringLiteral(" AS captured_at, p.size AS size, p.not_local AS not_local FROM favorite AS f LEFT JOIN "
                                     "item_places AS p ON p.item_id = f.id WHERE p.item_id IS NOT NULL OR EXISTS (SELECT 1 FROM "
                                     "items WHERE id = f.id)) WHERE ? IS NULL OR kind = ?"),
                {*filter.favoritesWorkspace, kind, kind}};
    }
    return favoriteRowsInScope(*filter.favoritesWorkspace, *filter.scope, kind,
                               QStringLiteral("f.id, p.kind, p.captured_at, p.size, p.not_local, 1, 0, 0"),
                               QStringLiteral("item_id, item_kind, item_captured_at, size, local = 0, 1, 0, 0"));
}

} // namespace

std::optional<LocationSummary> favoritesSummary(Database& db, const ViewFilter& filter)
{
    if (!filter.favoritesWorkspace || filter.source || filter.notBackedUp)
        return std::nullopt;
    LocationSummary summary;
    // Rows of kept places as well as of files, all grouped by item: none is taken for a lone copy.
    addFileRows(db, favoriteFileRows(filter), {}, false, summary);
    return summary;
}

qint64 countFavoritesInScope(Database& db, const QString& workspaceID, const std::optional<QStringList>& keys)
{
    // Without a scope every favorite item counts, whatever its files: two sets of ids to probe.
    SqlClause query{QStringLiteral("SELECT COUNT(*) FROM items WHERE id IN (SELECT item_id FROM favorites WHERE workspace_id = ?) "
                                   "OR id IN (SELECT item_id FROM files WHERE asset_id != '' AND favorite = 1 AND item_id IS NOT NULL)"),
                    {workspaceID}};
    if (keys) {
        const SqlClause rows = favoriteFileRows({.favoritesWorkspace = workspaceID, .scope = keys});
        query = {QStringLiteral("SELECT COUNT(DISTINCT id) FROM (") + rows.text + u')', rows.values};
    }
    Statement count(db.db(), query.text);
    count.bind(query.values);
    return count.step() ? count.int64(0) : 0;
}

qint64 countItemsInScope(Database& db, const QStringList& keys)
{
    ReadSnapshot snapshot(db);
    const auto [wholeSources, folderKeys] = ScopeParts::split(keys);
    qint64 count = 0;
    for (const auto& [kind, items] : itemsInSources(db, wholeSources, SqlValue()))
        count += items;
    if (folderKeys.isEmpty())
        return count;
    // The items of the folders' files that no whole source holds. The one copy of an item with a
    // single copy counts as it is: no other copy repeats it. The other files are grouped by item
    // (SQLite sorts the ids in bulk, faster than a distinct count inserts them one by one into a set),
    // and an item met only through files that are no copy counts unless its one copy is among them.
    readAheadFolders(db, folderKeys);
    const SqlClause held = heldBySources(QStringLiteral("f.item_id"), wholeSources);
    const auto folderFiles = [&](const QString& condition) {
        SqlClause select{QStringLiteral("SELECT f.item_id, f.item_copies FROM files AS f INDEXED BY files_folder_items WHERE "
                                        "f.item_kind IS NOT NULL AND %1 AND NOT ").arg(condition),
                         {}};
        select.append(held);
        select.text += QStringLiteral(" AND ");
        return eachFolderRows(folderKeys, select);
    };
    const SqlClause singles = folderFiles(QStringLiteral("f.is_copy = 1 AND f.item_copies = 1"));
    const SqlClause others = folderFiles(QStringLiteral("NOT (f.is_copy = 1 AND f.item_copies = 1)"));
    SqlClause query{QStringLiteral("SELECT (SELECT COUNT(*) FROM ("), {}};
    query.append(singles);
    query.text += QStringLiteral(")) + (SELECT COUNT(*) FROM (SELECT o.item_id FROM (");
    query.append(others);
    query.text += QStringLiteral(") AS o GROUP BY o.item_id HAVING MAX(o.item_copies) != 1 OR NOT EXISTS (SELECT 1 FROM files "
                                 "INDEXED BY files_hashed_item WHERE item_id = o.item_id AND quick_hash IS NOT NULL AND ");
    query.append(scopeClause(folderKeys));
    query.text += QStringLiteral(")))");
    Statement statement(db.db(), query.text);
    statement.bind(query.values);
    return statement.step() ? count + statement.int64(0) : count;
}
