#include "KilledMarks.h"

#include "Pellmar/library/engine/ReadingMarks.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

class ReadingMarksTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reading.marks"));
};

// Several files are read side by side when the process ends abnormally: none fails, each waits to be
// read again alone. A file fails only when it is marked at a second abnormal end in a row; one read
// alone to its end waits no more, and one not read since waits on.
TEST_F(ReadingMarksTest, AFileFailsOnlyWhenMarkedAtTwoAbnormalEndsInARow)
{
    killWhileMarked(path, [](ReadingMarks& first) {
        EXPECT_TRUE(first.left().isEmpty());
        {
            const ReadingMarks::Mark done = first.markFile(7);
        }
        std::vector<ReadingMarks::Mark> held;
        held.push_back(first.markFile(42));
        held.push_back(first.markFile(43));
        held.push_back(first.markItem(QStringLiteral("ITEM-A")));
        return held;
    });
    // The second process ends while it reads 42 again, having read 43 alone to its end.
    killWhileMarked(path, [](ReadingMarks& second) {
        EXPECT_TRUE(second.left().isEmpty());
        second.forgetLeft();
        {
            const ReadingMarks::Mark readToItsEnd = second.markFile(43);
        }
        std::vector<ReadingMarks::Mark> held;
        held.push_back(second.markFile(42));
        return held;
    });
    // The third ends while it reads 43 and the item: neither was marked at the end before.
    killWhileMarked(path, [](ReadingMarks& third) {
        EXPECT_EQ(third.left().fileIDs, QList<qint64>{42});
        EXPECT_TRUE(third.left().itemIDs.isEmpty());
        third.forgetLeft();
        std::vector<ReadingMarks::Mark> held;
        held.push_back(third.markFile(43));
        return held;
    });
    {
        ReadingMarks fourth(path);
        EXPECT_TRUE(fourth.left().isEmpty());
        fourth.forgetLeft();
    }
    // The item waited through the third end, which had not read it: marked again now, it fails.
    killWhileMarked(path, [](ReadingMarks& fifth) {
        std::vector<ReadingMarks::Mark> held;
        held.push_back(fifth.markItem(QStringLiteral("ITEM-A")));
        return held;
    });
    EXPECT_EQ(ReadingMarks(path).left().itemIDs, QStringList{QStringLiteral("ITEM-A")});
}

// A file that waits since an abnormal end is read alone: its read begins once the reads under way
// have ended, and new reads begin once it has ended. A normal end leaves nothing marked.
TEST_F(ReadingMarksTest, AWaitingFileIsReadAlone)
{
    killWhileMarked(path, [](ReadingMarks& ended) {
        std::vector<ReadingMarks::Mark> held;
        held.push_back(ended.markFile(42));
        held.push_back(ended.markFile(43));
        return held;
    });
    {
        ReadingMarks marks(path);
        marks.forgetLeft();
        std::optional<ReadingMarks::Mark> beside(marks.markFile(1));
        std::atomic<bool> aloneBegan = false;
        std::latch letAloneEnd(1);
        std::atomic<bool> nextBegan = false;
        std::thread alone([&] {
            const ReadingMarks::Mark mark = marks.markFile(42);
            aloneBegan = true;
            letAloneEnd.wait();
            EXPECT_FALSE(nextBegan);
        });
        EXPECT_FALSE(aloneBegan);
        beside.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return aloneBegan.load(); }, 5000));
        EXPECT_EQ(heldMarks(path), QStringList{QStringLiteral("file 42")});
        std::thread next([&] {
            const ReadingMarks::Mark mark = marks.markFile(2);
            nextBegan = true;
        });
        letAloneEnd.count_down();
        alone.join();
        next.join();
        EXPECT_TRUE(nextBegan);
    }
    EXPECT_TRUE(heldMarks(path).isEmpty());
    // 43 was never read again: it still waits, and a process that ends while it reads it fails it.
    killWhileMarked(path, [](ReadingMarks& ended) {
        std::vector<ReadingMarks::Mark> held;
        held.push_back(ended.markFile(43));
        return held;
    });
    EXPECT_EQ(ReadingMarks(path).left().fileIDs, QList<qint64>{43});
}

// Files read together are marked at once, those that wait to be read alone left out; while a
// waiting file is read alone, marking files together waits for it to end.
TEST_F(ReadingMarksTest, FilesMarkedTogetherLeaveOutThoseThatWaitToBeReadAlone)
{
    killWhileMarked(path, [](ReadingMarks& ended) {
        std::vector<ReadingMarks::Mark> held;
        held.push_back(ended.markFile(42));
        return held;
    });
    ReadingMarks marks(path);
    marks.forgetLeft();
    {
        const std::vector<std::optional<ReadingMarks::Mark>> together = marks.markFiles({1, 42, 2});
        ASSERT_EQ(together.size(), 3u);
        EXPECT_TRUE(together[0] && together[2]);
        EXPECT_FALSE(together[1]) << "a file that waits to be read alone was marked beside others";
        QStringList held = heldMarks(path);
        held.sort();
        EXPECT_EQ(held, (QStringList{QStringLiteral("file 1"), QStringLiteral("file 2")}));
    }
    std::latch letAloneEnd(1);
    std::atomic<bool> aloneBegan = false;
    std::atomic<bool> togetherBegan = false;
    std::thread alone([&] {
        const ReadingMarks::Mark mark = marks.markFile(42);
        aloneBegan = true;
        letAloneEnd.wait();
        EXPECT_FALSE(togetherBegan);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return aloneBegan.load(); }, 5000));
    std::thread together([&] {
        const std::vector<std::optional<ReadingMarks::Mark>> marked = marks.markFiles({3, 4});
        togetherBegan = true;
        EXPECT_TRUE(marked[0] && marked[1]);
    });
    letAloneEnd.count_down();
    alone.join();
    together.join();
    EXPECT_TRUE(togetherBegan);
    EXPECT_TRUE(heldMarks(path).isEmpty());
}

// Marks taken together fill the free slots between those held, and each is written down.
TEST_F(ReadingMarksTest, FilesMarkedTogetherAroundHeldMarksAreEachWrittenDown)
{
    ReadingMarks marks(path);
    std::optional<ReadingMarks::Mark> first(marks.markFile(1));
    std::optional<ReadingMarks::Mark> second(marks.markFile(2));
    const ReadingMarks::Mark third = marks.markFile(3);
    second.reset();
    const std::vector<std::optional<ReadingMarks::Mark>> together = marks.markFiles({4, 5, 6});
    QStringList held = heldMarks(path);
    held.sort();
    EXPECT_EQ(held, (QStringList{QStringLiteral("file 1"), QStringLiteral("file 3"), QStringLiteral("file 4"),
                                 QStringLiteral("file 5"), QStringLiteral("file 6")}));
}

// Marks released together clear their lines, and one whose file is to be read again alone leaves
// its waiting line, even in a slot that the others freed.
TEST_F(ReadingMarksTest, MarksReleasedTogetherClearTheirLinesAndKeepTheirWaits)
{
    killWhileMarked(path, [this](ReadingMarks& ended) {
        std::vector<ReadingMarks::Mark> held;
        held.push_back(ended.markFile(1));
        std::vector<ReadingMarks::Mark> together;
        for (std::optional<ReadingMarks::Mark>& mark : ended.markFiles({4, 5, 6}))
            together.push_back(std::move(*mark));
        held.push_back(ended.markFile(3));
        together[1].readAgainAlone();
        ended.releaseTogether(together);
        EXPECT_EQ(heldMarks(path), (QStringList{QStringLiteral("file 1"), QStringLiteral("file 3")}));
        return held;
    });
    ReadingMarks marks(path);
    marks.forgetLeft();
    const std::vector<std::optional<ReadingMarks::Mark>> again = marks.markFiles({4, 5, 6});
    EXPECT_TRUE(again[0] && again[2]) << "a mark released together was left behind";
    EXPECT_FALSE(again[1]) << "a file to be read again alone no longer waits";
}

} // namespace
