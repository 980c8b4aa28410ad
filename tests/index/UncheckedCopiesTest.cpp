#include "tests/index/IndexFixture.h"

namespace {

// Items keyed by a quick hash alone whose larger files have no tail kept, on a source "S" that can be
// read and one "D" that is away: the steps of a pass pick the items by the files of one source, and
// never return an item for a source without such files.
class UncheckedCopiesTest : public IndexFixture {
protected:
    UncheckedCopiesTest()
    {
        for (const char* id : {"S", "D"})
            addSource(QString::fromLatin1(id));
        // "both": a file on each source; "away": both on D; "small": files the quick hash reads whole.
        const struct {
            const char* item;
            const char* first;
            const char* second;
            qint64 size;
        } items[] = {{"both", "S", "D", 200000}, {"away", "D", "D", 200000}, {"small", "S", "S", 1000}};
        for (const auto& item : items) {
            const QString id = QString::fromLatin1(item.item);
            addItem({.id = id, .quickHash = QString(64, QLatin1Char(item.item[0]))});
            addFile({.sourceID = QString::fromLatin1(item.first), .relPath = id + QStringLiteral("1.jpg"), .itemID = id,
                     .size = item.size});
            addFile({.sourceID = QString::fromLatin1(item.second), .relPath = id + QStringLiteral("2.jpg"), .itemID = id,
                     .size = item.size});
        }
    }

    static QStringList itemsOf(const QList<Index::ContentCopy>& copies)
    {
        QStringList ids;
        for (const Index::ContentCopy& copy : copies)
            ids.append(copy.itemID);
        ids.removeDuplicates();
        return ids;
    }
};

TEST_F(UncheckedCopiesTest, AStepTakesTheItemsOfOneSourceAndPassesOverTheRest)
{
    const Index::UncheckedCopies onS = index.uncheckedCopies(QStringLiteral("S"), {}, 10);
    EXPECT_EQ(itemsOf(onS.copies), QStringList({QStringLiteral("both")}));
    EXPECT_EQ(onS.copies.size(), 2);   // the item's copy on D comes along, to be passed over by the reader
    EXPECT_TRUE(onS.lastItemID.isEmpty());
    EXPECT_TRUE(index.uncheckedCopies(QStringLiteral("none"), {}, 10).copies.isEmpty());

    // A full window says where the next step begins.
    const Index::UncheckedCopies first = index.uncheckedCopies(QStringLiteral("D"), {}, 1);
    EXPECT_EQ(itemsOf(first.copies), QStringList({QStringLiteral("away")}));
    EXPECT_EQ(first.lastItemID, QStringLiteral("away"));
    const Index::UncheckedCopies next = index.uncheckedCopies(QStringLiteral("D"), first.lastItemID, 1);
    EXPECT_EQ(itemsOf(next.copies), QStringList({QStringLiteral("both")}));

    // Only items that gained a file after the given row, with an unknown tail on the given sources.
    const qint64 last = index.lastFileID();
    EXPECT_TRUE(index.uncheckedCopiesSince(last, {QStringLiteral("S"), QStringLiteral("D")}).isEmpty());
    addFile({.sourceID = QStringLiteral("D"), .relPath = QStringLiteral("away3.jpg"), .itemID = QStringLiteral("away"),
             .size = 200000});
    EXPECT_TRUE(index.uncheckedCopiesSince(last, {QStringLiteral("S")}).isEmpty());
    EXPECT_EQ(itemsOf(index.uncheckedCopiesSince(last, {QStringLiteral("D")})), QStringList({QStringLiteral("away")}));
}

} // namespace
