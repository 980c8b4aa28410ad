/*
 * Builds the SQLite text and bound values that limit item and file queries to a place, a smart
 * filter, favorites, items without a backup copy, or a full-text search. A place is given as scope
 * keys of the form "source|path". ScopeKey::parse splits each key, ScopeParts::split reduces a
 * list to whole sources and non-overlapping folders, and folderCondition turns each one into a
 * source_id test and a rel_path range. Each SqlClause keeps its text with ? placeholders and its
 * values in the same order, so pieces are joined by appending text and values together.
 * filterClauses and gridFilterClauses join these pieces for a ViewFilter, and the tree-name
 * helpers share one collator per thread.
 */
#include "Pellmar/index/IndexScope.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Tests on columns of files for the smart filters that are file flags. The item-level filters fall
// through to an empty clause, so passing one adds nothing. Screenshots test one bit of subtype, so
// a file with other subtype bits also set still matches. Albums match any rel_path that contains a
// slash, which leaves out files at the top of the source.
SqlClause smartFileCondition(SmartFilter smart)
{
    switch (smart) {
    case SmartFilter::favorites:
        return {QStringLiteral(" AND favorite = 1"), {}};
    case SmartFilter::raw:
        return {QStringLiteral(" AND raw = 1"), {}};
    case SmartFilter::screenshots:
        return {QStringLiteral(" AND (subtype & ") + QString::number(screenshotSubtype) + QStringLiteral(") != 0"), {}};
    case SmartFilter::albums:
        return {QStringLiteral(" AND instr(rel_path, '/') > 0"), {}};
    case SmartFilter::recents:
    case SmartFilter::photos:
    case SmartFilter::videos:
        break;
    }
    return {};
}

// Tests on items columns for recents, photos and videos. The file-flag filters give an empty
// clause here.
SqlClause smartItemCondition(SmartFilter smart)
{
    switch (smart) {
    case SmartFilter::recents: {
        // The cutoff is in seconds since the epoch and is fixed when the clause is built. For
        // example, at 5000.5 s with recentsSeconds at 100, 4900.5 is bound.
        const double since = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - double(recentsSeconds);
        return {QStringLiteral(" AND captured_at >= ?"), {since}};
    }
    case SmartFilter::photos:
        return {QStringLiteral(" AND kind = ") + QString::number(rawValue(MediaKind::photo)), {}};
    case SmartFilter::videos:
        return {QStringLiteral(" AND kind = ") + QString::number(rawValue(MediaKind::video)), {}};
    case SmartFilter::favorites:
    case SmartFilter::raw:
    case SmartFilter::screenshots:
    case SmartFilter::albums:
        break;
    }
    return {};
}

} // namespace

// A key without '|' names a whole source. Otherwise the text before the first bar is the source
// id, and everything after it, further bars included, is the path. For example, "s1|a/b" gives
// ("s1", "a/b"), while "s1|" gives an empty path and so also names a whole source.
ScopeKey ScopeKey::parse(const QString& key)
{
    const qsizetype bar = key.indexOf(u'|');
    if (bar < 0)
        return {key, {}};
    return {key.left(bar), key.mid(bar + 1)};
}

// Splits a scope into whole sources, without duplicates, and folders that overlap neither those
// sources nor each other. Callers can then UNION ALL the rows of each part without finding a file
// twice. folderKeys keeps each key's original text.
ScopeParts ScopeParts::split(const QStringList& keys)
{
    ScopeParts parts;
    QStringList folders;
    for (const QString& key : keys) {
        const ScopeKey parsed = ScopeKey::parse(key);
        if (!parsed.path.isEmpty())
            folders.append(key);
        else if (!parts.wholeSources.contains(parsed.sourceID))
            parts.wholeSources.append(parsed.sourceID);
    }
    // A folder inside another of the scope's folders, or named twice, adds no file: left out, no
    // file lies in two of the folders.
    const auto inside = [](const ScopeKey& folder, const ScopeKey& other) {
        return folder.sourceID == other.sourceID
            && (folder.path == other.path || folder.path.startsWith(other.path + QLatin1Char('/')));
    };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const ScopeKey folder = ScopeKey::parse(folders[i]);
        // A folder in a source that is also in scope as a whole adds no file.
        if (parts.wholeSources.contains(folder.sourceID))
            continue;
        bool nested = false;
        for (qsizetype j = 0; j < folders.size() && !nested; ++j) {
            const ScopeKey other = ScopeKey::parse(folders[j]);
            // A strictly deeper path is always dropped. For a path named twice, only an earlier
            // copy (j < i) counts as the outer folder, so the first copy is kept. For example,
            // "s|a", "s|a/b", "s|a" keep only the first "s|a". "s|ab" is not inside "s|a", because
            // the prefix tested is "a/".
            nested = j != i && inside(folder, other) && (folder.path != other.path || j < i);
        }
        if (!nested)
            parts.folderKeys.append(folders[i]);
    }
    return parts;
}

// Builds one SELECT per folder key, joined by UNION ALL. The folder's condition is appended
// straight after select, so select must end where a condition can follow. An empty list gives
// empty text and no values.
SqlClause eachFolderRows(const QStringList& folderKeys, const SqlClause& select)
{
    SqlClause rows{QString(), {}};
    for (const QString& key : folderKeys) {
        if (!rows.text.isEmpty())
            rows.text += QStringLiteral(" UNION ALL ");
        const ScopeKey folder = ScopeKey::parse(key);
        rows.append(select);
        rows.append(folderCondition(folder.sourceID, folder.path));
    }
    return rows;
}

// For example, path "2023" binds "2023/" and "20230". That takes "2023/a.jpg" and "2023/x/b.jpg"
// but not "2023-x/c.jpg", because '-' sorts before '/', and not "2023a/d.jpg". An empty path
// matches the whole source.
SqlClause folderCondition(const QString& sourceID, const QString& path)
{
    if (path.isEmpty())
        return {QStringLiteral("source_id = ?"), {sourceID}};
    // "0" follows "/" in code order: the range holds every path below the folder and nothing else.
    return {QStringLiteral("source_id = ? AND rel_path >= ? AND rel_path < ?"),
            {sourceID, path + u'/', path + u'0'}};
}

// Keys are ORed inside one pair of parentheses, so the result stays a single term after an AND. An
// empty list gives "0 = 1", which matches no row.
SqlClause scopeClause(const QStringList& keys)
{
    if (keys.isEmpty())
        return {QStringLiteral("0 = 1"), {}};
    SqlClause clause{QStringLiteral("("), {}};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0)
            clause.text += QStringLiteral(" OR ");
        const ScopeKey key = ScopeKey::parse(keys[i]);
        const SqlClause part = folderCondition(key.sourceID, key.path);
        if (key.path.isEmpty())
            clause.append(part);
        else
            clause.append({u'(' + part.text + u')', part.values});
    }
    clause.text += u')';
    return clause;
}

// Finds items with at least one file meeting the condition, read as a set of ids. Files whose
// item_id is null add nothing to the set.
SqlClause itemsWithFileWhere(const SqlClause& filesCondition)
{
    SqlClause clause{QStringLiteral(" AND id IN (SELECT item_id FROM files WHERE "), {}};
    clause.append(filesCondition);
    clause.text += QStringLiteral(" AND item_id IS NOT NULL)");
    return clause;
}

// Keeps an item only if none of its files with a quick_hash lies outside the given folder. Files
// without a quick_hash are ignored, so an item with no hashed file passes.
SqlClause onlyHereClause(const QString& sourceID, const QString& path)
{
    SqlClause clause{QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM files AS other WHERE other.item_id = items.id AND "
                                    "other.quick_hash IS NOT NULL AND NOT ("),
                     {}};
    clause.append(folderCondition(sourceID, path));
    clause.text += QStringLiteral("))");
    return clause;
}

// A source in the filter wins over a scope, and the file-flag smart conditions are added only with
// a source. nullopt means the filter sets no place.
std::optional<SqlClause> placeCondition(const ViewFilter& filter)
{
    if (filter.source) {
        SqlClause files = folderCondition(*filter.source, filter.path);
        if (filter.smart)
            files.append(smartFileCondition(*filter.smart));
        return files;
    }
    if (filter.scope)
        return scopeClause(*filter.scope);
    return std::nullopt;
}

QString filesOfPlace(const ViewFilter& filter)
{
    // The files_photo_flags hint is named only for a source with a file-flag smart filter, the
    // cases where smartFileCondition adds a flag test.
    const bool flagged = filter.source && filter.smart
        && (*filter.smart == SmartFilter::favorites || *filter.smart == SmartFilter::raw || *filter.smart == SmartFilter::screenshots);
    return flagged ? QStringLiteral("files INDEXED BY files_photo_flags") : QStringLiteral("files");
}

namespace {

// " AND EXISTS (…files of this item WHERE <condition>)": the same items as itemsWithFileWhere, found
// by looking at each item's own files.
SqlClause itemHasFileWhere(const SqlClause& filesCondition)
{
    SqlClause clause{QStringLiteral(" AND EXISTS (SELECT 1 FROM files INDEXED BY files_item_place WHERE item_id = "
                                    "items.id AND "),
                     {}};
    clause.append(filesCondition);
    clause.text += u')';
    return clause;
}

// " AND +id IN (…items of files WHERE <condition>)": the same items as itemsWithFileWhere, read once
// into a set from the index of files in path order; the "+" keeps the set from leading the query,
// so the items are still walked in the grid's order.
SqlClause itemInGatheredFiles(const SqlClause& filesCondition)
{
    SqlClause clause{QStringLiteral(" AND +id IN ("), {}};
    clause.append(gatheredItemIDs(filesCondition));
    clause.text += u')';
    return clause;
}

// Builds the WHERE tail from the favorites, kind, not-backed-up, place, smart item and onlyHere
// parts, each starting with " AND ". form chooses how the place restriction is written. loneCopy
// is the not-backed-up text and carries no values.
SqlClause filterClauses(const ViewFilter& filter, PlaceForm form, const QString& loneCopy)
{
    const auto place = form == PlaceForm::listed ? itemsWithFileWhere
        : form == PlaceForm::gathered            ? itemInGatheredFiles
                                                 : itemHasFileWhere;
    SqlClause clause;
    // The favorites in a scope are found with their place: fewer items to look up than all
    // favorites, each then probed.
    const bool inScope = favoritesInScope(filter);
    // With favorites in scope, the scope is applied inside favoriteRowsInScope, so the place
    // condition below is skipped. The null SqlValue for kind makes its "? IS NULL" test accept
    // every kind.
    if (inScope) {
        clause.text += QStringLiteral(" AND id IN (");
        clause.append(favoriteRowsInScope(*filter.favoritesWorkspace, *filter.scope, SqlValue(), QStringLiteral("f.id"),
                                          QStringLiteral("item_id")));
        clause.text += u')';
    } else if (filter.favoritesWorkspace) {
        clause.append({QStringLiteral(" AND (id IN (SELECT item_id FROM favorites WHERE workspace_id = ?) OR id IN "
                                      "(SELECT item_id FROM files WHERE asset_id != '' AND favorite = 1 AND item_id IS NOT NULL))"),
                       {*filter.favoritesWorkspace}});
    }
    if (filter.kind)
        clause.text += QStringLiteral(" AND kind = ") + QString::number(rawValue(*filter.kind));
    if (filter.notBackedUp)
        clause.text += loneCopy;

    if (const std::optional<SqlClause> files = placeCondition(filter); files && !inScope)
        clause.append(place(*files));
    // The smart item condition, like the file-flag one, applies only with a source.
    if (filter.source && filter.smart)
        clause.append(smartItemCondition(*filter.smart));
    if (filter.source && filter.onlyHere)
        clause.append(onlyHereClause(*filter.source, filter.path));
    return clause;
}

// The single-copy test of loneCopyClause, made on each item's own files: the smallest and the
// largest source of its files are one (an item without files has neither), and a twin with a
// copy elsewhere implies that its weak id is held by more than one item.
QString loneCopyProbe()
{
    const QString loneSource =
        QStringLiteral("(SELECT MIN(source_id) FROM files WHERE item_id = items.id AND quick_hash IS NOT NULL)");
    // Hashed files in two sources make MIN differ from MAX, for example "a" against "b", so the
    // item fails. A lone source of kind 1 is also refused while any file in the table has a
    // non-empty asset_id and local = 0, the same test loneCopySources makes. The lone-source
    // subquery is written out three times, each copy correlated with items.id.
    return QStringLiteral(" AND ") + loneSource
        + QStringLiteral(" = (SELECT MAX(source_id) FROM files WHERE item_id = items.id AND quick_hash IS NOT NULL) AND NOT (")
        + loneSource
        + QStringLiteral(" IN (SELECT id FROM sources WHERE kind = 1) AND EXISTS (SELECT 1 FROM files WHERE asset_id != '' "
                         "AND local = 0)) AND NOT (items.weak_id != '' AND EXISTS (SELECT 1 FROM items AS twin JOIN files "
                         "AS copy ON copy.item_id = twin.id WHERE twin.weak_id = items.weak_id AND twin.id != items.id AND "
                         "copy.quick_hash IS NOT NULL AND copy.source_id != ")
        + loneSource + QStringLiteral("))");
}

} // namespace

// The listed form, with the not-backed-up test read from lone_items.
SqlClause filterClauses(const ViewFilter& filter)
{
    return filterClauses(filter, PlaceForm::listed, loneCopyClause());
}

// Lists the item ids of matching files, read through the files_folder_items index, with null
// item_ids left out.
SqlClause gatheredItemIDs(const SqlClause& filesCondition)
{
    SqlClause ids{QStringLiteral("SELECT item_id FROM files INDEXED BY files_folder_items WHERE "), {}};
    ids.append(filesCondition);
    ids.text += QStringLiteral(" AND item_id IS NOT NULL");
    return ids;
}

// Adds the two counts, which can exceed the number of favorite items. An item both in favorites
// and flagged on a file, or flagged on two files, counts more than once, while favoriteItemIDs
// merges such repeats with UNION. Its only placeholder is the workspace id.
QString favoriteCountBound()
{
    return QStringLiteral("SELECT (SELECT COUNT(*) FROM favorites WHERE workspace_id = ?) + (SELECT COUNT(*) FROM files WHERE "
                          "asset_id != '' AND favorite = 1 AND item_id IS NOT NULL)");
}

QString favoriteItemIDs()
{
    return QStringLiteral("SELECT item_id FROM favorites WHERE workspace_id = ? UNION SELECT item_id FROM files WHERE asset_id != "
                          "'' AND favorite = 1 AND item_id IS NOT NULL");
}

// Finds favorite items within a scope. Items in whole sources come from item_places, and items
// with files in folders come from files. Either half can return an item more than once, so callers
// use the rows as a set. Values follow the text: the workspace, kind twice, the whole-source ids,
// then kind twice and the folder values. With no whole source the list is "()", which SQLite
// accepts and which matches nothing. CROSS JOIN keeps SQLite from reordering, so favorites lead.
SqlClause favoriteRowsInScope(const QString& workspaceID, const QStringList& scope, const SqlValue& kind,
                              const QString& placeColumns, const QString& fileColumns)
{
    const auto [wholeSources, folderKeys] = ScopeParts::split(scope);
    SqlClause rows{QStringLiteral("WITH favorite (id) AS (") + favoriteItemIDs() + QStringLiteral(") SELECT ") + placeColumns
                       + QStringLiteral(" FROM favorite AS f CROSS JOIN item_places AS p ON p.item_id = f.id WHERE (? IS NULL OR "
                                        "p.kind = ?) AND p.source_id IN "),
                   {workspaceID, kind, kind}};
    rows.text += valueList(wholeSources, rows.values);
    if (!folderKeys.isEmpty()) {
        rows.text += QStringLiteral(" UNION ALL SELECT ") + fileColumns
            + QStringLiteral(" FROM files WHERE item_id IN favorite AND item_kind IS NOT NULL AND (? IS NULL OR item_kind = ?) AND ");
        // The second half's two kind placeholders come before scopeClause's values, as in the
        // text.
        rows.values.insert(rows.values.end(), {kind, kind});
        rows.append(scopeClause(folderKeys));
    }
    return rows;
}

SqlClause gridFilterClauses(const ViewFilter& filter, PlaceForm form)
{
    return filterClauses(filter, form, loneCopyProbe());
}

// Lists the sources that can hold an item's only copy: every source except those of kind 1 while
// any file has a non-empty asset_id and local = 0.
QString loneCopySources()
{
    return QStringLiteral("SELECT id FROM sources WHERE NOT (kind = 1 AND EXISTS (SELECT 1 FROM files WHERE asset_id != '' "
                          "AND local = 0))");
}

// Gives the lone_items rows of items whose weak_id row in weak_id_counts has sources above 1 and
// lone above 0.
QString twinnedLoneItems()
{
    return QStringLiteral(
        "SELECT lone.item_id, lone.source_id FROM weak_id_counts AS shared CROSS JOIN items AS mine ON mine.weak_id = "
        "shared.weak_id CROSS JOIN lone_items AS lone ON lone.item_id = mine.id WHERE shared.sources > 1 AND shared.lone > 0");
}

// Keeps items listed in lone_items under a source from loneCopySources, except those returned by
// twinnedLoneItems.
QString loneCopyClause()
{
    return QStringLiteral(" AND id IN (SELECT item_id FROM lone_items WHERE source_id IN (") + loneCopySources()
        + QStringLiteral(") AND item_id NOT IN (SELECT item_id FROM (") + twinnedLoneItems() + QStringLiteral(")))");
}

// Turns the search text into a query of quoted prefix phrases, one per word, joined by spaces,
// which SQLite's full-text syntax reads as all required. For example, "Beach, 2019!" gives
// "Beach"* "2019"*. A double quote is neither alphabetic nor numeric, so it never lands inside a
// phrase and needs no escaping. Text with no word gives nullopt.
std::optional<QString> matchQuery(const QString& searchText)
{
    // A word is a run of user-perceived characters (grapheme clusters) whose first scalar is
    // alphabetic or numeric; every other character separates words. Case and diacritics stay:
    // the search table's tokenizer folds both.
    static const QRegularExpression word(QStringLiteral("(?:(?=[\\p{Alphabetic}\\p{N}])\\X)+"));
    QStringList phrases;
    for (auto match = word.globalMatch(searchText); match.hasNext();)
        phrases.append(u'"' + match.next().captured() + QStringLiteral("\"*"));
    if (phrases.isEmpty())
        return std::nullopt;
    return phrases.join(u' ');
}

QString searchCondition()
{
    // Column c0 of search_content holds the item id. Its id is matched against the rowids that the
    // search table returns for the bound query.
    return QStringLiteral(" AND id IN (SELECT c0 FROM search_content WHERE id IN (SELECT rowid FROM search WHERE search "
                          "MATCH ?))");
}

// The per-item form: it reads the item's own search_content rows through the search_item index and
// passes the bound value and each row id to in_row_ids.
QString searchProbe()
{
    return QStringLiteral(" AND EXISTS (SELECT 1 FROM search_content INDEXED BY search_item WHERE c0 = items.id AND "
                          "in_row_ids(?, id))");
}

// For example, count 3 gives "?, ?, ?". A count of 0 or less still gives one "?", which is why
// valueList handles the empty list itself.
QString placeholders(qsizetype count)
{
    QString text = QStringLiteral("?");
    for (qsizetype i = 1; i < count; ++i)
        text += QStringLiteral(", ?");
    return text;
}

// Appends each string to values in list order and returns the placeholders that match them. For
// example, ["a", "b"] gives "(?, ?)". The values go at the end, so the returned text must be
// placed after every placeholder already bound.
QString valueList(const QStringList& list, SqlValues& values)
{
    for (const QString& value : list)
        values.emplace_back(value);
    return list.isEmpty() ? QStringLiteral("()") : u'(' + placeholders(list.size()) + u')';
}

namespace {

const QCollator& treeNameCollator()
{
    // Each thread builds its own collator on first use and keeps it. Numeric mode puts "img2"
    // before "img10", and letter case is ignored.
    thread_local const QCollator collator = [] {
        // The C locale collates by code point and ignores both settings below; sort as English then.
        const QLocale system = QLocale::system();
        QCollator made(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace

bool treeNameLess(const QString& left, const QString& right)
{
    return treeNameCollator().compare(left, right) < 0;
}

QCollatorSortKey treeNameKey(const QString& name)
{
    // Keys come from the same collator as treeNameLess, so many names can be sorted by keys
    // computed once.
    return treeNameCollator().sortKey(name);
}
