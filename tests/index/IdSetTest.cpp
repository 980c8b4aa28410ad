/*
 * Inserts 5,001 ids that repeat, prefix one another and include an empty one, and checks each
 * answer against a std::map. A new id must be added under the next number, and a repeat must
 * return the number it first got. Afterwards every id is found and read back by its number, and
 * near misses are not found.
 */
#include "Pellmar/index/IdSet.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(IdSetTest, HoldsEachIdOnceUnderTheNumberItCameWithAndNothingElseAsItGrows)
{
    IdSet ids;
    std::map<std::string, qsizetype> expected;   // each id's number
    EXPECT_FALSE(ids.contains("a"));
    // Ids that are prefixes of one another, an empty one, and enough of them to grow many times.
    for (int i = 0; i <= 5000; ++i) {
        // For example, i = 3 gives "1" and i = 1 gives "item-2919". The thirds stop at 1666 and
        // the modulus at 4999, so the absent ids "1667" and "item-5000" never occur.
        const std::string id = i == 5000 ? std::string() : i % 3 == 0 ? std::to_string(i / 3) : "item-" + std::to_string(i * 7919 % 5000);
        const auto [known, added] = expected.emplace(id, qsizetype(expected.size()));
        const IdSet::Inserted inserted = ids.insert(QByteArrayView(id.data(), qsizetype(id.size())));
        EXPECT_EQ(inserted.added, added) << id;
        EXPECT_EQ(inserted.number, known->second) << id;
    }
    EXPECT_EQ(ids.size(), qsizetype(expected.size()));
    for (const auto& [id, number] : expected) {
        EXPECT_TRUE(ids.contains(QByteArrayView(id.data(), qsizetype(id.size())))) << id;
        EXPECT_EQ(ids.at(number), QByteArrayView(id.data(), qsizetype(id.size()))) << id;
    }
    for (const char* absent : {"item-", "item-5000", "1667", "item-12x", " "})
        EXPECT_FALSE(ids.contains(absent)) << absent;
}

} // namespace
