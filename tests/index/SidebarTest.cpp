/*
 * Tests how the index turns file and folder rows into the sidebar's tree and its status figures.
 * SidebarTest adds folder rows and named sources on top of the fixture's helpers, and outline
 * flattens a FolderNode tree into indented lines so a whole tree is compared at once.
 * PhotoTreeTest seeds one photo library. After every write it checks two things: the counts the
 * tree reads must equal counts worked out afresh from the file rows, and the kept count tables
 * must equal a full rebuild of them. The last tests read the per-source progress, failure and
 * in-flight lists, and check that progress reads only one small table.
 */
#include "IndexFixture.h"

#include "Pellmar/index/IndexRows.h"
#include "Pellmar/index/IndexScope.h"
#include "Pellmar/index/IndexTallies.h"

#include <QDateTime>
#include <QSet>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

class SidebarTest : public IndexFixture {
protected:
    // Makes a folder row that has no files. parent_path stays empty even for a nested path such as
    // "a/b/c", yet the first test expects c under a and b, so the tree nests folders by their
    // rel_path alone.
    void addFolder(const QString& sourceID, const QString& relPath)
    {
        db.run(QStringLiteral("INSERT INTO folders (source_id, rel_path, parent_path, mtime) VALUES (?, ?, '', 0)"),
               {sourceID, relPath});
    }

    // Adds the source row and returns a Source value named "Name of " + id, which the tests pass
    // to sourceTree; the first test expects that name on the tree's root.
    Source addNamedSource(const QString& id, SourceKind kind)
    {
        addSource(id, kind);
        Source source;
        source.id = id;
        source.name = QStringLiteral("Name of ") + id;
        source.kind = kind;
        return source;
    }
};

// One line per node below the root: two spaces per level, the name, the count and, for a smart
// group, its key.
void outline(const FolderNode& node, int depth, QStringList& lines)
{
    // Only the children are printed, so the root itself never gets a line, and each child recurses
    // one level deeper. For a smart group at depth 0 with count 1 the line reads "Favorites 1
    // P|#favorites".
    for (const FolderNode& child : node.children) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + child.name + QLatin1Char(' ') + QString::number(child.count);
        if (child.smart)
            line += QStringLiteral(" ") + child.key();
        lines.append(line);
        outline(child, depth + 1, lines);
    }
}

// Starts at depth 0, so the root's own children carry no indent.
QStringList outline(const FolderNode& root)
{
    QStringList lines;
    outline(root, 0, lines);
    return lines;
}

TEST_F(SidebarTest, FolderTreeCountsFilesAtAnyDepthAndSortsNamesNaturally)
{
    const Source folders = addNamedSource(QStringLiteral("S"), SourceKind::folder);
    // Mixes numbers, case and an accent in folder names, and puts top.jpg directly in the root.
    for (const char* path : {"top.jpg", "a/x.jpg", "a/b/y.jpg", "Photo 10/1.jpg", "Photo 9/1.jpg", "Photo 9/2.jpg",
                             "photo 11/1.jpg", "Émile/1.jpg"})
        addFile({.sourceID = folders.id, .relPath = QString::fromUtf8(path)});
    // Folders without files, one of them deep below folders not listed themselves.
    addFolder(folders.id, QStringLiteral("a"));
    addFolder(folders.id, QStringLiteral("a/b/c"));
    addFolder(folders.id, QStringLiteral("empty/deep/er"));
    // Files of another source stay out.
    addSource(QStringLiteral("T"));
    // This file is in the same relative folder a but under another source, so a must still count
    // 2.
    addFile({.sourceID = QStringLiteral("T"), .relPath = QStringLiteral("a/other.jpg")});

    // The expected order a, Émile, empty, Photo 9, Photo 10, photo 11 shows that numbers compare
    // by value, case is ignored and É sorts with e. A folder counts every file below it: a is 2
    // for x.jpg and b/y.jpg. top.jpg sits in the root, whose count stays 0.
    const FolderNode root = index.sourceTree(folders);
    EXPECT_EQ(outline(root), QStringList({
                                 "a 2",
                                 "  b 1",
                                 "    c 0",
                                 "Émile 1",
                                 "empty 0",
                                 "  deep 0",
                                 "    er 0",
                                 "Photo 9 2",
                                 "Photo 10 1",
                                 "photo 11 1",
                             }));
    // The root's id is the source id, a slash and an empty path. A node below it such as b gets
    // "S/a/b", while key() joins the source id and the path with "|".
    EXPECT_EQ(root.id, QStringLiteral("S/"));
    EXPECT_EQ(root.name, QStringLiteral("Name of S"));
    EXPECT_EQ(root.path, QString());
    EXPECT_EQ(root.count, 0);
    const FolderNode& b = root.children[0].children[0];
    EXPECT_EQ(b.id, QStringLiteral("S/a/b"));
    EXPECT_EQ(b.path, QStringLiteral("a/b"));
    EXPECT_EQ(b.sourceID, QStringLiteral("S"));
    EXPECT_EQ(b.key(), QStringLiteral("S|a/b"));
    EXPECT_FALSE(b.smart);
}

TEST_F(SidebarTest, FilesOnlyInTheRootGiveALeafRoot)
{
    const Source flat = addNamedSource(QStringLiteral("S"), SourceKind::folder);
    addFile({.sourceID = flat.id, .relPath = QStringLiteral("one.jpg")});
    addFile({.sourceID = flat.id, .relPath = QStringLiteral("two.jpg")});

    // With no subfolders there are no children, and the root's count stays 0 though two files sit
    // in it.
    const FolderNode root = index.sourceTree(flat);
    EXPECT_TRUE(root.children.isEmpty());
    EXPECT_EQ(root.count, 0);
}

TEST_F(SidebarTest, PhotoLibraryShowsTheSmartGroupsThatHaveAssetsInTheirOrder)
{
    const Source photos = addNamedSource(QStringLiteral("P"), SourceKind::photos);
    const double now = QDateTime::currentSecsSinceEpoch();
    // recent is an hour old and old a hundred days, so only recent falls in Recents.
    addItem({.id = "recent", .kind = MediaKind::photo, .capturedAt = now - 3600});
    addItem({.id = "old", .kind = MediaKind::video, .capturedAt = now - 100 * 86400});
    // One favorite asset listed in two albums of one folder.
    addFile({.sourceID = photos.id, .relPath = QStringLiteral("Trip/Day 10/a1"), .itemID = QStringLiteral("recent"),
             .assetID = QStringLiteral("a1"), .favorite = true});
    // a1 counts once wherever it is counted: Favorites is 1, and Trip is 2 (a1 and a3) though Trip
    // holds three rows.
    addFile({.sourceID = photos.id, .relPath = QStringLiteral("Trip/Day 9/a1"), .itemID = QStringLiteral("recent"),
             .assetID = QStringLiteral("a1"), .favorite = true});
    // A video at the library's root, in no album.
    addFile({.sourceID = photos.id, .relPath = QStringLiteral("a2"), .itemID = QStringLiteral("old"),
             .assetID = QStringLiteral("a2")});
    // A screenshot not yet identified: it has no item, so only the file columns count it.
    addFile({.sourceID = photos.id, .relPath = QStringLiteral("Trip/Day 10/a3"), .assetID = QStringLiteral("a3"),
             .subtype = 4 | 1});

    // No RAW asset: that group is left out and the others keep their order.
    EXPECT_EQ(outline(index.sourceTree(photos)), QStringList({
                                                     "Favorites 1 P|#favorites",
                                                     "Recents 1 P|#recents",
                                                     "Images 1 P|#photos",
                                                     "Videos 1 P|#videos",
                                                     "Screenshots 1 P|#screenshots",
                                                     "Albums 2 P|#albums",
                                                     "  Trip 2",
                                                     "    Day 9 1",
                                                     "    Day 10 2",
                                                 }));
    // Albums counts a1 and a3, the assets with rows below a folder, and leaves out a2 at the root.
    // Images counts only recent, since a3 has no item to give it a kind.
    const FolderNode root = index.sourceTree(photos);
    EXPECT_EQ(root.children[0].id, QStringLiteral("P/#favorites"));
    // A smart group's id is the source id, a slash and its key. An album folder's id is built from
    // its path with no Albums group in it.
    EXPECT_EQ(root.children.last().children[0].id, QStringLiteral("P/Trip"));
}

TEST_F(SidebarTest, EmptyPhotoLibraryHasNoGroups)
{
    // A library with no rows gives no groups at all, rather than groups with a count of 0.
    EXPECT_TRUE(index.sourceTree(addNamedSource(QStringLiteral("P"), SourceKind::photos)).children.isEmpty());
}

// A photo library's counts, by folder path and by smart group key ("#favorites"), as a tree reads.
using PhotoCounts = std::map<std::string, qint64>;

void collectCounts(const QList<FolderNode>& nodes, PhotoCounts& counts)
{
    for (const FolderNode& node : nodes) {
        // Recurses into every node, so the album folders below the Albums group are keyed by their
        // path.
        counts[(node.smart ? QStringLiteral("#") + rawValue(*node.smart) : node.path).toStdString()] = node.count;
        collectCounts(node.children, counts);
    }
}

PhotoCounts countsOfTree(const FolderNode& root)
{
    PhotoCounts counts;
    collectCounts(root.children, counts);
    return counts;
}

class PhotoTreeTest : public SidebarTest {
protected:
    // The body can use now and libraryRows because every member is initialized before the
    // constructor body runs.
    PhotoTreeTest()
    {
        addSource(QStringLiteral("A"));
        library = addNamedSource(QStringLiteral("P"), SourceKind::photos);
        // day is an hour old and loose a minute old, so both are recent; clip at 100 days and raw
        // at 200 days fall outside Recents, as the expected #recents of 2 shows.
        addItem({.id = "day", .capturedAt = now - 3600});
        addItem({.id = "clip", .kind = MediaKind::video, .capturedAt = now - 100 * 86400});
        addItem({.id = "raw", .capturedAt = now - 200 * 86400});
        addItem({.id = "loose", .capturedAt = now - 60});
        addLibraryRows();
        // A folder source's rows, in a folder of the same name, count nowhere in the library.
        addFile({.sourceID = "A", .relPath = "Trip/Day 1/a1", .itemID = "day"});
    }

    // Also used by the last step of the write test to list the library again after it was removed.
    void addLibraryRows()
    {
        for (const FixtureFile& row : libraryRows)
            addFile(row);
    }

    // The library as its sync lists it: one asset in two albums of one folder, one in albums of
    // two folders, one at the top, a screenshot not yet identified, one whose item row is missing,
    // and two rows without an asset id.
    const QList<FixtureFile> libraryRows{
        {.sourceID = "P", .relPath = "Trip/Day 1/a1", .itemID = "day", .assetID = "a1", .favorite = true},
        {.sourceID = "P", .relPath = "Trip/Day 2/a1", .itemID = "day", .assetID = "a1", .favorite = true},
        {.sourceID = "P", .relPath = "Trip/Day 1/a2", .itemID = "clip", .assetID = "a2"},
        {.sourceID = "P", .relPath = "Home/Garden/a2", .itemID = "clip", .assetID = "a2"},
        {.sourceID = "P", .relPath = "a3", .itemID = "raw", .assetID = "a3", .raw = true},
        {.sourceID = "P", .relPath = "Trip/Day 2/a4", .assetID = "a4", .subtype = screenshotSubtype | 1},
        {.sourceID = "P", .relPath = "Home/a5", .itemID = "later", .assetID = "a5"},
        {.sourceID = "P", .relPath = "Trip/Day 1/loose1", .itemID = "loose", .favorite = true},
        {.sourceID = "P", .relPath = "loose2", .itemID = "loose"},
    };

    // The library's counts read from every one of its rows: the reference for the kept counts.
    PhotoCounts countsFromRows()
    {
        PhotoCounts counts;
        QSet<QString> seen;
        Statement files(db.db(), QStringLiteral("SELECT rel_path, asset_id FROM files WHERE source_id = 'P'"));
        while (files.step()) {
            const QString assetID = files.text(1);
            // Walks up from each row's parent folder and stops at the empty path, so a row at the
            // root counts in no folder. "Trip/Day 1/a1" adds Trip/Day 1 and Trip; "Trip/Day 2/a1"
            // then adds only Trip/Day 2, since Trip already saw a1.
            for (QString folder = parentPath(files.text(0)); !folder.isEmpty(); folder = parentPath(folder)) {
                // A row without an asset id is counted once per row in every folder above it.
                if (!assetID.isEmpty()) {
                    const QString folderAndAsset = folder + QLatin1Char('\n') + assetID;
                    // continue skips only this folder; the loop still goes on to its parents.
                    if (seen.contains(folderAndAsset))
                        continue;
                    seen.insert(folderAndAsset);
                }
                ++counts[folder.toStdString()];
            }
        }
        // One column per smart group, in the order of allSmartFilters, which the loop below relies
        // on. COUNT(DISTINCT) counts an asset once per group however many album rows it has. The
        // LEFT JOIN keeps rows without an item, whose kind and date then match no case.
        Statement groups(db.db(),
            QStringLiteral("SELECT COUNT(DISTINCT CASE WHEN f.favorite = 1 THEN f.asset_id END),\n"
                           "\tCOUNT(DISTINCT CASE WHEN i.captured_at >= ? THEN f.asset_id END),\n"
                           "\tCOUNT(DISTINCT CASE WHEN i.kind = 0 THEN f.asset_id END),\n"
                           "\tCOUNT(DISTINCT CASE WHEN i.kind = 1 THEN f.asset_id END),\n"
                           "\tCOUNT(DISTINCT CASE WHEN f.raw = 1 THEN f.asset_id END),\n"
                           "\tCOUNT(DISTINCT CASE WHEN (f.subtype & %1) != 0 THEN f.asset_id END),\n"
                           "\tCOUNT(DISTINCT CASE WHEN instr(f.rel_path, '/') > 0 THEN f.asset_id END)\n"
                           "FROM files f LEFT JOIN items i ON i.id = f.item_id WHERE f.source_id = 'P'")
                .arg(screenshotSubtype));
        // Recents takes items captured no earlier than recentsSeconds before the current time.
        groups.bind({QDateTime::currentDateTimeUtc().addSecs(-recentsSeconds)});
        groups.step();
        // A group with a count of 0 is left out, as the tree leaves it out.
        for (int column = 0; column < int(allSmartFilters.size()); ++column) {
            if (groups.int64(column) > 0)
                counts[(QStringLiteral("#") + rawValue(allSmartFilters[column])).toStdString()] = groups.int64(column);
        }
        return counts;
    }

    std::vector<std::string> keptRows()
    {
        std::vector<std::string> all;
        for (const char* table : {"photo_assets", "photo_asset_items", "photo_groups", "photo_folder_assets", "photo_folders"}) {
            // The ORDER BY puts each table's rows in a fixed order, so two dumps compare equal
            // whenever the tables hold the same rows.
            Statement rows(db.db(), QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(QLatin1String(table)));
            while (rows.step()) {
                QStringList values{QString::fromLatin1(table)};
                // NULL is spelled out so that it differs from an empty text value.
                for (int column = 0; column < sqlite3_column_count(rows.handle()); ++column)
                    values.append(rows.isNull(column) ? QStringLiteral("NULL") : rows.text(column));
                all.push_back(values.join(u'|').toStdString());
            }
        }
        return all;
    }

    // The tree reads what the rows give, and the kept rows are what counting afresh gives.
    void expectKeptCountsMatchRows()
    {
        // The tree must first read what recounting the rows gives. Then rebuildTallies, run in a
        // transaction, must reproduce the kept rows exactly, so they cannot drift from a fresh
        // count.
        EXPECT_EQ(countsOfTree(index.sourceTree(library)), countsFromRows());
        const std::vector<std::string> kept = keptRows();
        Transaction rebuild(db);
        rebuildTallies(db);
        EXPECT_EQ(keptRows(), kept) << "a rebuild of the counts";
    }

    QStringList textRows(const QString& sql)
    {
        Statement rows(db.db(), sql);
        QStringList texts;
        while (rows.step())
            texts.append(rows.text(0));
        return texts;
    }

    qint64 fileID(const QString& relPath)
    {
        // Finds a library row by its path; the steps use it to name rows for deleteFile,
        // renameFile and linkItem.
        return integer(QStringLiteral("SELECT id FROM files WHERE source_id = 'P' AND rel_path = ?"), {relPath});
    }

    // Read once per test, so every item date is set against the same moment.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    Source library;
};

TEST_F(PhotoTreeTest, KeptCountsFollowEveryWriteOfTheLibrary)
{
    // #favorites is 2: a1, once for its two rows, plus the favorite row loose1. Trip is 4: a1, a2,
    // a4 and loose1.
    ASSERT_EQ(countsFromRows(), PhotoCounts({{"#favorites", 2}, {"#recents", 2}, {"#photos", 3}, {"#videos", 1}, {"#raw", 1},
                                             {"#screenshots", 1}, {"#albums", 5}, {"Trip", 4}, {"Trip/Day 1", 3},
                                             {"Trip/Day 2", 2}, {"Home", 2}, {"Home/Garden", 1}}));
    struct Step {
        const char* what;
        std::function<void()> write;
    };
    // Each step's write starts from the state the steps before it left. They cover deletes,
    // renames, item edits, a link, a sync, an upgrade, and removing and re-adding the library.
    const QList<Step> steps{
        {"as listed", [] {}},
        {"one album row of an asset removed", [&] { index.deleteFile(fileID("Trip/Day 2/a1")); }},
        {"an album row moved to another album", [&] { index.renameFile(fileID("Home/Garden/a2"), "Home/a2"); }},
        {"a row without an asset id removed", [&] { index.deleteFile(fileID("Trip/Day 1/loose1")); }},
        {"an item read again as another kind and date",
         [&] { db.run("UPDATE items SET kind = 1, captured_at = ? WHERE id = 'raw'", {now}); }},
        {"the missing item row made", [&] { addItem({.id = "later", .kind = MediaKind::video, .capturedAt = now}); }},
        {"the screenshot identified",
         [&] { index.linkItem(fileID("Trip/Day 2/a4"), "hash-shot", Item{.id = "shot", .quickHash = "hash-shot", .filename = "a4"}); }},
        {"an item row deleted", [&] { db.exec("DELETE FROM items WHERE id = 'day'"); }},
        {"flags and albums changed by a sync",
         [&] {
             index.syncFiles({FileRecord{.relativePath = "Trip/Day 1/a1", .assetID = "a1", .local = true},
                              FileRecord{.relativePath = "Trip/Day 1/a2", .assetID = "a2", .local = true, .raw = true},
                              FileRecord{.relativePath = "a3", .assetID = "a3", .local = true, .favorite = true}},
                             library.id, {});
         }},
        {"an index from before these counts upgraded",
         [&] {
             // Drops every trigger and photo table and sets the version back to 16, so migrate
             // must build the counts again from the rows.
             for (const QString& trigger : textRows("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
                 db.exec("DROP TRIGGER " + trigger);
             for (const QString& table : textRows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'photo%'"))
                 db.exec("DROP TABLE " + table);
             db.exec("PRAGMA user_version = 16");
             index.migrate();
         }},
        {"the library removed", [&] { index.removeSource(library.id); }},
        {"and added again", [&] {
             addSource(library.id, SourceKind::photos);
             addLibraryRows();
         }},
    };
    // The tree and the kept rows are both checked after every step, so a count that misses one
    // kind of write fails at that step.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        expectKeptCountsMatchRows();
    }
}

TEST_F(PhotoTreeTest, WriteThatFailsPartWayLeavesTheKeptCountsAsTheyWere)
{
    const std::vector<std::string> before = keptRows();
    // Linking a row makes its item and then names it: the second step fails.
    db.exec("CREATE TEMP TRIGGER full_disk BEFORE UPDATE OF item_id ON files BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(index.linkItem(fileID("Trip/Day 2/a4"), "hash-shot", Item{.id = "shot", .quickHash = "hash-shot", .filename = "a4"}),
                 DatabaseError);
    db.exec("DROP TRIGGER full_disk");
    // A statement that fails on a later row takes back the rows before it, while its transaction
    // goes on and commits.
    {
        // The update moves every library row to one path and throws. The transaction still
        // commits, and the kept rows must come back unchanged.
        Transaction transaction(db);
        EXPECT_THROW(db.exec("UPDATE files SET rel_path = 'Trip/same' WHERE source_id = 'P'"), DatabaseError);
        transaction.commit();
    }
    EXPECT_EQ(keptRows(), before);
    expectKeptCountsMatchRows();
}

TEST_F(SidebarTest, StatusCountersReadStatesFailuresAndItems)
{
    addSource(QStringLiteral("A"));
    addSource(QStringLiteral("B"));
    addSource(QStringLiteral("Empty"));
    addItem({.id = "named"});
    addItem({.id = "other"});
    addFile({.sourceID = "A", .relPath = "found.jpg", .state = FileState::found});
    addFile({.sourceID = "A", .relPath = "x/busy.jpg", .itemID = "named", .state = FileState::identified});
    addFile({.sourceID = "A", .relPath = "ready.jpg", .itemID = "named", .state = FileState::ready});
    addFile({.sourceID = "A", .relPath = "y/broken.jpg", .state = FileState::failed, .error = "cannot read"});
    addFile({.sourceID = "A", .relPath = "empty.jpg", .state = FileState::empty, .error = "empty file"});
    // Its item row is gone: the name comes from the path.
    addFile({.sourceID = "A", .relPath = "z/w/orphan.jpg", .itemID = "gone", .state = FileState::identified});
    addFile({.sourceID = "B", .relPath = "no message.jpg", .state = FileState::failed});
    addFile({.sourceID = "B", .relPath = "b.jpg", .itemID = "other", .state = FileState::identified});

    // Only identified rows are in flight. named.jpg comes from the item rather than x/busy.jpg,
    // and orphan.jpg comes from the last part of its path. A limit of 4 still gives three names,
    // and a limit of 1 gives the first of them.
    EXPECT_EQ(index.inFlightFiles(4), QStringList({"named.jpg", "orphan.jpg", "other.jpg"}));
    EXPECT_EQ(index.inFlightFiles(1), QStringList({"named.jpg"}));

    // done counts ready, failed and empty rows: A has 3 of its 6 and B 1 of 2. The source Empty
    // has no files and gets no entry.
    const QHash<QString, Index::SourceProgress> expected{{"A", {.done = 3, .total = 6}}, {"B", {.done = 1, .total = 2}}};
    EXPECT_EQ(index.progressBySource(), expected);

    using Failure = Index::FileFailure;
    // Only failed rows are listed, not the empty one, though it carries an error. The row added
    // last comes first, the source id is last, and the message is empty when none was stored.
    EXPECT_EQ(index.recentFailures(50), QList<Failure>({{"no message.jpg", "", "B"}, {"y/broken.jpg", "cannot read", "A"}}));
    EXPECT_EQ(index.recentFailures(1), QList<Failure>({{"no message.jpg", "", "B"}}));

    // Counts the two item rows; the item id "gone" has no row and is not counted.
    EXPECT_EQ(index.countItems(), 2);
}

// The status line reads it every second: the statement that progressBySource runs must not read
// every file row.
TEST_F(SidebarTest, PerSourceProgressReadsOnlyTheKeptCounts)
{
    QStringList statements;
    // The callback collects the text of every statement run while progressBySource is called; the
    // trace is removed right after.
    sqlite3_trace_v2(
        db.db(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            static_cast<QStringList*>(context)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
            return 0;
        },
        &statements);
    index.progressBySource();
    sqlite3_trace_v2(db.db(), 0, nullptr, nullptr);
    ASSERT_EQ(statements.size(), 1);

    // Column 3 of EXPLAIN QUERY PLAN holds the detail text. A single scan of source_states means
    // the files table is never read.
    Statement plan(db.db(), QStringLiteral("EXPLAIN QUERY PLAN ") + statements.first());
    QStringList details;
    while (plan.step())
        details.append(plan.text(3));
    EXPECT_EQ(details, QStringList({"SCAN source_states"}));
}

} // namespace
