#include "Pellmar/app/SingleInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A later start on the same support folder finds it taken and hands the first start its request:
// show the window, and add the folders it names; once the first has ended, the next start is the
// first again.
TEST(SingleInstanceTest, ALaterStartHandsTheFirstItsFoldersAndAsksForTheWindow)
{
    QTemporaryDir dir;
    const QString support = dir.filePath(QStringLiteral("Quorvin"));
    {
        const SingleInstance first(support);
        ASSERT_TRUE(first.isFirst());
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        QSignalSpy added(&first, &SingleInstance::addRequested);
        const SingleInstance later(support);
        EXPECT_FALSE(later.isFirst());
        EXPECT_EQ(shown.count(), 0) << "a later start that only looked for the first asks for nothing";

        // The later start waits for the answer, which the first gives from its event loop.
        const QStringList folders{QStringLiteral("/media/me/Trip 2026"), QStringLiteral("/home/me/Ünïcode\nname")};
        const auto handOver = [&](const QStringList& request) {
            QFuture<bool> took = QtConcurrent::run([&later, request] { return later.handOver(request); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return took.isFinished(); }, 30000));
            return took.result();
        };
        EXPECT_TRUE(handOver(folders));
        ASSERT_EQ(added.count(), 1);
        EXPECT_EQ(added.first().first().toStringList(), folders);
        EXPECT_EQ(shown.count(), 1);

        EXPECT_TRUE(handOver({}));
        EXPECT_EQ(added.count(), 1);
        EXPECT_EQ(shown.count(), 2);
    }
    const SingleInstance next(support);
    EXPECT_TRUE(next.isFirst());
}

// A first start without a window takes no request, not even to say it took one: a later start
// waits for it to end and then is the first itself, and does its own work.
TEST(SingleInstanceTest, ALaterStartWaitsForAFirstWithoutAWindowAndThenIsTheFirst)
{
    QTemporaryDir dir;
    const QString support = dir.filePath(QStringLiteral("Quorvin"));
    auto first = std::make_unique<SingleInstance>(support, std::function<void()>(), SingleInstance::Answers::none);
    ASSERT_TRUE(first->isFirst());
    QSignalSpy added(first.get(), &SingleInstance::addRequested);

    std::atomic<bool> waiting = false;
    QFuture<bool> later = QtConcurrent::run([&support, &waiting] {
        const SingleInstance start(support, [&waiting] { waiting = true; });
        return start.isFirst();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 30000)) << "the later start waits for the first";
    EXPECT_FALSE(later.isFinished());
    EXPECT_EQ(added.count(), 0);

    first.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.isFinished(); }, 30000));
    EXPECT_TRUE(later.result()) << "once the first has ended, the later start is the first";
}

} // namespace
