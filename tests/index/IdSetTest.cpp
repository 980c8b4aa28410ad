#include "Pellmar/index/IdSet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(IdSetTest, HoldsEachIdOnceAndNothingElseAsItGrows)
{
    IdSet ids;
    std::set<std::string> expected;
    EXPECT_FALSE(ids.contains("a"));
    // Ids that are prefixes of one another, an empty one, and enough of them to grow many times.
    for (int i = 0; i < 5000; ++i) {
        const std::string id = i % 3 == 0 ? std::to_string(i / 3) : "item-" + std::to_string(i * 7919 % 5000);
        EXPECT_EQ(ids.insert(QByteArrayView(id.data(), qsizetype(id.size()))), expected.insert(id).second) << id;
    }
    EXPECT_TRUE(ids.insert(""));
    EXPECT_FALSE(ids.insert(""));
    expected.insert("");
    EXPECT_EQ(ids.size(), qsizetype(expected.size()));
    for (const std::string& id : expected)
        EXPECT_TRUE(ids.contains(QByteArrayView(id.data(), qsizetype(id.size())))) << id;
    for (const char* absent : {"item-", "item-5000", "1667", "item-12x", " "})
        EXPECT_FALSE(ids.contains(absent)) << absent;
}

} // namespace
