#include "Pellmar/index/Index.h"

#include "Pellmar/index/IdSet.h"
#include "Pellmar/index/IndexKeptSummary.h"
#include "Pellmar/index/IndexRows.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

QString orderText(SortField sort, bool ascending)
{
    const QString direction = ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    switch (sort) {
    case SortField::name:
        return QStringLiteral("filename COLLATE NOCASE ") + direction + QStringLiteral(", id");
    case SortField::kind:
        return QStringLiteral("kind ") + direction + QStringLiteral(", captured_at DESC, modified_at DESC");
    case SortField::captured:
        // Items without a capture date come last in both directions.
        return ascending ? QStringLiteral("captured_at ASC NULLS LAST, modified_at DESC")
                         : QStringLiteral("captured_at DESC, modified_at DESC");
    case SortField::modified:
        return QStringLiteral("modified_at ") + direction;
    case SortField::added:
        return QStringLiteral("added_at ") + direction + QStringLiteral(", created_at ") + direction;
    }
    Q_UNREACHABLE();
    return {};
}

QList<Item> readItems(Database& database, const SqlClause& query)
{
    Statement statement(database.db(), query.text);
    statement.bind(query.values);
    QList<Item> items;
    while (statement.step())
        items.append(itemFromRow(statement));
    return items;
}

// From this many rows on, a set is met by walking the items in the grid's order and probing each
// one; below it, the set is read first. Around this size both ways take about as long.
constexpr qint64 walkFrom = 10000;
// A probe of one item's files costs about as much as gathering this many of a folder's files
// from the index of files in path order, where they lie together, when the file is in the cache;
// when it is not, a probe reads a page of its own and costs far more. Chosen so that a gathered
// set stays within what a warm grid query may take.
constexpr qint64 probeCost = 4;

// Whether the statement `rows` yields at least `count` rows; it reads no more than that many.
bool hasAtLeast(Database& database, const SqlClause& rows, qint64 count)
{
    SqlClause query{QStringLiteral("SELECT COUNT(*) FROM (") + rows.text + QStringLiteral(" LIMIT ?)"), rows.values};
    query.values.push_back(count);
    Statement statement(database.db(), query.text);
    statement.bind(query.values);
    return statement.step() && statement.int64(0) >= count;
}

// How many files lie at any depth below a folder of a source, from the count the index keeps of the
// files directly in each folder: a few rows, where counting the files themselves reads every index
// page of them.
qint64 filesBelow(Database& database, const QString& sourceID, const QString& path)
{
    // Two lookups, the folder and the range below it: SQLite would read the source's every folder
    // for both conditions in one.
    Statement statement(database.db(), QStringLiteral("SELECT (SELECT COALESCE(SUM(files), 0) FROM folder_files WHERE source_id = ?1 "
                                                      "AND folder = ?2) + (SELECT COALESCE(SUM(files), 0) FROM folder_files WHERE "
                                                      "source_id = ?1 AND folder >= ?3 AND folder < ?4)"));
    statement.bind({sourceID, path, path + u'/', path + u'0'});
    return statement.step() ? statement.int64(0) : 0;
}

// `items` gives the count of items in the index.
template <typename ItemCount>
PlaceForm placeForm(Database& database, const ViewFilter& filter, qint64 limit, ItemCount items)
{
    const std::optional<SqlClause> place = placeCondition(filter);
    if (!place)
        return PlaceForm::listed;
    if (!filter.source || filter.path.isEmpty() || filter.smart) {
        SqlClause files{QStringLiteral("SELECT 1 FROM ") + filesOfPlace(filter) + QStringLiteral(" WHERE "), {}};
        files.append(*place);
        return hasAtLeast(database, files, walkFrom) ? PlaceForm::probed : PlaceForm::listed;
    }
    // To fill `limit` rows the walk passes about limit * items / n items for a folder of n files,
    // probing each; gathering reads the n files once. Gathering costs less below the n where both
    // are equal; below a twentieth of that, the walk grows long enough that reading the folder's
    // items themselves costs less.
    const auto gatherBelow = qint64(std::sqrt(double(probeCost) * double(limit) * double(items())));
    const qint64 files = filesBelow(database, *filter.source, filter.path);
    return files < gatherBelow / 20 ? PlaceForm::listed : files < gatherBelow ? PlaceForm::gathered : PlaceForm::probed;
}

// How many items to walk for `wanted` more matches, at the rate of `matched` in `walked`, with a
// tenth more for chance: a run much longer than needed costs its lookups for nothing when the file
// is in memory, one too short costs another run.
qint64 runLength(qint64 wanted, qint64 matched, qint64 walked)
{
    constexpr qint64 shortestRun = 256;
    constexpr qint64 longestRun = 8192;
    const qint64 length = wanted * std::max<qint64>(walked, 1) / std::max<qint64>(matched, 1);
    return std::clamp(length + length / 10, shortestRun, longestRun);
}

// An item met by walkItems; `keep` sets `kept`.
struct Walked {
    qint64 rowID;
    QByteArray id;
    bool kept = false;
};

// The first `limit` items in the order (" ORDER BY …", read from an index that holds each item's
// id) that `keep` keeps, as row ids; nothing once `mostWalked` items were walked. The walk
// is read a run at a time, and `keep` is given each run's items that `mayKeep` lets by (all without
// it) in id order: lookups by id then read their index's leaves in turn, which the index's file
// system reads ahead, instead of one scattered leaf each. The first run's length comes from
// `expected`, how many of the index's `items` are likely kept; the next ones' from how many were
// kept so far.
std::optional<QList<qint64>> walkItems(Database& database, const QString& order, qint64 limit, qint64 expected, qint64 items,
                                       qint64 mostWalked, const std::function<bool(QByteArrayView)>& mayKeep,
                                       const std::function<void(const std::vector<Walked*>&)>& keep)
{
    Statement walker(database.db(), QStringLiteral("SELECT rowid, id FROM items") + order);
    QList<qint64> kept;
    qint64 walked = 0;
    for (bool more = true; more && kept.size() < limit;) {
        if (walked >= mostWalked)
            return std::nullopt;
        const qint64 wanted = walked == 0 ? runLength(limit, expected, items) : runLength(limit - kept.size(), kept.size(), walked);
        const qint64 length = std::min(wanted, mostWalked - walked);
        std::vector<Walked> run;
        qint64 steps = 0;
        for (; steps < length && (more = walker.step()); ++steps) {
            if (const QByteArrayView id = walker.utf8(1); !mayKeep || mayKeep(id))
                run.push_back({walker.int64(0), id.toByteArray()});
        }
        walked += steps;
        std::vector<Walked*> byID;
        for (Walked& item : run)
            byID.push_back(&item);
        std::ranges::sort(byID, {}, &Walked::id);
        keep(byID);
        for (const Walked& item : run)
            if (item.kept && kept.size() < limit)
                kept.append(item.rowID);
    }
    return kept;
}

// The first `limit` items in the order that have a search row among the matches, as row ids. The
// items of a run lie scattered over the index of search rows by item: when the file is not in
// memory, the leaves their lookups read are asked for at once, not one wait for the disk each.
QList<qint64> walkMatches(Database& database, const QString& order, const std::shared_ptr<const RowIDs>& matches, qint64 limit,
                          qint64 items)
{
    Statement probe(database.db(), QStringLiteral("SELECT 1 FROM search_content INDEXED BY search_item WHERE c0 = ? AND "
                                                  "in_row_ids(?, id)"));
    probe.bind({QString(), matches});
    return *walkItems(database, order, limit, qint64(matches->ascending.size()), items, std::numeric_limits<qint64>::max(), {},
                      [&](const std::vector<Walked*>& byID) {
                          std::vector<QByteArray> ids;
                          ids.reserve(byID.size());
                          for (const Walked* item : byID)
                              ids.push_back(item->id);
                          database.readAheadKeys(QStringLiteral("search_item"), ids);
                          for (Walked* item : byID)
                              item->kept = probe.bindUtf8(1, item->id).step();
                      });
}

// The ids of the items a statement reads.
IdSet readIDs(Database& database, const SqlClause& query)
{
    Statement rows(database.db(), query.text);
    rows.bind(query.values);
    IdSet ids;
    while (rows.step())
        ids.insert(rows.utf8(0));
    return ids;
}

// The first `limit` items in the order among `ids` that meet the view `rest` and `condition`
// (" AND …" over `items`), as row ids; nothing once `mostWalked` items were walked. Each walked item
// is looked up in the set, and only those in it are probed for the rest, if there is any.
std::optional<QList<qint64>> walkAmong(Database& database, const IdSet& ids, const ViewFilter& rest,
                                       const QString& condition, const QString& order, qint64 limit, qint64 items,
                                       qint64 mostWalked)
{
    SqlClause probeQuery{condition, {}};
    probeQuery.append(gridFilterClauses(rest, PlaceForm::probed));
    std::optional<Statement> probe;
    if (!probeQuery.text.isEmpty()) {
        probe.emplace(database.db(), QStringLiteral("SELECT 1 FROM items WHERE rowid = ?") + probeQuery.text);
        probeQuery.values.insert(probeQuery.values.begin(), qint64(0));
        probe->bind(probeQuery.values);
    }
    return walkItems(
        database, order, limit, ids.size(), items, mostWalked,
        [&](QByteArrayView id) { return ids.contains(id); },
        [&](const std::vector<Walked*>& byID) {
            for (Walked* item : byID)
                item->kept = !probe || probe->bindInt64(1, item->rowID).step();
        });
}

// How many items a walk may pass for each favorite before looking each favorite up (its files
// probed, its row sorted) costs less. A walked item costs about a sixteenth of such a lookup: at
// 1,000,000 files, walking to a grid's page of 500 among 10,000 favorites took half as long as the
// lookups. Where the rest of the view or a condition narrows the favorites, the walk passes over
// those it leaves out, by a share it cannot know beforehand, and the lookups of favorites in a scope
// are cheaper (their dates are kept with their places): the walk is then given a quarter.
constexpr qint64 walkedPerFavorite = 16;
constexpr qint64 walkedPerNarrowedFavorite = 4;

// The first `limit` items in the order that are favorites of the filter's workspace and meet the
// rest of it and `condition` (" AND …" over `items`), as row ids; nothing when the favorites are so
// few that looking each one up costs less than walking to the page's end. A walk that goes on for
// as long as the lookups would take gives up: the favorites it met were mostly outside the rest of
// the filter.
std::optional<QList<qint64>> walkFavorites(Database& database, const ViewFilter& filter, const QString& condition,
                                           const QString& order, qint64 limit, qint64 items)
{
    Statement favoriteCount(database.db(), favoriteCountBound());
    favoriteCount.bind({*filter.favoritesWorkspace});
    const qint64 count = favoriteCount.step() ? favoriteCount.int64(0) : 0;
    ViewFilter rest = filter;
    rest.favoritesWorkspace.reset();
    const qint64 walkedPer = rest == ViewFilter{} && condition.isEmpty() ? walkedPerFavorite : walkedPerNarrowedFavorite;
    if (count * count * walkedPer <= limit * items)
        return std::nullopt;
    return walkAmong(database, readIDs(database, {favoriteItemIDs(), {*filter.favoritesWorkspace}}), rest, condition, order,
                     limit, items, count * walkedPer);
}

// The first `limit` items in the order with a file in the filter's folder that meet the rest of
// it, as row ids: the ids of the folder's items are read once, from the index of files in path
// order, into a set that each walked item is looked up in; SQLite's own set of them takes longer
// to make than the walk.
QList<qint64> walkGathered(Database& database, const ViewFilter& filter, const QString& order, qint64 limit, qint64 items)
{
    ViewFilter rest = filter;
    if (!rest.onlyHere) {   // "only here" is tested against the folder
        rest.source.reset();
        rest.path.clear();
    }
    readAheadFolders(database, {*filter.source + u'|' + filter.path});
    const IdSet inFolder = readIDs(database, gatheredItemIDs(folderCondition(*filter.source, filter.path)));
    return *walkAmong(database, inFolder, rest, QString(), order, limit, items, std::numeric_limits<qint64>::max());
}

// The first `limit` favorites of the filter's workspace in its scope (and of its kind) by capture
// date: the dates kept with their places pick the candidates, so that about a page of items is
// read and sorted instead of every favorite in the scope. Every candidate dated like the page's
// last is read, so that ties are ordered as the grid orders them; all are when that one has no date
// (undated items come last) or there are no more than a page.
SqlClause favoritesInScopeByCapture(const ViewFilter& filter, bool ascending, qint64 limit)
{
    const SqlValue kind = filter.kind ? SqlValue(rawValue(*filter.kind)) : SqlValue();
    SqlClause query{QStringLiteral("WITH candidate (id, captured_at) AS MATERIALIZED (SELECT DISTINCT * FROM ("), {}};
    query.append(favoriteRowsInScope(*filter.favoritesWorkspace, *filter.scope, kind, QStringLiteral("f.id, p.captured_at"),
                                     QStringLiteral("item_id, item_captured_at")));
    const QString order = ascending ? QStringLiteral("ASC NULLS LAST") : QStringLiteral("DESC");
    const QString within = ascending ? QStringLiteral("<=") : QStringLiteral(">=");
    query.append({QStringLiteral(")), last (captured_at) AS (SELECT captured_at FROM candidate ORDER BY captured_at ") + order
                      + QStringLiteral(" LIMIT 1 OFFSET ?) SELECT ") + itemColumns()
                      + QStringLiteral(" FROM items WHERE id IN (SELECT id FROM candidate WHERE (SELECT captured_at FROM last) IS "
                                       "NULL OR captured_at ")
                      + within + QStringLiteral(" (SELECT captured_at FROM last)) ORDER BY ") + orderText(SortField::captured, ascending)
                      + QStringLiteral(" LIMIT ?"),
                  {std::max<qint64>(limit - 1, 0), limit}});
    return query;
}

// The items of the row ids, in their order.
QList<Item> itemsByRowID(Database& database, const QList<qint64>& rowIDs)
{
    database.readAheadRows(QStringLiteral("items"), std::vector<qint64>(rowIDs.begin(), rowIDs.end()));
    QHash<qint64, Item> byRowID;
    forEachBatch(rowIDs, [&](const QList<qint64>& batch) {
        Statement statement(database.db(), QStringLiteral("SELECT ") + itemColumns() + QStringLiteral(", rowid FROM items WHERE rowid IN (")
                                               + placeholders(batch.size()) + u')');
        statement.bind(SqlValues(batch.begin(), batch.end()));
        while (statement.step())
            byRowID.insert(statement.int64(itemColumnCount), itemFromRow(statement));
    });
    QList<Item> items;
    for (const qint64 rowID : rowIDs)
        if (const auto item = byRowID.constFind(rowID); item != byRowID.cend())
            items.append(*item);
    return items;
}

} // namespace

QList<Item> Index::items(const QString& searchText, const ViewFilter& filter, SortField sort, bool ascending,
                         qint64 limit)
{
    // The matches and the items are read from one state of the index.
    const ReadSnapshot snapshot(db_);
    const QString order = QStringLiteral(" ORDER BY ") + orderText(sort, ascending);
    const std::optional<QString> match = matchQuery(searchText);
    std::optional<qint64> itemCount;   // counted once, when a form needs it
    const auto items = [&] { return itemCount ? *itemCount : *(itemCount = countItems()); };
    // By capture date, a walk reads only the index of that order, and probes only the items in a set
    // read first: the favorites, or the items of a middling folder.
    const bool walkable = !match && sort == SortField::captured;
    if (walkable && filter.favoritesWorkspace) {
        if (const auto rowIDs = walkFavorites(db_, filter, QString(), order, limit, items()))
            return itemsByRowID(db_, *rowIDs);
    }
    if (walkable && favoritesInScope(filter) && !filter.notBackedUp)
        return readItems(db_, favoritesInScopeByCapture(filter, ascending, limit));
    // The favorites in a scope come with their place, in no form of its own.
    const PlaceForm form = favoritesInScope(filter) ? PlaceForm::listed : placeForm(db_, filter, limit, items);
    if (walkable && form == PlaceForm::gathered && !filter.favoritesWorkspace)
        return itemsByRowID(db_, walkGathered(db_, filter, order, limit, items()));
    const SqlClause filters = gridFilterClauses(filter, form);
    SqlClause query{QStringLiteral("SELECT ") + itemColumns() + QStringLiteral(" FROM items WHERE 1 = 1"), {}};
    if (match) {
        // Read once: how many there are chooses the form, and many are then tested item by item.
        const std::shared_ptr<const RowIDs> matches = searchMatches(db_, *match);
        if (qint64(matches->ascending.size()) < walkFrom) {
            query.append({searchCondition(), {*match}});
        } else if (filters.text.isEmpty() && sort == SortField::captured) {
            // Newest first over everything, the walk reads only the index of that order, so the
            // search lookups are most of its cost: they are made a run at a time, in id order.
            // Otherwise SQLite makes them item by item as it walks, before the other conditions.
            return itemsByRowID(db_, walkMatches(db_, order, matches, limit, items()));
        } else {
            query.append({searchProbe(), {matches}});
        }
    }
    query.append(filters);
    query.append({order + QStringLiteral(" LIMIT ?"), {limit}});
    return readItems(db_, query);
}

QList<Item> Index::heroItems(const ViewFilter& filter)
{
    const ReadSnapshot snapshot(db_);
    ViewFilter place = filter;
    place.onlyHere = false;
    const QString withPreview = QStringLiteral(" AND (preview_ext != '' OR poster_ext != '' OR proxy_ext = 'heic')");
    const QString order = QStringLiteral(" ORDER BY captured_at DESC, modified_at DESC");
    constexpr qint64 heroes = 6;
    if (place.favoritesWorkspace) {
        if (const auto rowIDs = walkFavorites(db_, place, withPreview, order, heroes, countItems()))
            return itemsByRowID(db_, *rowIDs);
    }
    SqlClause query{QStringLiteral("SELECT ") + itemColumns() + QStringLiteral(" FROM items WHERE 1 = 1") + withPreview, {}};
    query.append(gridFilterClauses(place, placeForm(db_, place, heroes, [this] { return countItems(); })));
    query.append({order + QStringLiteral(" LIMIT ?"), {heroes}});
    return readItems(db_, query);
}

QSet<QString> Index::knownHashes(const QStringList& quickHashes)
{
    QSet<QString> known;
    forEachBatch(quickHashes, [&](const QStringList& batch) {
        Statement statement(db_.db(), QStringLiteral("SELECT quick_hash FROM items WHERE quick_hash IN (")
                                          + placeholders(batch.size()) + u')');
        statement.bind(SqlValues(batch.begin(), batch.end()));
        while (statement.step())
            known.insert(statement.text(0));
    });
    return known;
}
