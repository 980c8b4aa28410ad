#include "Pellmar/library/frame/Post.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

class Receiver : public QObject {
public:
    QList<int> received;
    QList<QThread*> threads;
};

// The calls read what the worker wrote into them while it may still run: nothing but the post
// orders the two threads, which ThreadSanitizer checks here.
TEST(PostTo, RunsOnTheGuiThreadInTheOrderOfTheCallsFromAnyThread)
{
    constexpr int calls = 1000;
    Receiver receiver;
    const QPointer<Receiver> context(&receiver);
    std::thread worker([context] {
        for (int i = 0; i < calls; ++i) {
            postTo(context, [value = std::make_shared<int>(i)](Receiver& r) {
                r.received.append(*value);
                r.threads.append(QThread::currentThread());
            });
        }
        postTo(context, [] {});   // a call that takes no context compiles too
    });
    const bool allRan = QTest::qWaitFor([&] { return receiver.received.size() == calls; }, 10000);
    worker.join();
    ASSERT_TRUE(allRan);
    for (int i = 0; i < calls; ++i)
        EXPECT_EQ(receiver.received[i], i);
    EXPECT_EQ(receiver.threads.count(QCoreApplication::instance()->thread()), calls);
}

TEST(PostTo, DoesNothingWhenTheContextIsGoneAndFreesTheCall)
{
    auto receiver = std::make_unique<Receiver>();
    const QPointer<Receiver> context(receiver.get());
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    bool ran = false;
    std::thread worker([context, captured = std::move(captured), &ran]() mutable {
        postTo(context, [captured = std::move(captured), &ran](Receiver& r) {
            ran = true;
            r.received.append(*captured);
        });
    });
    worker.join();
    receiver.reset();
    // The call is delivered on this turn of the loop and dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }, 5000));
    EXPECT_FALSE(ran);
}

// Values sent faster than the GUI thread turns its loop arrive as the latest of them: in order,
// the last one always, fewer than were sent; once closed, nothing more arrives.
TEST(LatestPost, AppliesTheLatestValueOncePerTurnAndNothingAfterClose)
{
    Receiver receiver;
    const LatestPost<Receiver, int> post(&receiver, [](Receiver& r, const int& value) { r.received.append(value); });
    std::thread worker([post] {
        for (int i = 1; i <= 1000; ++i)
            post.send(i);
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.received.isEmpty() && receiver.received.last() == 1000; }, 5000));
    EXPECT_LT(receiver.received.size(), 1000);
    EXPECT_TRUE(std::is_sorted(receiver.received.begin(), receiver.received.end()));

    receiver.received.clear();
    post.send(1001);
    post.close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.received.isEmpty());
}

} // namespace
