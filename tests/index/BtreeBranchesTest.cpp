#include "Pellmar/index/BtreeBranches.h"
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
#include <string>

namespace {

constexpr int pageSize = 4096;
// The longest entry an index page of 4096 bytes holds whole.
constexpr int maxLocal = (pageSize - 12) * 64 / 255 - 23;
constexpr unsigned char indexLeafPage = 10;

// An index of texts grown by inserts in random order, one text of it held by thousands of rows so
// that its entries run over several leaves and stand as keys of interior pages; read back as the
// file's bytes.
class TextIndex {
public:
    static constexpr int texts = 30000;
    static constexpr const char* repeated = "item-015000";

    TextIndex()
    {
        const QString path = dir_.filePath(QStringLiteral("texts.sqlite"));
        std::vector<std::string> keys;
        for (int key = 0; key < texts; ++key)
            keys.push_back(text(key));
        keys.insert(keys.end(), 3000, repeated);
        std::ranges::shuffle(keys, std::mt19937(3));
        sqlite3* db = openTextIndexFile(path, keys);
        sqlite3_stmt* root = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 't_key'", -1, &root, nullptr);
        EXPECT_EQ(sqlite3_step(root), SQLITE_ROW);
        root_ = std::uint32_t(sqlite3_column_int64(root, 0));
        sqlite3_finalize(root);
        sqlite3_close(db);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        bytes_ = file.readAll();
    }

    static std::string text(int key)
    {
        char made[16];
        std::snprintf(made, sizeof made, "item-%06d", key);
        return made;
    }

    const unsigned char* page(std::uint32_t number) const
    {
        return reinterpret_cast<const unsigned char*>(bytes_.constData()) + std::size_t(number - 1) * pageSize;
    }

    // The leaves that the sorted keys lead to, a level at a time as a read-ahead goes, by key.
    std::map<std::string, std::set<std::uint32_t>> leavesOf(const std::vector<QByteArray>& keys) const
    {
        std::map<std::string, std::set<std::uint32_t>> leaves;
        std::vector<BtreeBranch> level{{root_, 0, keys.size()}};
        while (!level.empty()) {
            std::vector<BtreeBranch> children;
            for (const BtreeBranch& branch : level) {
                if (BtreePage::isInterior(branch.page, page(branch.page), pageSize)) {
                    splitKeys(page(branch.page), pageSize, maxLocal, branch, keys, children);
                    continue;
                }
                for (std::size_t key = branch.first; key < branch.end; ++key)
                    leaves[keys[key].toStdString()].insert(branch.page);
            }
            level = std::move(children);
        }
        return leaves;
    }

    // The leaves of the index whose entries hold the text, found by their bytes.
    std::set<std::uint32_t> leavesHolding(const std::string& text) const
    {
        std::set<std::uint32_t> found;
        for (std::uint32_t number = 2; std::size_t(number) * pageSize <= std::size_t(bytes_.size()); ++number) {
            const std::string_view bytes(reinterpret_cast<const char*>(page(number)), pageSize);
            if (page(number)[0] == indexLeafPage && bytes.find(text) != std::string_view::npos)
                found.insert(number);
        }
        return found;
    }

private:
    QTemporaryDir dir_;
    std::uint32_t root_ = 0;
    QByteArray bytes_;
};

// Texts found once, many times over leaves and interior keys, at both ends, and not at all (before
// the first and past the last).
TEST(BtreeBranchesTest, SoughtTextsLeadToEveryLeafThatHoldsThemAndFewOthers)
{
    const TextIndex index;
    const std::vector<QByteArray> held{"item-000000", "item-000007", TextIndex::repeated, "item-029999"};
    const std::vector<QByteArray> absent{"a", "item-1"};
    std::vector<QByteArray> keys = held;
    keys.insert(keys.end(), absent.begin(), absent.end());
    std::ranges::sort(keys);
    const auto leaves = index.leavesOf(keys);
    ASSERT_GT(index.leavesHolding(TextIndex::repeated).size(), 2u) << "the repeated text needs several leaves";
    for (const QByteArray& key : held) {
        const std::string text = key.toStdString();
        const std::set<std::uint32_t> holding = index.leavesHolding(text);
        const std::set<std::uint32_t>& found = leaves.at(text);
        ASSERT_FALSE(holding.empty()) << text;
        EXPECT_TRUE(std::ranges::includes(found, holding)) << text;
        // Past the last entry of a text held many times may lie the leaf after it.
        EXPECT_LE(found.size(), holding.size() + 1) << text;
    }
    // A text not held leads to the one leaf where it would be.
    for (const QByteArray& key : absent)
        EXPECT_EQ(leaves.at(key.toStdString()).size(), 1u) << key.toStdString();
}

TEST(BtreeBranchesTest, AnInteriorPageThatDoesNotHoldTogetherLeadsNowhere)
{
    const std::vector<QByteArray> keys{"item-000001"};
    std::vector<unsigned char> page(pageSize, 0);
    page[0] = BtreePage::interiorIndexPage;
    page[4] = 1;   // one cell
    const auto split = [&] {
        std::vector<BtreeBranch> children;
        splitKeys(page.data(), pageSize, maxLocal, BtreeBranch{2, 0, keys.size()}, keys, children);
        return children.size();
    };
    page[12] = 0x0F;   // the cell starts past the page
    page[13] = 0xFF;
    EXPECT_EQ(split(), 0u);
    page[12] = 0x0F;   // the cell's entry is longer than the page holds whole
    page[13] = 0x00;
    page[0x0F00 + 4] = 0x88;   // 1024 bytes
    page[0x0F00 + 5] = 0x00;
    EXPECT_EQ(split(), 0u);
    page[0x0F00 + 4] = 0x0E;   // a record of 14 bytes: a header of 2, a text of 13 past its end
    page[0x0F00 + 5] = 2;
    page[0x0F00 + 6] = 13 + 2 * 13;
    EXPECT_EQ(split(), 0u);
}

} // namespace
