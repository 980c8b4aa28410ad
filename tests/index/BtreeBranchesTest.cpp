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
#include <utility>

namespace {

constexpr int pageSize = 4096;
// The longest entry an index page of 4096 bytes holds whole.
constexpr int maxLocal = (pageSize - 12) * 64 / 255 - 23;
constexpr unsigned char indexLeafPage = 10;

// A database file made by a test, read back as its bytes, and the root page of one of its indexes.
class IndexFile {
public:
    const unsigned char* page(std::uint32_t number) const
    {
        return reinterpret_cast<const unsigned char*>(bytes_.constData()) + std::size_t(number - 1) * pageSize;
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

protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Closes the connection that made the file at `path` once it found the root page of `index`.
    void readBack(sqlite3* db, const QString& path, const char* index)
    {
        sqlite3_stmt* root = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?", -1, &root, nullptr);
        sqlite3_bind_text(root, 1, index, -1, SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(root), SQLITE_ROW);
        root_ = std::uint32_t(sqlite3_column_int64(root, 0));
        sqlite3_finalize(root);
        sqlite3_close(db);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        bytes_ = file.readAll();
    }

    std::uint32_t root_ = 0;

private:
    QTemporaryDir dir_;
    QByteArray bytes_;
};

// An index of texts grown by inserts in random order, one text of it held by thousands of rows so
// that its entries run over several leaves and stand as keys of interior pages; read back as the
// file's bytes.
class TextIndex : public IndexFile {
public:
    static constexpr int texts = 30000;
    static constexpr const char* repeated = "item-015000";

    TextIndex()
    {
        const QString file = path("texts.sqlite");
        std::vector<std::string> keys;
        for (int key = 0; key < texts; ++key)
            keys.push_back(text(key));
        keys.insert(keys.end(), 3000, repeated);
        std::ranges::shuffle(keys, std::mt19937(3));
        readBack(openTextIndexFile(file, keys), file, "t_key");
    }

    static std::string text(int key)
    {
        char made[16];
        std::snprintf(made, sizeof made, "item-%06d", key);
        return made;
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

// An index of two texts, a source and a path, grown by inserts in random order: three sources with
// the same folders, and beside the sought folder ones whose names start like it and sort just before
// or after its files ("2019-b" before "2019/", "20190" after). Each path names its source, so that
// the leaves holding a file are found by its bytes.
class FolderIndex : public IndexFile {
public:
    static constexpr const char* sought = "2019";

    FolderIndex()
    {
        const QString file = path("folders.sqlite");
        std::vector<std::pair<std::string, std::string>> rows;
        for (const std::string source : {"A", "B", "C"}) {
            for (const std::string folder : {"2018", "2019-b", "2019", "20190", "2020"}) {
                for (int file = 0; file < 2000; ++file)
                    rows.emplace_back(source, folder + "/" + source + "-" + std::to_string(100000 + file) + ".jpg");
            }
        }
        std::ranges::shuffle(rows, std::mt19937(5));
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE f (source TEXT, path TEXT); CREATE INDEX f_place ON f(source, path); BEGIN", nullptr, nullptr,
                     nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO f VALUES (?, ?)", -1, &insert, nullptr);
        for (const auto& [source, file] : rows) {
            sqlite3_bind_text(insert, 1, source.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        readBack(db, file, "f_place");
    }

    // The leaves that the range leads to, a level at a time as a read-ahead goes.
    std::set<std::uint32_t> leavesOf(const std::vector<QByteArrayView>& low, const std::vector<QByteArrayView>& high) const
    {
        std::set<std::uint32_t> leaves;
        std::vector<std::uint32_t> level{root_};
        while (!level.empty()) {
            std::vector<std::uint32_t> children;
            for (const std::uint32_t number : level) {
                if (BtreePage::isInterior(number, page(number), pageSize))
                    splitRange(page(number), pageSize, maxLocal, number, low, high, children);
                else
                    leaves.insert(number);
            }
            level = std::move(children);
        }
        return leaves;
    }

    // The start of the paths of the files of the source's folder, and of none other.
    static std::string filesOf(const std::string& source, const std::string& folder) { return folder + "/" + source + "-"; }
};

// The files below a folder of each source: the first, one in the middle and the last source, the
// folder's range bounded by its name followed by "/" and by "0".
TEST(BtreeBranchesTest, AFolderRangeLeadsToEveryLeafOfItsFilesAndFewOthers)
{
    const FolderIndex index;
    for (const std::string source : {"A", "B", "C"}) {
        const QByteArray name = QByteArray::fromStdString(source);
        const std::set<std::uint32_t> holding = index.leavesHolding(FolderIndex::filesOf(source, FolderIndex::sought));
        const std::set<std::uint32_t> found = index.leavesOf({name, "2019/"}, {name, "20190"});
        ASSERT_GT(holding.size(), 3u) << source << ": the folder needs several leaves";
        EXPECT_TRUE(std::ranges::includes(found, holding)) << source;
        // The leaves at either end may hold the neighbours' files as well, and the keys of interior
        // pages that bound the range may lead one leaf past it on either side.
        EXPECT_LE(found.size(), holding.size() + 2) << source;
    }
    // A range that holds nothing leads to the one leaf where it would be.
    EXPECT_EQ(index.leavesOf({"B", "2019/zzz"}, {"B", "20190"}).size(), 1u);
    EXPECT_EQ(index.leavesOf({"D", "2019/"}, {"D", "20190"}).size(), 1u);
}

} // namespace
