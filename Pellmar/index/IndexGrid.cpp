#include "Pellmar/index/Index.h"

#include "Pellmar/index/IndexRows.h"

#include <cmath>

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

// `items` gives the count of items in the index.
template <typename ItemCount>
PlaceForm placeForm(Database& database, const ViewFilter& filter, qint64 limit, ItemCount items)
{
    const std::optional<SqlClause> place = placeCondition(filter);
    if (!place)
        return PlaceForm::listed;
    // A folder is counted in the index its set would be gathered from, which the count leaves in
    // the cache for it.
    const bool folder = filter.source && !filter.path.isEmpty() && !filter.smart;
    SqlClause files{QStringLiteral("SELECT 1 FROM ") + (folder ? QStringLiteral("files INDEXED BY files_folder_items") : filesOfPlace(filter))
                        + QStringLiteral(" WHERE "),
                    {}};
    files.append(*place);
    if (!folder)
        return hasAtLeast(database, files, walkFrom) ? PlaceForm::probed : PlaceForm::listed;
    // To fill `limit` rows the walk passes about limit * items / n items for a folder of n files,
    // probing each; gathering reads the n files once. Gathering costs less below the n where both
    // are equal; below a twentieth of that, the walk grows long enough that reading the folder's
    // items themselves costs less.
    const auto gatherBelow = qint64(std::sqrt(double(probeCost) * double(limit) * double(items())));
    if (!hasAtLeast(database, files, gatherBelow / 20))
        return PlaceForm::listed;
    return hasAtLeast(database, files, gatherBelow) ? PlaceForm::probed : PlaceForm::gathered;
}

} // namespace

QList<Item> Index::items(const QString& searchText, const ViewFilter& filter, SortField sort, bool ascending,
                         qint64 limit)
{
    // The matches and the items are read from one state of the index.
    const ReadSnapshot snapshot(db_);
    SqlClause query{QStringLiteral("SELECT ") + itemColumns() + QStringLiteral(" FROM items WHERE 1 = 1"), {}};
    RowIDs matches;
    if (const std::optional<QString> match = matchQuery(searchText)) {
        // Read once: how many there are chooses the form, and many are then tested item by item.
        matches = searchMatches(db_, *match);
        if (qint64(matches.ascending.size()) >= walkFrom)
            query.append({searchProbe(), {SqlValue(&matches)}});
        else
            query.append({searchCondition(), {*match}});
    }
    query.append(gridFilterClauses(filter, placeForm(db_, filter, limit, [this] { return countItems(); })));
    query.append({QStringLiteral(" ORDER BY ") + orderText(sort, ascending) + QStringLiteral(" LIMIT ?"), {limit}});
    return readItems(db_, query);
}

QList<Item> Index::heroItems(const ViewFilter& filter)
{
    ViewFilter place = filter;
    place.onlyHere = false;
    SqlClause query{QStringLiteral("SELECT ") + itemColumns()
                        + QStringLiteral(" FROM items WHERE (preview_ext != '' OR poster_ext != '' OR proxy_ext = 'heic')"),
                    {}};
    constexpr qint64 heroes = 6;
    query.append(gridFilterClauses(place, placeForm(db_, place, heroes, [this] { return countItems(); })));
    query.append({QStringLiteral(" ORDER BY captured_at DESC, modified_at DESC LIMIT ?"), {heroes}});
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
