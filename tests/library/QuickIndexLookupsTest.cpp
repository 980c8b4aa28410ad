#include "Pellmar/index/Index.h"
#include "Pellmar/library/engine/QuickIndexLookups.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Connections kept between lookups must not keep a view of the index from before the writer's
// last commit: a file read after its content's item was written would make a second item.
TEST(LookupConnections, LookupsAtOnceHaveConnectionsOfTheirOwnAndEachSeesWhatWasCommittedBefore)
{
    QTemporaryDir folder;
    Index writer(folder.filePath(QStringLiteral("index.sqlite")));
    waitFor(writer.run([](Index& ix) { ix.migrate(); }));
    LookupConnections lookups(writer);
    const auto itemOf = [](Index& ix) { return ix.itemByHash(QStringLiteral("h")); };

    const Index* first = nullptr;
    const Index* second = nullptr;
    lookups.run([&](Index& outer) {
        first = &outer;
        EXPECT_EQ(itemOf(outer), std::nullopt);
        lookups.run([&](Index& inner) {
            second = &inner;
            EXPECT_EQ(itemOf(inner), std::nullopt);
        });
    });
    ASSERT_NE(first, second);

    waitFor(writer.run([](Index& ix) {
        ix.database().exec(QStringLiteral("INSERT INTO items (id, quick_hash, kind, filename, created_at, "
                                          "modified_at, added_at) VALUES ('FIRST', 'h', 0, 'first.jpg', 0, 0, 0)"));
    }));

    // Both connections are lent again, whichever comes first: each sees the item.
    lookups.run([&](Index& outer) {
        EXPECT_EQ(itemOf(outer).value_or(Item()).id, QStringLiteral("FIRST"));
        lookups.run([&](Index& inner) {
            EXPECT_TRUE(&inner == first || &inner == second);
            EXPECT_EQ(itemOf(inner).value_or(Item()).id, QStringLiteral("FIRST"));
        });
    });
}

} // namespace
