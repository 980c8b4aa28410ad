/*
 * Checks FeedUpdater in two layers: the static answer, which turns the running version and a
 * feed's text into a title and a message, and a fixture that builds a real updater over a Defaults
 * file in a temporary folder and a TaskPools. Each fixture test sets the "updateFeed" setting
 * before calling start, then calls check and watches the checked signal, whose first argument is
 * the title and second the message. canCheck is false with no feed and while a check runs, and
 * true again once checked is emitted.
 */
#include "Pellmar/app/FeedUpdater.h"
#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/platform/Defaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(FeedUpdaterAnswer, SaysWhetherTheFeedListsANewerVersion)
{
    using Answer = FeedUpdater::Answer;
    // Every case runs against version 0.1.5. An equal or lower version both give "up to date"
    // naming 0.1.5, so "0.1.4" never reads as an update. An empty version and text that is not
    // JSON give the same failure, and a "url" field adds a "More at" sentence.
    const struct {
        const char* feed;
        Answer expected;
    } cases[] = {
        {R"({"version": "0.2"})",
         {"A new version is available",
          "Quorvin 0.2 is available; you have 0.1.5. Install it with your distribution's packages."}},
        {R"({"version": "1.0", "url": "https://example.org/news"})",
         {"A new version is available", "Quorvin 1.0 is available; you have 0.1.5. Install it with your "
                                        "distribution's packages. More at https://example.org/news"}},
        {R"({"version": "0.1.5"})", {"Quorvin is up to date", "Quorvin 0.1.5 is the newest version."}},
        {R"({"version": "0.1.4"})", {"Quorvin is up to date", "Quorvin 0.1.5 is the newest version."}},
        {R"({"version": ""})", {"Could not check for updates", "The release feed names no version."}},
        {"not json", {"Could not check for updates", "The release feed names no version."}},
    };
    // The feed text is printed with a failure to tell the cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(FeedUpdater::answer("0.1.5", c.feed), c.expected) << c.feed;
}

class FeedUpdaterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder exists before Defaults takes a path in
    // it, and the updater gets both built helpers and the running version 0.1.
    QTemporaryDir dir;
    Defaults defaults{dir.filePath("Quorvin.conf")};
    TaskPools pools;
    FeedUpdater updater{defaults, pools, "0.1"};
};

TEST_F(FeedUpdaterTest, WithoutAFeedNoCheckCanBeMade)
{
    // The fresh settings file has no updateFeed here, so check emits nothing at all, not even a
    // failure, and the count is 0 right after the call.
    updater.start();
    EXPECT_FALSE(updater.canCheck());
    QSignalSpy checked(&updater, &Updater::checked);
    updater.check();
    EXPECT_EQ(checked.count(), 0);
}

TEST_F(FeedUpdaterTest, ChecksALocalFeedOffTheGuiThread)
{
    QFile feed(dir.filePath("feed.json"));
    ASSERT_TRUE(feed.open(QIODevice::WriteOnly));
    feed.write(R"({"version": "0.3"})");
    feed.close();
    // The feed is given as a file URL; the next test gives a plain path, and both count as local.
    defaults.set("updateFeed", QUrl::fromLocalFile(feed.fileName()).toString());
    updater.start();
    ASSERT_TRUE(updater.canCheck());

    QSignalSpy checked(&updater, &Updater::checked);
    updater.check();
    // check returns before the result, so canCheck stays false until checked arrives, and wait
    // runs the event loop for up to 5 seconds for it.
    EXPECT_FALSE(updater.canCheck());   // while the check runs
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_EQ(checked[0][0].toString(), "A new version is available");
    EXPECT_TRUE(updater.canCheck());
}

TEST_F(FeedUpdaterTest, AFeedThatCannotBeReadSaysSo)
{
    // The file does not exist, so the message is only required to be non-empty; its wording is not
    // pinned.
    defaults.set("updateFeed", dir.filePath("missing.json"));
    updater.start();
    QSignalSpy checked(&updater, &Updater::checked);
    updater.check();
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_EQ(checked[0][0].toString(), "Could not check for updates");
    EXPECT_FALSE(checked[0][1].toString().isEmpty());
}

// A feed is read only over https or from a local regular file, and no further than 1 MiB: an endless
// reply cannot grow the program, one that anyone on the way could change is not asked, and a FIFO or
// a device named as the feed cannot hold the reader (and Quit with it).
TEST_F(FeedUpdaterTest, OnlyAnHttpsOrLocalFeedOfAtMost1MiBIsRead)
{
    // The QFile closes when the lambda returns, so the contents are on disk before any check reads
    // them.
    const auto localFeed = [this](const QString& name, const QByteArray& contents) {
        QFile feed(dir.filePath(name));
        EXPECT_TRUE(feed.open(QIODevice::WriteOnly));
        feed.write(contents);
        return feed.fileName();
    };
    const QByteArray listing = R"({"version": "0.3"})";
    const QString fifo = dir.filePath("fifo.json");
    // A named pipe has no writer here, so a reader that opened it like an ordinary file would
    // block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Sizes around the limit: 18 bytes of listing plus 2^20 - 18 + 1 spaces is 1,048,577 bytes,
    // one over 1 MiB and refused; without the +1 it is exactly 1,048,576 bytes and still read,
    // giving a new version.
    const struct {
        QString feed;
        QString title;
        QString message;
    } cases[] = {
        {"http://example.org/feed.json", "Could not check for updates",
         "The release feed must be an https address or a local file."},
        {localFeed("large.json", listing + QByteArray((1 << 20) - listing.size() + 1, ' ')),
         "Could not check for updates", "The release feed is larger than 1 MiB."},
        {localFeed("full.json", listing + QByteArray((1 << 20) - listing.size(), ' ')), "A new version is available",
         "Quorvin 0.3 is available; you have 0.1. Install it with your distribution's packages."},
        {fifo, "Could not check for updates", "not a regular file"},
        {"/dev/zero", "Could not check for updates", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed.toStdString());
        defaults.set("updateFeed", c.feed);
        // start runs again in every round, and every test calls it after setting the feed.
        updater.start();
        QSignalSpy checked(&updater, &Updater::checked);
        updater.check();
        // count() == 1 accepts a result already emitted during check, such as the http refusal,
        // which a later wait would miss.
        ASSERT_TRUE(checked.count() == 1 || checked.wait(5000));
        EXPECT_EQ(checked[0][0].toString(), c.title);
        EXPECT_EQ(checked[0][1].toString(), c.message);
    }
}
