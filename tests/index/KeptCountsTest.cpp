/*
 * Checks that the counting tables the index keeps up to date always equal the same figures
 * computed fresh from the files and items rows. The rows cover per-source states, item places,
 * lone copies, weak-id twins, renderable files, folders and the per-file copy columns. A small
 * library is built, then writes are applied one after another, and after each one the kept tables
 * and the index's count and summary queries are compared with reference SQL. Further tests cover a
 * statement that aborts part way, and a migrate from user_version 26 or 8 that must leave the
 * counts exact.
 */
#include "IndexFixture.h"

#include "Pellmar/index/IndexRows.h"
#include "Pellmar/index/IndexScope.h"
#include "Pellmar/index/Log.h"
#include "tests/support/LogCapture.h"

#include <QMap>
#include <QStringList>

#include <sqlite3.h>

#include <functional>

namespace {

// The single-copy test counted from every file row, as it was written before the index kept its
// counts: the reference that the kept counts must always agree with.
const QString loneCopyFromFiles = QStringLiteral(
    " AND id IN (SELECT lone.item_id FROM (SELECT item_id, MIN(source_id) AS source_id FROM files WHERE item_id IS NOT NULL "
    "AND quick_hash IS NOT NULL GROUP BY item_id HAVING MIN(source_id) = MAX(source_id)) AS lone JOIN items AS mine ON "
    "mine.id = lone.item_id "
    "WHERE NOT (lone.source_id IN (SELECT id FROM sources WHERE kind = 1) AND EXISTS (SELECT 1 FROM files WHERE "
    "asset_id != '' AND local = 0)) AND NOT (mine.weak_id IN (SELECT weak_id FROM items WHERE weak_id != '' GROUP BY "
    "weak_id HAVING COUNT(*) > 1) AND EXISTS (SELECT 1 FROM items AS twin JOIN files AS copy ON copy.item_id = twin.id "
    "WHERE twin.weak_id = mine.weak_id AND twin.id != mine.id AND copy.quick_hash IS NOT NULL AND copy.source_id != "
    "lone.source_id)))");

// Scope keys are a whole source, or a source and a folder after '|'. The lists mix them, including
// a source with another source's folder.
const QList<QStringList> scopes{{"A"}, {"B"}, {"A|d"}, {"P|#favorites", "B|e"}, {"A", "B|e"}};

// Adds helpers that read any query as text rows and rebuild every kept figure from the raw rows,
// so each write can be checked against them.
class KeptCountsTest : public IndexFixture {
protected:
    // Two folder sources and a photo library: a lone item, one copied to both folders, weak-id
    // twins on different sources and on the same one, a photo library item in two albums, a
    // document not on this computer, a file not yet linked and a favorite with no file.
    void addLibrary()
    {
        addSource("A");
        addSource("B");
        addSource("P", SourceKind::photos);
        addRows();
    }

    // Kept apart from the sources so that the last step of the write test can put the same rows
    // back after clearAll. That step adds back only B, which an earlier step removed.
    void addRows()
    {
        addItem({.id = "solo", .capturedAt = 100});
        addItem({.id = "pair", .capturedAt = 200});
        addItem({.id = "twin1", .capturedAt = 300, .weakID = "w"});
        addItem({.id = "twin2", .capturedAt = 300, .weakID = "w"});
        addItem({.id = "near1", .capturedAt = 50, .weakID = "x"});
        addItem({.id = "near2", .kind = MediaKind::video, .capturedAt = 400, .weakID = "x"});
        addItem({.id = "photo", .capturedAt = 500});
        addItem({.id = "memo", .kind = MediaKind::document, .capturedAt = 600});
        addItem({.id = "bare", .capturedAt = 700});
        // solo's two files are both on A, so it is lone there, while pair has files on A and B and
        // is not. twin1 and twin2 share weak id w across A and B, so the reference clause excludes
        // both. near1 and near2 share x only on A and stay lone, which gives the first step's
        // expected list.
        addFile({.sourceID = "A", .relPath = "d/solo.jpg", .itemID = "solo"});
        addFile({.sourceID = "A", .relPath = "d/pair.jpg", .itemID = "pair", .size = 7});
        addFile({.sourceID = "A", .relPath = "d/sub/solo.jpg", .itemID = "solo", .size = 5});
        addFile({.sourceID = "B", .relPath = "e/pair.jpg", .itemID = "pair", .size = 7});
        addFile({.sourceID = "A", .relPath = "t1.jpg", .itemID = "twin1"});
        addFile({.sourceID = "B", .relPath = "t2.jpg", .itemID = "twin2"});
        addFile({.sourceID = "A", .relPath = "n1.jpg", .itemID = "near1"});
        addFile({.sourceID = "A", .relPath = "n2.jpg", .itemID = "near2"});
        // One asset in two albums gives photo two files on P, so P counts its copies as 2 while it
        // remains lone on P.
        addFile({.sourceID = "P", .relPath = "One/k", .itemID = "photo", .size = 11, .assetID = "k", .favorite = true});
        addFile({.sourceID = "P", .relPath = "Two/k", .itemID = "photo", .size = 11, .assetID = "k", .favorite = true});
        addFile({.sourceID = "A", .relPath = "memo.pdf", .itemID = "memo", .size = 3, .local = false});
        addFile({.sourceID = "B", .relPath = "e/new.mov"});
        // These are favorites of workspace "w", and bare has no file at all, so the favorites
        // summaries must count an item reached through no place.
        index.setFavorite("pair", true, "w");
        index.setFavorite("near2", true, "w");
        index.setFavorite("bare", true, "w");
    }

    // Each row's columns are joined with '|', and NULL is written as the word NULL. This lets a
    // kept table and its reference query be compared as plain string lists.
    QStringList rows(const QString& sql)
    {
        Statement statement(db.db(), sql);
        QStringList result;
        while (statement.step()) {
            QStringList values;
            for (int column = 0; column < sqlite3_column_count(statement.handle()); ++column)
                values.append(statement.isNull(column) ? QStringLiteral("NULL") : statement.text(column));
            result.append(values.join(u'|'));
        }
        return result;
    }

    qint64 fileID(const QString& sourceID, const QString& relPath)
    {
        return integer(QStringLiteral("SELECT id FROM files WHERE source_id = ? AND rel_path = ?"), {sourceID, relPath});
    }

    // Every kept count equals a fresh count of the rows, and every query that reads them answers
    // as the same query counted from every file row.
    void expectCountsMatchRows()
    {
        EXPECT_EQ(rows("SELECT * FROM source_states ORDER BY 1, 2"),
                  rows("SELECT source_id, state, COUNT(*) FROM files GROUP BY 1, 2 ORDER BY 1, 2"));
        EXPECT_EQ(rows("SELECT * FROM item_sources ORDER BY 1, 2"),
                  rows("SELECT item_id, source_id, COUNT(*) FROM files WHERE item_id IS NOT NULL AND quick_hash IS NOT "
                       "NULL GROUP BY 1, 2 ORDER BY 1, 2"));
        // A lone item has hashed files on exactly one source. Its kind is -1 when the item row is
        // missing, and its size and not-local count sum all of the item's files, hashed or not.
        EXPECT_EQ(rows("SELECT * FROM lone_items ORDER BY 1"),
                  rows("SELECT l.item_id, l.source_id, COALESCE(i.kind, -1), i.captured_at, (SELECT SUM(size) FROM files "
                       "WHERE item_id = l.item_id), (SELECT SUM(local = 0) FROM files WHERE item_id = l.item_id) FROM (SELECT "
                       "item_id, MIN(source_id) AS source_id FROM files WHERE item_id IS NOT NULL AND quick_hash IS NOT NULL "
                       "GROUP BY 1 HAVING MIN(source_id) = MAX(source_id)) AS l LEFT JOIN items AS i ON i.id = l.item_id ORDER BY 1"));
        // The totals must equal lone_items regrouped by source and kind. They are compared against
        // the kept lone_items, whose own match was checked just above.
        EXPECT_EQ(rows("SELECT * FROM lone_totals ORDER BY 1, 2"),
                  rows("SELECT source_id, kind, COUNT(*), SUM(size), SUM(not_local) FROM lone_items GROUP BY 1, 2 ORDER BY 1, 2"));
        EXPECT_EQ(rows("SELECT * FROM kind_totals ORDER BY 1"),
                  rows("SELECT kind, COUNT(*), (SELECT COALESCE(SUM(size), 0) FROM files JOIN items AS i ON i.id = item_id "
                       "WHERE i.kind = k.kind), (SELECT COALESCE(SUM(local = 0), 0) FROM files JOIN items AS i ON i.id = "
                       "item_id WHERE i.kind = k.kind) FROM items AS k GROUP BY 1 ORDER BY 1"));
        EXPECT_EQ(rows("SELECT * FROM item_places ORDER BY 1, 2"),
                  rows("SELECT f.item_id, f.source_id, COUNT(*), SUM(f.size), SUM(f.local = 0), COALESCE(i.kind, -1), "
                       "i.captured_at FROM files AS f LEFT JOIN items AS i ON i.id = f.item_id WHERE f.item_id IS NOT NULL "
                       "GROUP BY 1, 2 ORDER BY 1, 2"));
        EXPECT_EQ(rows("SELECT * FROM place_totals ORDER BY 1, 2"),
                  rows("SELECT source_id, kind, COUNT(*), SUM(size), SUM(not_local) FROM item_places GROUP BY 1, 2 ORDER BY 1, 2"));
        // Each item's sources are sorted in the inner query before group_concat, so an item on A
        // and B gives the set "A|B" whatever order its files were added in.
        EXPECT_EQ(rows("SELECT * FROM place_sets ORDER BY 1, 2"),
                  rows("SELECT sources, kind, COUNT(*) FROM (SELECT item_id, group_concat(source_id, '|') AS sources, "
                       "MIN(kind) AS kind FROM (SELECT * FROM item_places ORDER BY item_id, source_id) GROUP BY 1) "
                       "GROUP BY 1, 2 ORDER BY 1, 2"));
        // These are the hashed copies of items whose weak id is shared by more than one item.
        // Items with an empty weak id are never twins.
        const QString weakCopies = "SELECT i.weak_id, f.source_id, i.id FROM files f JOIN items i ON i.id = f.item_id "
                                   "WHERE f.quick_hash IS NOT NULL AND i.weak_id IN (SELECT weak_id FROM items "
                                   "WHERE weak_id != '' GROUP BY weak_id HAVING COUNT(*) > 1)";
        EXPECT_EQ(rows("SELECT * FROM weak_id_sources ORDER BY 1, 2"),
                  rows("SELECT weak_id, source_id, COUNT(DISTINCT id) FROM (" + weakCopies + ") GROUP BY 1, 2 ORDER BY 1, 2"));
        // For each such weak id the table holds the number of sources its copies are on and how
        // many of its items are lone.
        EXPECT_EQ(rows("SELECT * FROM weak_id_counts ORDER BY 1"),
                  rows("SELECT weak_id, COUNT(DISTINCT source_id), (SELECT COUNT(*) FROM lone_items l JOIN items i ON "
                       "i.id = l.item_id WHERE i.weak_id = w.weak_id) FROM (" + weakCopies + ") AS w GROUP BY 1 ORDER BY 1"));
        EXPECT_EQ(rows("SELECT * FROM item_renderable ORDER BY 1"),
                  rows("SELECT item_id, COUNT(*) FROM files WHERE item_id IS NOT NULL AND (local = 1 OR asset_id != '') "
                       "GROUP BY 1 ORDER BY 1"));
        // Folder counts are rebuilt in C++ with parentPath, keyed by "source|folder". QMap
        // iterates in key order to line up with ORDER BY 1, 2.
        QMap<QString, qint64> folderFiles;
        for (const QString& row : rows("SELECT source_id, rel_path FROM files"))
            ++folderFiles[row.section(u'|', 0, 0) + u'|' + parentPath(row.section(u'|', 1))];
        QStringList folderRows;
        for (auto folder = folderFiles.cbegin(); folder != folderFiles.cend(); ++folder)
            folderRows.append(folder.key() + u'|' + QString::number(folder.value()));
        EXPECT_EQ(rows("SELECT * FROM folder_files ORDER BY 1, 2"), folderRows);
        // These are the per-file copies of the item's kind and capture time, plus the number of
        // hashed files of its item. is_copy holds only for a linked and hashed file, and an
        // unlinked file reads NULL for the item's kind and capture time.
        EXPECT_EQ(rows("SELECT id, item_kind, item_captured_at, item_copies, is_copy FROM files ORDER BY id"),
                  rows("SELECT f.id, i.kind, i.captured_at, (SELECT COUNT(*) FROM files AS c WHERE c.item_id = f.item_id AND "
                       "c.quick_hash IS NOT NULL), f.item_id IS NOT NULL AND f.quick_hash IS NOT NULL FROM files AS f LEFT JOIN "
                       "items AS i ON i.id = f.item_id ORDER BY f.id"));
        // Only items of kinds 0, 1 and 3 with a renderable file count. Any non-empty proxy_ext is
        // done, including "none", and an item with no proxy but an error is failed and leaves the
        // total. For example, 10 items with 3 proxies and 1 error give total 9, done 3 and failed
        // 1.
        const FullStatus previews = index.fullPreviewProgress();
        EXPECT_EQ(QStringList{QString::number(previews.total) + u'|' + QString::number(previews.done) + u'|' +
                              QString::number(previews.failed)},
                  rows("SELECT COUNT(*) - COALESCE(SUM(proxy_ext = '' AND full_error IS NOT NULL), 0), "
                       "COALESCE(SUM(proxy_ext != ''), 0), COALESCE(SUM(proxy_ext = '' AND full_error IS NOT NULL), 0) "
                       "FROM items i WHERE "
                       "kind IN (0, 1, 3) AND EXISTS (SELECT 1 FROM files f WHERE f.item_id = i.id AND (f.local = 1 OR "
                       "f.asset_id != ''))"));

        QueueStatus states;
        // A file's state number indexes this array, so state 0 counts as found through state 4 as
        // empty.
        const std::array<qint64*, 5> byState{&states.found, &states.identified, &states.ready, &states.failed,
                                             &states.empty};
        for (const QString& row : rows("SELECT state, COUNT(*) FROM files GROUP BY state"))
            *byState[size_t(row.section(u'|', 0, 0).toInt())] = row.section(u'|', 1).toLongLong();
        EXPECT_EQ(index.stateCounts(), states);

        QHash<QString, Index::SourceProgress> progress;
        // A source's progress counts files in states 2, 3 and 4 (ready, failed, empty) against all
        // of its files.
        for (const QString& row : rows("SELECT source_id, SUM(state IN (2, 3, 4)), COUNT(*) FROM files GROUP BY source_id"))
            progress.insert(row.section(u'|', 0, 0), {row.section(u'|', 1, 1).toLongLong(), row.section(u'|', 2).toLongLong()});
        EXPECT_EQ(index.progressBySource(), progress);

        // The index's own loneCopyClause must select the same items as the clause counted from
        // every file row. countNotBackedUp with no scope must give their number.
        const QStringList lone = rows("SELECT id FROM items WHERE 1 = 1" + loneCopyFromFiles + " ORDER BY id");
        EXPECT_EQ(rows("SELECT id FROM items WHERE 1 = 1" + loneCopyClause() + " ORDER BY id"), lone);
        EXPECT_EQ(index.countNotBackedUp(std::nullopt), lone.size());
        for (const QStringList& keys : scopes) {
            SqlClause scoped{"SELECT COUNT(*) FROM items WHERE 1 = 1" + loneCopyFromFiles, {}};
            scoped.append(itemsWithFileWhere(scopeClause(keys)));
            EXPECT_EQ(index.countNotBackedUp(keys), integer(scoped.text, scoped.values)) << keys.join(u',').toStdString();
        }
        // countScope is also checked with duplicated keys and with a source next to one of its own
        // folders. A|d/x matches no file, and no item may be counted twice.
        for (const QStringList& keys : scopes + QList<QStringList>{{"A", "B"}, {"A", "A|d", "P|#favorites"}, {"A", "B", "P"}, {"B", "P", "A|d"}, {"A|d", "B|e"},
                                                                {"B|e", "A|d", "B|e", "A|d/x"}}) {
            SqlClause scoped{"SELECT COUNT(*) FROM items WHERE 1 = 1", {}};
            scoped.append(itemsWithFileWhere(scopeClause(keys)));
            EXPECT_EQ(index.countScope(keys), integer(scoped.text, scoped.values)) << keys.join(u',').toStdString();
        }
        const QList<ViewFilter> places{
            {}, {.source = "A"}, {.source = "B"}, {.source = "P"}, {.source = "A", .path = "d"}, {.source = "B", .path = "e"},
            {.source = "P", .path = "One"}, {.scope = QStringList{"A", "B"}},
            {.scope = QStringList{"A", "B|e", "P|#favorites"}}, {.scope = QStringList{"B", "P", "A|d"}},
            {.scope = QStringList{"A|d", "B|e"}}, {.scope = QStringList{"B|e", "A|d", "B|e", "A|d/x"}},
            {.favoritesWorkspace = "w"}, {.favoritesWorkspace = "w", .scope = QStringList{"B", "P|One"}},
            {.favoritesWorkspace = "w", .scope = QStringList{"A|d", "P"}}};
        // The view is taken by value, so the kind and notBackedUp set here reach only this copy.
        // notBackedUp is reset each pass because the end of the previous pass may have set it.
        for (ViewFilter view : places) {
            for (const std::optional<MediaKind> kind : {std::optional<MediaKind>(), std::optional(MediaKind::photo),
                                                        std::optional(MediaKind::video), std::optional(MediaKind::document)}) {
                view.kind = kind;
                view.notBackedUp = false;
                SCOPED_TRACE(view.source.value_or(view.scope.value_or(QStringList{"everything"}).join(u',')).toStdString() + "/"
                             + view.path.toStdString()
                             + (view.favoritesWorkspace ? " favorites" : "") + " kind " + std::to_string(kind ? rawValue(*kind) : -1));
                const LocationSummary expected = summaryFromRows(view);
                EXPECT_EQ(index.summary(view), expected);
                // Without a kind filter, the favorites count must equal the summary's item total
                // over every kind.
                if (view.favoritesWorkspace && !kind)
                    EXPECT_EQ(index.countFavorites(*view.favoritesWorkspace, view.scope),
                              expected.photos + expected.videos + expected.audio + expected.documents);
                // The not-backed-up summary is checked only for whole-index and source views, and
                // not for videos.
                if (!view.scope && !view.favoritesWorkspace && kind != MediaKind::video) {
                    view.notBackedUp = true;
                    EXPECT_EQ(index.summary(view), summaryFromRows(view)) << "not backed up";
                }
            }
        }
    }

    // The panel's summary of a view without a search, counted from every file row.
    LocationSummary summaryFromRows(const ViewFilter& view)
    {
        SqlClause items{"SELECT id FROM items WHERE 1 = 1" + (view.notBackedUp ? loneCopyFromFiles : QString()), {}};
        if (view.kind)
            items.text += " AND kind = " + QString::number(rawValue(*view.kind));
        // An item is a favorite either through the workspace's favorites rows or through any photo
        // library file flagged favorite.
        if (view.favoritesWorkspace)
            items.append({" AND (id IN (SELECT item_id FROM favorites WHERE workspace_id = ?) OR id IN (SELECT item_id FROM "
                          "files WHERE asset_id != '' AND favorite = 1))",
                          {*view.favoritesWorkspace}});
        SqlClause place{"1 = 1", {}};
        // The folder test compares the prefix with path plus '/'. Path "d" matches d/solo.jpg and
        // d/sub/solo.jpg, but not dx/a.jpg or a file named d.
        if (view.source && view.path.isEmpty())
            place = {"source_id = ?", {*view.source}};
        else if (view.source)
            place = {"source_id = ? AND substr(rel_path, 1, length(?) + 1) = ? || '/'", {*view.source, view.path, view.path}};
        else if (view.scope)
            place = scopeClause(*view.scope);
        // The place's values go after the items' own values, matching the order of their
        // placeholders in the text.
        if (view.source || view.scope) {
            items.text += " AND id IN (SELECT item_id FROM files WHERE " + place.text + ")";
            items.values.insert(items.values.end(), place.values.begin(), place.values.end());
        }

        LocationSummary summary;
        // Counts come per kind. The earliest and latest capture times are widened across the
        // kinds' rows, and NULL bounds are skipped.
        Statement kinds(db.db(), "SELECT kind, COUNT(*), MIN(captured_at), MAX(captured_at) FROM items WHERE id IN (" + items.text
                                     + ") GROUP BY kind");
        kinds.bind(items.values);
        while (kinds.step()) {
            summary.count(*mediaKindFromRawValue(kinds.int64(0))) = kinds.int64(1);
            const auto widen = [](std::optional<double>& bound, std::optional<double> value, auto better) {
                if (value && (!bound || better(*value, *bound)))
                    bound = value;
            };
            widen(summary.earliest, kinds.optionalReal(2), std::less<>());
            widen(summary.latest, kinds.optionalReal(3), std::greater<>());
        }
        // Sizes sum only the selected items' files inside the place, so a copy elsewhere adds
        // nothing. The place values are bound first because place.text comes first in this query.
        // documentSize takes only items of kind 3.
        Statement sizes(db.db(), "SELECT COALESCE(SUM(size), 0), COALESCE(SUM(local = 0), 0), COALESCE(SUM(CASE WHEN item_id IN "
                                     "(SELECT id FROM items WHERE kind = 3) THEN size END), 0) FROM files WHERE " + place.text
                                     + " AND item_id IN (" + items.text + ")");
        SqlValues values = place.values;
        values.insert(values.end(), items.values.begin(), items.values.end());
        sizes.bind(values);
        sizes.step();
        summary.size = sizes.int64(0);
        summary.notLocal = sizes.int64(1);
        summary.documentSize = sizes.int64(2);
        // An item counts here only when none of its hashed files lie outside the place. In a view
        // of source A, solo counts, but pair does not because of its copy e/pair.jpg on B.
        if (view.source)
            summary.onlyHere = integer("SELECT COUNT(*) FROM items WHERE id IN (" + items.text + ") AND NOT EXISTS (SELECT 1 FROM "
                                       "files WHERE item_id = items.id AND quick_hash IS NOT NULL AND NOT (" + place.text + "))",
                                       [&] {
                                           SqlValues all = items.values;
                                           all.insert(all.end(), place.values.begin(), place.values.end());
                                           return all;
                                       }());
        return summary;
    }
};

TEST_F(KeptCountsTest, CountsFollowEveryWriteOfTheIndex)
{
    addLibrary();
    const Item unused{.id = "unused"};
    struct Step {
        const char* what;
        std::function<void()> write;
        QStringList expectedLone;
    };
    const QList<Step> steps{
        {"the library as added", [] {}, {"memo", "near1", "near2", "photo", "solo"}},
        {"larger previews made and failed",
         [&] {
             // Making or failing previews changes preview progress only. The lone list stays as it
             // was added.
             index.setProxy("solo", "heic", {});
             index.setFullError("near1", "cannot decode");
             index.setProxy("memo", "none", {});
         },
         {"memo", "near1", "near2", "photo", "solo"}},
        {"a photo library asset not on this computer",
         [&] { index.updateFileSize(fileID("P", "Two/k"), 0, false); },
         {"memo", "near1", "near2", "solo"}},
        {"a folder's copy off this computer",
         [&] { index.updateFileSize(fileID("B", "e/pair.jpg"), 3, false); },
         {"memo", "near1", "near2", "solo"}},
        {"and back, at its size",
         [&] { index.updateFileSize(fileID("B", "e/pair.jpg"), 7, true); },
         {"memo", "near1", "near2", "solo"}},
        {"a copy reset by a change is no copy",
         [&] { index.syncFiles({FileRecord{.relativePath = "e/pair.jpg", .size = 8, .local = true},
                                FileRecord{.relativePath = "t2.jpg", .local = true},
                                FileRecord{.relativePath = "e/new.mov", .local = true}},
                               "B", {}); },
         {"memo", "near1", "near2", "pair", "solo"}},
        {"hashed again, it is a copy again",
         [&] { index.linkItem(fileID("B", "e/pair.jpg"), "hash-pair", unused); },
         {"memo", "near1", "near2", "solo"}},
        {"a twin's only copy is hashed to another item",
         [&] { index.linkItem(fileID("B", "t2.jpg"), "hash-solo", unused); },
         {"memo", "near1", "near2", "twin1"}},
        {"a move within a source",
         [&] { index.renameFile(fileID("A", "t1.jpg"), "d/t1.jpg"); },
         {"memo", "near1", "near2", "twin1"}},
        {"a move onto another file's path displaces that row",
         [&] { index.renameFile(fileID("A", "n2.jpg"), "n1.jpg"); },
         {"memo", "near2", "twin1"}},
        {"a moved file hands its item to its twin at the new path",
         [&] { index.applyChanges({{.sourceID = "A", .records = {FileRecord{.relativePath = "d/moved.jpg", .size = 7,
                                                                               .local = true}},
                                    .knownPaths = {"d/pair.jpg"}, .gaps = {}}}); },
         {"memo", "near2", "twin1"}},
        {"a failed file drops the item it waited to be hashed for",
         [&] {
             // memo.pdf and d/sub/solo.jpg are left out of A's listing, and memo drops out of the
             // lone list. After d/solo.jpg fails, solo's only remaining copy is t2.jpg on B,
             // hashed to it two steps back, so solo is lone on B.
             index.syncFiles({FileRecord{.relativePath = "d/solo.jpg", .size = 5, .local = true},
                              FileRecord{.relativePath = "d/moved.jpg", .size = 7, .local = true},
                              FileRecord{.relativePath = "d/t1.jpg", .local = true},
                              FileRecord{.relativePath = "n1.jpg", .local = true}},
                             "A", {});
             index.setFileState(fileID("A", "d/solo.jpg"), "unreadable", FileState::failed);
         },
         {"near2", "solo", "twin1"}},
        {"a deleted file", [&] { index.deleteFile(fileID("A", "n1.jpg")); }, {"solo", "twin1"}},
        {"an item read again as another kind", [&] { db.exec("UPDATE items SET kind = 1 WHERE id = 'twin1'"); },
         {"solo", "twin1"}},
        {"lone items on two sources take one weak id: twins, neither is lone",
         [&] { db.exec("UPDATE items SET weak_id = 'v' WHERE id IN ('solo', 'twin1')"); }, {}},
        {"a new item takes the weak id of one on another source: twins, neither is lone",
         [&] {
             // nine gets its copy on B, and nine-twin, which copies every other field of nine,
             // gets one on A. The step expects them to be twins across sources, so neither is
             // lone.
             const Item nine{.id = "nine", .quickHash = "hash-nine", .filename = "t9.jpg", .capturedAt = 9, .width = 1, .height = 1};
             index.linkItem(fileID("B", "e/new.mov"), nine.quickHash, nine);
             addFile({.sourceID = "A", .relPath = "t9.jpg"});
             Item twin = nine;
             twin.id = "nine-twin";
             twin.quickHash = "hash-nine-twin";
             index.linkItem(fileID("A", "t9.jpg"), twin.quickHash, twin);
         },
         {}},
        {"copies join an item on a source of their own and beside its copy on another",
         [&] {
             // nine ends with copies on A and B, on A apart from nine-twin's file, and the next
             // step deletes one again.
             addFile({.sourceID = "A", .relPath = "t9b.jpg"});
             addFile({.sourceID = "B", .relPath = "e/t9c.jpg"});
             index.linkItem(fileID("A", "t9b.jpg"), "hash-nine", unused);
             index.linkItem(fileID("B", "e/t9c.jpg"), "hash-nine", unused);
         },
         {}},
        {"and one of them deleted", [&] { index.deleteFile(fileID("A", "t9b.jpg")); }, {}},
        {"a removed source", [&] { index.removeSource("B"); }, {"nine-twin", "pair", "twin1"}},
        {"files inserted with their item beside lone copies, off this computer or not yet hashed, and one without",
         [&] {
             // Rows written straight into files must be counted too. Among them are a copy that is
             // not on this computer, a file with no item, and a raw insert that names nine-twin
             // without a quick hash.
             addFile({.sourceID = "A", .relPath = "d/pair-again.jpg", .itemID = "pair", .size = 4, .local = false});
             addFile({.sourceID = "A", .relPath = "d/twin-again.jpg", .itemID = "twin1", .size = 3});
             addFile({.sourceID = "A", .relPath = "d/walked.jpg", .size = 2});
             db.exec("INSERT INTO files (source_id, rel_path, size, mtime, item_id, state, local) VALUES "
                     "('A', 'd/nine-unhashed.jpg', 6, 0, 'nine-twin', 0, 1)");
         },
         {"nine-twin", "pair", "twin1"}},
        {"a rebuild empties the index", [&] { index.clearAll(); }, {}},
        {"and a scan fills it again", [&] {
             addSource("B");
             addRows();
         }, {"memo", "near1", "near2", "photo", "solo"}},
    };
    // After each write, the index's lone clause must give that step's list, and every kept figure
    // must still match the rows.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        EXPECT_EQ(rows("SELECT id FROM items WHERE 1 = 1" + loneCopyClause() + " ORDER BY id"), step.expectedLone);
        expectCountsMatchRows();
    }
}

// A file of the version before has the tables of this one and triggers that kept the same counts:
// the upgrade makes the triggers again and keeps every count as it was, still exact.
TEST_F(KeptCountsTest, UpgradeFromTheVersionBeforeMakesTheTriggersAgainOverTheSameCounts)
{
    addLibrary();
    // The schema is taken before the triggers change, so the check after migrate shows the dropped
    // triggers back as they were and the placeholder trigger gone.
    const QString schemaQuery = QStringLiteral("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name");
    const QStringList schema = rows(schemaQuery);
    // The version before counted a new file's copies, renderable files, places and lone size in the
    // one trigger that counts its source's states and folders.
    db.exec("DROP TRIGGER tally_file_insert_copy; DROP TRIGGER tally_file_insert_renderable; DROP TRIGGER "
            "tally_file_insert_item; DROP TRIGGER tally_file_insert_place; CREATE TRIGGER tally_file_insert_before AFTER "
            "INSERT ON files BEGIN SELECT 1; END; PRAGMA user_version = 26");

    LogCapture log(logIndex());
    // The test expects migrate to return false here. It must log exactly one message about
    // remaking the triggers and raise user_version from 26 to 27.
    EXPECT_FALSE(index.migrate());
    EXPECT_EQ(log.take().filter("migrate made the triggers of version 26 again").size(), 1);
    EXPECT_EQ(rows("PRAGMA user_version"), QStringList{"27"});
    EXPECT_EQ(rows(schemaQuery), schema);
    expectCountsMatchRows();
}

TEST_F(KeptCountsTest, WriteThatFailsPartWayLeavesTheCountsAsTheyWere)
{
    addLibrary();
    // This snapshot adds preview_progress, which expectCountsMatchRows reads only through
    // fullPreviewProgress, so any change to it also shows.
    const auto keptCounts = [&] {
        QStringList all;
        for (const char* table : {"source_states", "item_sources", "lone_items", "lone_totals", "kind_totals", "item_places", "place_totals", "place_sets", "weak_id_sources",
                                  "weak_id_counts", "item_renderable", "preview_progress", "folder_files"})
            all += rows(QStringLiteral("SELECT * FROM ") + table);
        return all + rows("SELECT id, item_kind, item_captured_at, item_copies, is_copy FROM files");
    };
    const QStringList before = keptCounts();

    // Linking a file makes its item and then names it from the file: the second step fails after
    // the first has changed the counts.
    db.exec("CREATE TEMP TRIGGER full_disk BEFORE UPDATE OF item_id ON files BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The temporary trigger aborts the update that names the item from the file. This step runs
    // after the item has already been made, and the counts must still match once linkItem throws.
    EXPECT_THROW(index.linkItem(fileID("B", "e/new.mov"), "hash-new",
                                Item{.id = "new", .quickHash = "hash-new", .filename = "t1.jpg", .capturedAt = 1, .width = 1, .height = 1}),
                 DatabaseError);
    db.exec("DROP TRIGGER full_disk");
    expectCountsMatchRows();

    // A statement that fails on its second row takes back what its first row changed, while the
    // transaction around it goes on and commits.
    {
        Transaction transaction(db);
        // Every file of A is moved to the same path on B. The statement fails on its second row
        // and takes back the first row's change, while the transaction still commits.
        EXPECT_THROW(db.exec("UPDATE files SET source_id = 'B', rel_path = 'same' WHERE source_id = 'A'"), DatabaseError);
        transaction.commit();
    }
    expectCountsMatchRows();
    // The final comparison with the first snapshot shows that neither failed write left any count
    // changed.
    EXPECT_EQ(keptCounts(), before);
}

TEST_F(KeptCountsTest, UpgradeFromAnIndexWithoutThemCountsTheRows)
{
    addLibrary();
    // The layout before the counts were kept: no tables or triggers for them, version 8.
    for (const QString& trigger : rows("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
        db.exec("DROP TRIGGER " + trigger);
    // This removes every trigger and kept table and sets user_version 8, so migrate must build all
    // the counts from the rows alone.
    db.exec("DROP TABLE source_states; DROP TABLE item_sources; DROP TABLE lone_items; DROP TABLE lone_totals; "
            "DROP TABLE kind_totals; DROP TABLE item_places; DROP TABLE place_totals; DROP TABLE place_sets; DROP TABLE weak_id_sources; DROP TABLE weak_id_counts; DROP TABLE item_renderable; "
            "DROP TABLE preview_progress; DROP TABLE folder_files; PRAGMA user_version = 8");
    // The per-file kept columns are cleared as well, so migrate must fill them in again.
    db.exec("UPDATE files SET item_kind = NULL, item_captured_at = NULL, item_copies = 0, is_copy = 0");
    // Files of "d" on both sides of its subfolder's in path order, and folder names beyond ASCII.
    db.exec("INSERT INTO files (source_id, rel_path, size, mtime) VALUES ('A', 'd/z.jpg', 1, 0), ('A', 'Été/ü/é.jpg', 1, 0), "
            "('A', 'Été/a.jpg', 1, 0)");
    // An item with its one copy on the second of its places (the first file was reset by a change),
    // one with no copy at all, and a file naming an item whose row is missing.
    addItem({.id = "moved", .capturedAt = 700});
    addItem({.id = "reset", .capturedAt = 800});
    // moved has an unhashed file on A and a hashed one on B, so it is lone on B with size 8, from
    // both of its 4-byte files. reset has no hashed file and is not lone, and g.jpg names an item
    // with no row.
    db.exec("INSERT INTO files (source_id, rel_path, size, mtime, quick_hash, item_id) VALUES ('A', 'm.jpg', 4, 0, NULL, "
            "'moved'), ('B', 'm.jpg', 4, 0, 'hash-moved', 'moved'), ('A', 'r.jpg', 1, 0, NULL, 'reset'), ('B', 'r.jpg', 1, "
            "0, NULL, 'reset'), ('A', 'g.jpg', 1, 0, NULL, 'gone')");
    // Larger previews made (counted once for an item of two files) and failed.
    addItem({.id = "shown", .proxyExt = "jpg"});
    addItem({.id = "failed"});
    db.exec("UPDATE items SET full_error = 'unreadable' WHERE id = 'failed'");
    db.exec("INSERT INTO files (source_id, rel_path, size, mtime, quick_hash, item_id) VALUES ('A', 's.jpg', 2, 0, "
            "'hash-shown', 'shown'), ('B', 's.jpg', 2, 0, 'hash-shown', 'shown'), ('A', 'f.jpg', 2, 0, 'hash-failed', "
            "'failed')");

    index.migrate();
    // Only moved is lone, at the size of both of its files, and reset is absent.
    EXPECT_EQ(rows("SELECT item_id, source_id, size FROM lone_items WHERE item_id IN ('moved', 'reset')"),
              QStringList{"moved|B|8"});
    const FullStatus previews = index.fullPreviewProgress();
    EXPECT_EQ(previews.done, 1);
    EXPECT_EQ(previews.failed, 1);
    // Folder d holds d/solo.jpg, d/pair.jpg and d/z.jpg, which is 3. d/sub/solo.jpg belongs to
    // d/sub.
    EXPECT_EQ(integer("SELECT files FROM folder_files WHERE source_id = 'A' AND folder = 'd'"), 3);
    expectCountsMatchRows();
    // The triggers are back: a write after the upgrade is counted.
    index.deleteFile(fileID("A", "d/solo.jpg"));
    index.deleteFile(fileID("A", "Été/ü/é.jpg"));
    expectCountsMatchRows();
}

} // namespace
