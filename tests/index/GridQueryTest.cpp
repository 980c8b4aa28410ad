#include "tests/index/IndexFixture.h"

#include "Pellmar/index/IndexRows.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace {

const double now = double(QDateTime::currentSecsSinceEpoch());
constexpr double day = 86400;

QStringList idsOf(const QList<Item>& items)
{
    QStringList ids;
    for (const Item& item : items)
        ids.append(item.id);
    return ids;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Folder sources A and B, the photo library P, and items placed to tell every filter apart.
class GridQueryTest : public IndexFixture {
protected:
    GridQueryTest()
    {
        addSource("A");
        addSource("B");
        addSource("P", SourceKind::photos);

        // Folder x of A, and the neighbours of x that lie outside it.
        placed({.id = "a1"}, "A", "x/a.jpg");
        placed({.id = "a2", .kind = MediaKind::video}, "A", "x/b/c.mov");
        placed({.id = "a3"}, "A", "x");
        placed({.id = "a4"}, "A", "x y/a.jpg");
        placed({.id = "a5"}, "A", "x-1/a.jpg");
        placed({.id = "a6"}, "A", "x.old/a.jpg");
        placed({.id = "a7"}, "A", "x0/a.jpg");
        placed({.id = "a8"}, "A", "x|y/a.jpg");
        placed({.id = "a9"}, "A", "y/a9.jpg");
        // In two sources.
        placed({.id = "ab"}, "A", "y/ab.jpg");
        addFile({.sourceID = "B", .relPath = "ab.jpg", .itemID = "ab"});
        placed({.id = "b1", .kind = MediaKind::document, .filename = "b1.pdf"}, "B", "docs/b1.pdf");
        // Two folders of one source are still one copy.
        placed({.id = "bb"}, "B", "one/bb.jpg");
        addFile({.sourceID = "B", .relPath = "two/bb.jpg", .itemID = "bb"});
        // Weak-id twins in two sources back each other up.
        placed({.id = "tw1", .weakID = "tw.jpg|4x3|1000"}, "A", "z/tw.jpg");
        placed({.id = "tw2", .weakID = "tw.jpg|4x3|1000"}, "B", "tw.jpg");
        // Photo library assets.
        placed({.id = "p1", .capturedAt = now - 10 * day}, "P", "Album/p1",
               {.assetID = "p1-asset", .favorite = true, .subtype = 4});
        placed({.id = "p2", .capturedAt = now - 200 * day}, "P", "p2", {.assetID = "p2-asset", .subtype = 1, .raw = true});
        placed({.id = "p3", .kind = MediaKind::video}, "P", "A1/k", {.assetID = "k"});
        addFile({.sourceID = "P", .relPath = "A2/k", .itemID = "p3", .assetID = "k"});
        // An item whose file went away, and a file not yet identified.
        addItem({.id = "lost"});
        addFile({.sourceID = "A", .relPath = "x/new.jpg"});

        db.run("INSERT INTO favorites (workspace_id, item_id, added_at) VALUES ('w1', 'a1', 0), ('w2', 'b1', 0)");
    }

    void placed(const FixtureItem& item, const QString& source, const QString& path, FixtureFile file = {})
    {
        addItem(item);
        file.sourceID = source;
        file.relPath = path;
        file.itemID = item.id;
        addFile(file);
    }

    QStringList grid(const ViewFilter& filter, const QString& search = {})
    {
        return sorted(idsOf(index.items(search, filter, SortField::captured, false, 500)));
    }

    // The items that a condition appended to "SELECT id FROM items WHERE 1 = 1" selects.
    QStringList itemsWhere(const SqlClause& condition)
    {
        Statement rows(db.db(), QStringLiteral("SELECT id FROM items WHERE 1 = 1") + condition.text);
        rows.bind(condition.values);
        QStringList ids;
        while (rows.step())
            ids.append(rows.text(0));
        return sorted(ids);
    }
};

TEST_F(GridQueryTest, FiltersSelectTheItemsOfTheView)
{
    const QStringList all{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "ab", "b1",
                          "bb", "lost", "p1", "p2", "p3", "tw1", "tw2"};
    const QStringList inA{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "ab", "tw1"};
    struct Case {
        const char* name;
        ViewFilter filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"everything", {}, all},
        {"source", {.source = "A"}, inA},
        {"folder at any depth, not its neighbours", {.source = "A", .path = "x"}, {"a1", "a2"}},
        {"scope folder", {.scope = QStringList{"A|x"}}, {"a1", "a2"}},
        {"scope with empty path", {.scope = QStringList{"A|"}}, inA},
        {"scope of no keys", {.scope = QStringList{}}, {}},
        {"scope of several keys", {.scope = QStringList{"B", "A|x/b"}}, {"a2", "ab", "b1", "bb", "tw2"}},
        {"folder with a bar", {.scope = QStringList{"A|x|y"}}, {"a8"}},
        {"key like a smart group is a folder", {.scope = QStringList{"P|#favorites"}}, {}},
        {"kind", {.kind = MediaKind::video}, {"a2", "p3"}},
        {"workspace and library favorites", {.favoritesWorkspace = "w1"}, {"a1", "p1"}},
        {"favorites in a scope", {.favoritesWorkspace = "w2", .scope = QStringList{"B"}}, {"b1"}},
        {"favorites in a scope's folder and source", {.favoritesWorkspace = "w1", .scope = QStringList{"A|x", "P"}}, {"a1", "p1"}},
        {"favorites of a kind in a scope", {.favoritesWorkspace = "w1", .scope = QStringList{"A|x/b", "P"}, .kind = MediaKind::photo},
         {"p1"}},
        {"not backed up", {.notBackedUp = true},
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "b1", "bb", "p1", "p2", "p3"}},
        {"not backed up in a source", {.source = "B", .notBackedUp = true}, {"b1", "bb"}},
        {"smart favorites", {.source = "P", .smart = SmartFilter::favorites}, {"p1"}},
        {"smart recents", {.source = "P", .smart = SmartFilter::recents}, {"p1"}},
        {"smart photos", {.source = "P", .smart = SmartFilter::photos}, {"p1", "p2"}},
        {"smart videos", {.source = "P", .smart = SmartFilter::videos}, {"p3"}},
        {"smart raw", {.source = "P", .smart = SmartFilter::raw}, {"p2"}},
        {"smart screenshots", {.source = "P", .smart = SmartFilter::screenshots}, {"p1"}},
        {"smart albums", {.source = "P", .smart = SmartFilter::albums}, {"p1", "p3"}},
        {"smart group needs a source", {.smart = SmartFilter::videos, .scope = QStringList{"P"}}, {"p1", "p2", "p3"}},
        {"recents in a folder, only here",
         {.source = "P", .path = "Album", .smart = SmartFilter::recents, .onlyHere = true}, {"p1"}},
        {"folder without only here", {.source = "A", .path = "y"}, {"a9", "ab"}},
        {"only here", {.source = "A", .path = "y", .onlyHere = true}, {"a9"}},
        {"only here in a source", {.source = "A", .onlyHere = true},
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "tw1"}},
        {"only here needs a source", {.scope = QStringList{"A|y"}, .onlyHere = true}, {"a9", "ab"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid(c.filter), sorted(c.expected)) << c.name;
        // The grid reads a small place first, gathers the items of a middling folder before its
        // walk and probes a large place item by item: same items.
        for (const PlaceForm form : {PlaceForm::listed, PlaceForm::probed, PlaceForm::gathered})
            EXPECT_EQ(itemsWhere(gridFilterClauses(c.filter, form)), sorted(c.expected)) << c.name;
    }
}

TEST_F(GridQueryTest, SearchNeedsEveryWordAsAPrefixOfSomeToken)
{
    addSearchText("a1", "Sunset beach café");
    addSearchText("a2", "C3PO droid");
    addSearchText("b1", "e-mail invoice");
    addSearchText("p1", "東京タワー");
    struct Case {
        QString search;
        ViewFilter filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"sun", {}, {"a1"}},
        {"SUNSET Cafe", {}, {"a1"}},
        {"sunset droid", {}, {}},
        {"c3po", {}, {"a2"}},
        {"e-mail", {}, {"b1"}},
        {"東京", {}, {"p1"}},
        {"\"droid", {}, {"a2"}},
        {"sun", {.source = "B"}, {}},
        {"beach", {.source = "A", .path = "x"}, {"a1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid(c.filter, c.search), sorted(c.expected)) << c.search.toStdString();
        // A few matches are read first, many are probed item by item: same items.
        const QString match = *matchQuery(c.search);
        const std::shared_ptr<const RowIDs> matches = searchMatches(db, match);
        for (SqlClause clause : {SqlClause{searchCondition(), {match}}, SqlClause{searchProbe(), {matches}}}) {
            clause.append(filterClauses(c.filter));
            EXPECT_EQ(itemsWhere(clause), sorted(c.expected)) << c.search.toStdString();
        }
    }

    // Text without words does not narrow the view.
    EXPECT_EQ(grid({}, " -- ,, !"), grid({}));
}

// A search that matches many items walks the grid's order a run at a time: the first run here holds
// no match, and the page ends inside the second. In another order, or with a filter, SQLite probes
// each item it walks among the matches.
TEST_F(GridQueryTest, ASearchOfManyMatchesGivesThePageInTheGridsOrder)
{
    constexpr int unmatched = 300;
    constexpr int matched = 10000;
    const auto id = [](int number) { return QStringLiteral("w%1").arg(number, 5, 10, QLatin1Char('0')); };
    db.run("BEGIN");
    for (int number = 0; number < unmatched + matched; ++number) {
        addItem({.id = id(number), .capturedAt = double(number)});
        addSearchText(id(number), number < unmatched ? "other" : "wanted");
    }
    db.run("COMMIT");
    const auto ids = [&](bool ascending, qint64 limit) {
        return idsOf(index.items("wanted", {}, SortField::captured, ascending, limit));
    };
    QStringList oldest;
    for (int number = unmatched; number < unmatched + 20; ++number)
        oldest.append(id(number));
    EXPECT_EQ(ids(true, 20), oldest);
    const QStringList newest = ids(false, 500);
    ASSERT_EQ(newest.size(), 500);
    EXPECT_EQ(newest.front(), id(unmatched + matched - 1));
    EXPECT_EQ(newest.back(), id(unmatched + matched - 500));
    EXPECT_TRUE(std::ranges::is_sorted(newest, std::greater<>()));
    // A walk that ends before the page is full gives every match.
    EXPECT_EQ(ids(true, 20000).size(), matched);

    QStringList firstByName;
    for (int number = unmatched; number < unmatched + 500; ++number)
        firstByName.append(id(number));
    EXPECT_EQ(idsOf(index.items("wanted", {}, SortField::name, true, 500)), firstByName);
    EXPECT_EQ(idsOf(index.items("wanted", {.kind = MediaKind::photo}, SortField::captured, false, 500)), newest);
}

// Views whose items a walk in the grid's order meets among many older items of no view.
class GridWalkTest : public GridQueryTest {
protected:
    // The id of a prefix and a number, numbers in order.
    static QString numbered(const char* prefix, int number) { return prefix + QString::number(number).rightJustified(4, u'0'); }

    // Items older than any of the tests', without a file.
    void addOlderItems(int count)
    {
        for (int number = 0; number < count; ++number)
            addItem({.id = numbered("old", number), .capturedAt = double(number)});
    }

    // The first `count` of ids numbered after a one-letter prefix whose number is taken.
    static QStringList firstOf(const QStringList& ids, qsizetype count, const std::function<bool(int)>& taken)
    {
        QStringList first;
        for (const QString& id : ids)
            if (first.size() < count && taken(id.mid(1).toInt()))
                first.append(id);
        return first;
    }

    static QStringList reversed(QStringList ids)
    {
        std::ranges::reverse(ids);
        return ids;
    }

    struct Page {
        const char* name;
        ViewFilter filter;
        bool ascending;
        qint64 limit;
        QStringList expected;
    };
    void expectPages(std::initializer_list<Page> pages)
    {
        for (const Page& page : pages)
            EXPECT_EQ(idsOf(index.items({}, page.filter, SortField::captured, page.ascending, page.limit)), page.expected)
                << page.name;
    }
};

// Many favorites are met by walking the grid's order, and looked up one by one instead once the
// walk runs long: here after the 8,000 older items that are no favorite.
TEST_F(GridWalkTest, ManyFavoritesAreFoundByWalkingTheGridsOrderOrLookedUpWhenTheWalkRunsLong)
{
    db.run("BEGIN");
    addOlderItems(8000);
    // Alternately in A and B; three in four are favorites of w, one in five has a preview.
    QStringList favorites;   // newest first
    for (int number = 0; number < 480; ++number) {
        const QString id = numbered("f", number);
        placed({.id = id, .capturedAt = 10000.0 + number, .previewExt = number % 5 == 0 ? "jpg" : ""}, number % 2 ? "B" : "A",
               "many/" + id);
        if (number % 4 != 3) {
            db.run("INSERT INTO favorites (workspace_id, item_id, added_at) VALUES ('w', ?, 0)", {id});
            favorites.prepend(id);
        }
    }
    db.run("COMMIT");
    const auto all = [](int) { return true; };
    expectPages({
        {"newest, with the photo library's", {.favoritesWorkspace = "w"}, false, 50, QStringList{"p1"} + firstOf(favorites, 49, all)},
        {"newest in a scope", {.favoritesWorkspace = "w", .scope = QStringList{"B"}}, false, 50,
         firstOf(favorites, 50, [](int n) { return n % 2; })},
        {"oldest, after the walk ran long", {.favoritesWorkspace = "w"}, true, 20, firstOf(reversed(favorites), 20, all)},
        {"a kind no favorite is", {.favoritesWorkspace = "w", .kind = MediaKind::document}, false, 50, {}},
    });
    EXPECT_EQ(idsOf(index.heroItems({.favoritesWorkspace = "w", .scope = QStringList{"A"}})),
              firstOf(favorites, 6, [](int n) { return n % 10 == 0; }));
}

// The items of a middling folder are read into a set first, and the grid's order walked for them;
// the rest of the view is tested on those only.
TEST_F(GridWalkTest, AMiddlingFolderIsWalkedInTheGridsOrderWithTheRestOfTheView)
{
    db.run("BEGIN");
    addOlderItems(3000);
    // One in three a video; the even ones have a copy in B too.
    QStringList inFolder;   // newest first
    for (int number = 0; number < 200; ++number) {
        const QString id = numbered("m", number);
        placed({.id = id, .kind = number % 3 ? MediaKind::photo : MediaKind::video, .capturedAt = 10000.0 + number}, "A",
               "mid/" + id);
        if (number % 2 == 0)
            addFile({.sourceID = "B", .relPath = id, .itemID = id});
        inFolder.prepend(id);
    }
    db.run("COMMIT");
    const ViewFilter folder{.source = "A", .path = "mid"};
    const auto all = [](int) { return true; };
    expectPages({
        {"newest", folder, false, 20, firstOf(inFolder, 20, all)},
        {"oldest", folder, true, 20, firstOf(reversed(inFolder), 20, all)},
        {"of a kind", {.source = "A", .path = "mid", .kind = MediaKind::video}, false, 20,
         firstOf(inFolder, 20, [](int n) { return n % 3 == 0; })},
        {"only here", {.source = "A", .path = "mid", .onlyHere = true}, false, 20, firstOf(inFolder, 20, [](int n) { return n % 2; })},
    });
}

// A page of the few favorites in a scope, among many older items, is picked by the dates kept with
// their places and files: an item in two of the scope's places counts once, ties at the page's end
// are ordered by modification, and undated items come last both ways.
TEST_F(GridWalkTest, FewFavoritesInAScopeArePagedInTheGridsOrder)
{
    db.run("BEGIN");
    addOlderItems(400);
    addSource("F");
    placed({.id = "f1", .capturedAt = 500, .modifiedAt = 1}, "F", "f1");
    placed({.id = "f2", .capturedAt = 450, .modifiedAt = 2}, "F", "f2");
    addFile({.sourceID = "A", .relPath = "fav/f2", .itemID = "f2"});
    addFile({.sourceID = "A", .relPath = "fav/more/f2", .itemID = "f2"});
    placed({.id = "f3", .capturedAt = 400, .modifiedAt = 5}, "A", "fav/f3");
    placed({.id = "f4", .capturedAt = 400, .modifiedAt = 3}, "F", "f4");
    placed({.id = "f5", .modifiedAt = 9}, "F", "f5");
    placed({.id = "f6", .modifiedAt = 8}, "A", "fav/f6");
    placed({.id = "f7", .kind = MediaKind::video, .capturedAt = 300}, "F", "f7");
    placed({.id = "f8", .capturedAt = 600}, "F", "f8");   // no favorite
    placed({.id = "f9", .capturedAt = 700}, "A", "elsewhere/f9");   // outside the scope
    for (const char* id : {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f9"})
        db.run("INSERT INTO favorites (workspace_id, item_id, added_at) VALUES ('wf', ?, 0)", {QString::fromLatin1(id)});
    db.run("COMMIT");

    const ViewFilter favorites{.favoritesWorkspace = "wf", .scope = QStringList{"F", "A|fav"}};
    const ViewFilter photos{.favoritesWorkspace = "wf", .scope = QStringList{"F", "A|fav"}, .kind = MediaKind::photo};
    expectPages({
        {"newest, one item in three places", favorites, false, 3, {"f1", "f2", "f3"}},
        {"newest, a tie at the end", favorites, false, 4, {"f1", "f2", "f3", "f4"}},
        {"newest, undated at the end", favorites, false, 6, {"f1", "f2", "f3", "f4", "f7", "f5"}},
        {"newest, all", favorites, false, 500, {"f1", "f2", "f3", "f4", "f7", "f5", "f6"}},
        {"oldest, a tie at the end", favorites, true, 2, {"f7", "f3"}},
        {"oldest, undated left out", favorites, true, 5, {"f7", "f3", "f4", "f2", "f1"}},
        {"oldest, undated at the end", favorites, true, 7, {"f7", "f3", "f4", "f2", "f1", "f5", "f6"}},
        {"newest of a kind", photos, false, 4, {"f1", "f2", "f3", "f4"}},
        {"oldest of a kind", photos, true, 1, {"f3"}},
    });
}

TEST_F(GridQueryTest, PhotoLibraryItemsAreBackedUpOnceAnyAssetIsOnlyInTheCloud)
{
    const ViewFilter notBackedUp{.notBackedUp = true};
    EXPECT_TRUE(grid(notBackedUp).contains("p1"));
    placed({.id = "cloud"}, "P", "cloud", {.assetID = "cloud-asset", .local = false});
    const QStringList after = grid(notBackedUp);
    for (const char* photos : {"p1", "p2", "p3", "cloud"})
        EXPECT_FALSE(after.contains(photos)) << photos;
    EXPECT_TRUE(after.contains("a1"));
}

TEST_F(GridQueryTest, HeroItemsAreTheNewestWithAPictureAtMostSix)
{
    addSource("H");
    for (int i = 0; i < 8; ++i)
        placed({.id = QString("h%1").arg(i), .capturedAt = 1000.0 + i, .previewExt = i % 2 ? "jpg" : "",
                .proxyExt = i % 2 ? "" : "heic"},
               "H", QString("h%1").arg(i));
    placed({.id = "poster", .kind = MediaKind::video, .capturedAt = 900, .posterExt = "jpg"}, "H", "poster");
    placed({.id = "video-proxy", .kind = MediaKind::video, .capturedAt = 5000, .proxyExt = "mp4"}, "H", "vp");
    addFile({.sourceID = "A", .relPath = "h7 copy", .itemID = "h7"});
    placed({.id = "elsewhere", .capturedAt = 6000, .previewExt = "jpg"}, "A", "elsewhere");

    EXPECT_EQ(idsOf(index.heroItems({.source = "H", .onlyHere = true})),
              QStringList({"h7", "h6", "h5", "h4", "h3", "h2"}));
    EXPECT_EQ(idsOf(index.heroItems({.source = "H", .kind = MediaKind::video})), QStringList({"poster"}));
}

// Ties and missing dates: name ties fall back to the id, capture ties to the newest
// modification, added ties to the creation time, and undated items come last both ways.
using GridSortTest = IndexFixture;

TEST_F(GridSortTest, EveryOrderInBothDirections)
{
    addItem({.id = "s1", .filename = "b.jpg", .capturedAt = 100, .modifiedAt = 10, .addedAt = 5, .createdAt = 1});
    addItem({.id = "s2", .filename = "A.jpg", .capturedAt = 200, .modifiedAt = 20, .addedAt = 5, .createdAt = 2});
    addItem({.id = "s3", .kind = MediaKind::video, .filename = "a.jpg", .modifiedAt = 30, .addedAt = 7});
    addItem({.id = "s4", .filename = "c.jpg", .capturedAt = 100, .modifiedAt = 40, .addedAt = 1});
    addItem({.id = "s5", .filename = "d.jpg", .modifiedAt = 50, .addedAt = 9});

    struct Case {
        SortField sort;
        bool ascending;
        QStringList expected;
    };
    const Case cases[] = {
        {SortField::name, true, {"s2", "s3", "s1", "s4", "s5"}},
        {SortField::name, false, {"s5", "s4", "s1", "s2", "s3"}},
        {SortField::kind, true, {"s2", "s4", "s1", "s5", "s3"}},
        {SortField::kind, false, {"s3", "s2", "s4", "s1", "s5"}},
        {SortField::captured, true, {"s4", "s1", "s2", "s5", "s3"}},
        {SortField::captured, false, {"s2", "s4", "s1", "s5", "s3"}},
        {SortField::modified, true, {"s1", "s2", "s3", "s4", "s5"}},
        {SortField::modified, false, {"s5", "s4", "s3", "s2", "s1"}},
        {SortField::added, true, {"s4", "s1", "s2", "s3", "s5"}},
        {SortField::added, false, {"s5", "s3", "s2", "s1", "s4"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(index.items({}, {}, c.sort, c.ascending, 500)), c.expected)
            << rawValue(c.sort).toStdString() << (c.ascending ? " ascending" : " descending");

    EXPECT_EQ(idsOf(index.items({}, {}, SortField::captured, false, 2)), QStringList({"s2", "s4"}));
}

TEST_F(GridQueryTest, ItemsReadEveryColumn)
{
    db.run("UPDATE items SET width = 4032, height = 3024, duration = 1.5, camera = 'Cam', lens = 'Lens', "
           "preview_ext = 'jpg', proxy_ext = 'heic', poster_ext = 'jpg', uti = 'image/jpeg' WHERE id = 'p1'");
    const QList<Item> items = index.items("", {.source = "P", .smart = SmartFilter::favorites}, SortField::name, true, 500);
    ASSERT_EQ(items.size(), 1);
    const Item expected{.id = "p1", .quickHash = "hash-p1", .kind = MediaKind::photo, .filename = "p1.jpg",
                        .capturedAt = now - 10 * day, .width = 4032, .height = 3024, .duration = 1.5, .camera = "Cam",
                        .lens = "Lens", .previewExtension = "jpg", .proxyExtension = "heic", .posterExtension = "jpg",
                        .uti = "image/jpeg"};
    EXPECT_EQ(items.first(), expected);
}

TEST_F(GridQueryTest, KnownHashesBatchesLongListsOfHashes)
{
    for (int i = 0; i < 600; ++i)
        addItem({.id = QString("k%1").arg(i), .quickHash = QString("known%1").arg(i)});
    QStringList asked;
    QSet<QString> expected;
    for (int i = 0; i < 600; ++i) {
        asked.append(QString("known%1").arg(i));
        expected.insert(asked.last());
    }
    for (int i = 0; i < 400; ++i)
        asked.append(QString("unknown%1").arg(i));
    asked.append("known0");   // asked twice, found once
    ASSERT_EQ(asked.size(), 1001);

    // No statement may bind more than one batch.
    sqlite3_limit(db.db(), SQLITE_LIMIT_VARIABLE_NUMBER, 500);
    EXPECT_EQ(index.knownHashes(asked), expected);
    EXPECT_EQ(index.knownHashes({}), QSet<QString>());
}

// A page of the items table that reads back as garbage must fail the grid and the search, not
// shorten them: a short grid looks like items that were lost.
TEST(DamagedIndex, GridAndSearchFailInsteadOfShowingWhatWasReadSoFar)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite"));
    qint64 pageSize = 0;
    qint64 damagedPage = 0;
    {
        Index index(path);
        index.migrate();
        Database& db = index.database();
        Transaction transaction(db);
        for (int i = 0; i < 301; ++i) {
            const QString id = QStringLiteral("item%1").arg(i);
            db.run("INSERT INTO items (id, quick_hash, kind, filename, captured_at, created_at, camera) VALUES (?, ?, 0, "
                   "?, ?, 0, ?)",
                   {id, QStringLiteral("hash-") + id, id + QStringLiteral(".jpg"), now - i, QString(200, QLatin1Char('c'))});
            db.run("INSERT INTO search (item_id, text) VALUES (?, 'wedding')", {id});
        }
        transaction.commit();
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        Statement page(db.db(), "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM dbstat "
                                "WHERE name = 'items' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 3");
        ASSERT_TRUE(page.step());
        damagedPage = page.int64(0);
        pageSize = page.int64(1);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((damagedPage - 1) * pageSize));
    file.write(QByteArray(pageSize, char(0x5a)));
    file.close();

    Index index(path, Index::Access::readOnly);
    EXPECT_THROW(index.items({}, {}, SortField::captured, false, 500), DatabaseError);
    EXPECT_THROW(index.items(QStringLiteral("wedding"), {}, SortField::captured, false, 500), DatabaseError);
}

} // namespace
