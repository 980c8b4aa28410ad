#include "Pellmar/index/BtreeReadAhead.h"
#include "TextIndexFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

// One page of a B-tree as SQLite's own page statistics see it, with its children in key order.
struct TreePage {
    std::uint32_t page = 0;
    std::vector<std::string> children;   // by path
};

// A database of one index grown by inserts in random order, so that its leaves lie scattered, read
// back as the file's bytes and the index's tree.
class ScatteredIndex {
public:
    ScatteredIndex()
    {
        const QString path = dir_.filePath(QStringLiteral("tree.sqlite"));
        std::mt19937 random(7);
        std::vector<std::string> keys;
        for (int row = 0; row < 60000; ++row)
            keys.push_back(std::to_string(random()) + std::to_string(random()));
        sqlite3* db = openTextIndexFile(path, keys);
        sqlite3_stmt* pages = nullptr;
        sqlite3_prepare_v2(db, "SELECT path, pageno FROM dbstat WHERE name = 't_key' ORDER BY path", -1, &pages, nullptr);
        while (sqlite3_step(pages) == SQLITE_ROW) {
            const std::string page = reinterpret_cast<const char*>(sqlite3_column_text(pages, 0));
            tree_[page].page = std::uint32_t(sqlite3_column_int64(pages, 1));
            if (page != "/")
                tree_[page.substr(0, page.rfind('/', page.size() - 2) + 1)].children.push_back(page);
        }
        sqlite3_finalize(pages);
        sqlite3_close(db);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        bytes_ = file.readAll();
    }

    const TreePage& at(const std::string& path) const { return tree_.at(path); }
    bool hasPage(std::uint32_t page) const
    {
        return std::ranges::any_of(tree_, [page](const auto& entry) { return entry.second.page == page; });
    }

    // Fetches a page as SQLite would, noting what is given to be read ahead.
    void fetch(BtreeReadAhead& readAhead, const std::string& path)
    {
        const std::uint32_t page = at(path).page;
        if (at(path).children.empty())
            fetchedLeaves_ += 1;
        if (at(path).children.empty() && given_.contains(page))
            leavesGivenFirst_ += 1;
        const auto data = reinterpret_cast<const unsigned char*>(bytes_.constData()) + std::size_t(page - 1) * pageSize;
        for (const std::uint32_t ahead : readAhead.fetched(page, data, pageSize)) {
            EXPECT_TRUE(hasPage(ahead)) << "page " << ahead << " is no page of the index";
            givenTwice_ += given_.insert(ahead).second ? 0 : 1;
            timesGiven_ += 1;
        }
        if (readAhead.unforeseen())
            (at(path).children.empty() ? unforeseenLeaves_ : unforeseenInteriors_) += 1;
    }

    // A range read over the whole index: each page before its children, in key order or back.
    void walk(BtreeReadAhead& readAhead, const std::string& path, bool backwards)
    {
        fetch(readAhead, path);
        std::vector<std::string> children = at(path).children;
        if (backwards)
            std::ranges::reverse(children);
        for (const std::string& child : children)
            walk(readAhead, child, backwards);
    }

    // The leaves in key order.
    std::vector<std::string> leafPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& [path, page] : tree_)
            if (page.children.empty())
                paths.push_back(path);
        return paths;
    }

    // A lookup that ends in the leaf: the pages from the root down to it.
    void lookUp(BtreeReadAhead& readAhead, const std::string& leaf)
    {
        for (std::size_t end = 1;; end = leaf.find('/', end) + 1) {
            fetch(readAhead, leaf.substr(0, end));
            if (end == leaf.size())
                break;
        }
    }

    // A lookup of one key: the pages from the root down to one leaf.
    void lookUp(BtreeReadAhead& readAhead, std::mt19937& random)
    {
        std::string path = "/";
        fetch(readAhead, path);
        while (!at(path).children.empty()) {
            const auto& children = at(path).children;
            path = children[std::uniform_int_distribution<std::size_t>(0, children.size() - 1)(random)];
            fetch(readAhead, path);
        }
    }

    std::size_t timesGiven() const { return timesGiven_; }
    std::size_t givenTwice() const { return givenTwice_; }
    std::size_t fetchedLeaves() const { return fetchedLeaves_; }
    std::size_t leavesGivenFirst() const { return leavesGivenFirst_; }
    // Pages fetched that the read-ahead took for pages nothing read ahead.
    std::size_t unforeseenLeaves() const { return unforeseenLeaves_; }
    std::size_t unforeseenInteriors() const { return unforeseenInteriors_; }

private:
    static constexpr int pageSize = 4096;
    QTemporaryDir dir_;
    std::map<std::string, TreePage> tree_;
    QByteArray bytes_;
    std::set<std::uint32_t> given_;
    std::size_t timesGiven_ = 0;
    std::size_t givenTwice_ = 0;
    std::size_t fetchedLeaves_ = 0;
    std::size_t leavesGivenFirst_ = 0;
    std::size_t unforeseenLeaves_ = 0;
    std::size_t unforeseenInteriors_ = 0;
};

TEST(BtreeReadAheadTest, ARangeReadHasAlmostEveryLeafGivenBeforeItIsFetchedEitherWay)
{
    for (const bool backwards : {false, true}) {
        ScatteredIndex index;
        ASSERT_GT(index.at("/").children.size(), 1u);
        ASSERT_FALSE(index.at(index.at("/").children.front()).children.empty()) << "the tree needs three levels";
        BtreeReadAhead readAhead;
        index.walk(readAhead, "/", backwards);
        EXPECT_EQ(index.fetchedLeaves(), index.leafPaths().size());
        EXPECT_EQ(index.givenTwice(), 0u);
        // Only the first leaves under each interior page entered before the walk was known to be one
        // are fetched unasked.
        EXPECT_GE(index.leavesGivenFirst() * 100, index.leafPaths().size() * 95) << (backwards ? "backwards" : "forwards");
        EXPECT_LE(index.unforeseenLeaves() * 100, index.leafPaths().size() * 5);
        EXPECT_EQ(index.unforeseenInteriors(), 0u);
    }
}

// Lookups in key order a few leaves apart, as of a run of keys sorted first: each goes down from
// the root, and some steps are long.
TEST(BtreeReadAheadTest, SortedLookupsHaveMostLeavesGivenBeforeTheyAreFetched)
{
    ScatteredIndex index;
    BtreeReadAhead readAhead;
    std::mt19937 random(5);
    std::bernoulli_distribution taken(0.2);
    for (const std::string& leaf : index.leafPaths())
        if (taken(random))
            index.lookUp(readAhead, leaf);
    EXPECT_GE(index.leavesGivenFirst() * 100, index.fetchedLeaves() * 84);
    EXPECT_LE(index.unforeseenLeaves() * 100, index.fetchedLeaves() * 16);
    EXPECT_EQ(index.unforeseenInteriors(), 0u);
}

// Once the leaves that a run of sorted lookups needs were read ahead, each and no other, the steps
// between them would only read the leaves they pass over.
TEST(BtreeReadAheadTest, LookupsAmongChildrenReadAheadAlreadyHaveNothingMoreGiven)
{
    ScatteredIndex index;
    BtreeReadAhead readAhead;
    for (const std::string& leaf : index.leafPaths())
        readAhead.childrenReadAhead(index.at(leaf.substr(0, leaf.rfind('/', leaf.size() - 2) + 1)).page);
    std::mt19937 random(5);
    std::bernoulli_distribution taken(0.2);
    for (const std::string& leaf : index.leafPaths())
        if (taken(random))
            index.lookUp(readAhead, leaf);
    EXPECT_GT(index.fetchedLeaves(), 50u);
    EXPECT_EQ(index.timesGiven(), 0u);
}

TEST(BtreeReadAheadTest, LookupsAtRandomHaveAlmostNothingReadAhead)
{
    ScatteredIndex index;
    BtreeReadAhead readAhead;
    std::mt19937 random(11);
    constexpr std::size_t lookups = 2000;
    for (std::size_t lookup = 0; lookup < lookups; ++lookup)
        index.lookUp(readAhead, random);
    EXPECT_LT(index.timesGiven(), lookups / 10);
    EXPECT_GE(index.unforeseenLeaves() * 10, lookups * 9);
    EXPECT_EQ(index.unforeseenInteriors(), 0u);
}

TEST(BtreeReadAheadTest, PagesThatAreNoInteriorPageOrDoNotHoldTogetherGiveNothing)
{
    BtreeReadAhead readAhead;
    std::vector<unsigned char> page(4096, 0);
    // A leaf, then an interior page whose cell count runs past the page, then one whose cell points
    // past its end: each is fetched a few times as if walked.
    const auto fetchAll = [&] {
        for (std::uint32_t number = 2; number < 6; ++number)
            EXPECT_TRUE(readAhead.fetched(number, page.data(), int(page.size())).empty());
    };
    page[0] = 10;
    fetchAll();
    page[0] = 2;
    page[3] = 0x10;
    fetchAll();
    page[3] = 0;
    page[4] = 1;
    page[12] = 0x0F;
    page[13] = 0xFF;
    fetchAll();
}

} // namespace
