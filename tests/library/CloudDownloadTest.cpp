/*
 * Tests that downloading a cloud copy, or removing its download, asks the fake cloud for it and
 * then rescans so the file gets its row. The fixture writes an empty IN.jpg under the root, and a
 * rescan is seen when its row appears. The fake cloud records each request and each status read.
 * The library's manual clock times the pauses between status checks.
 */
#include "ItemLibraryFixture.h"

#include "Pellmar/library/frame/Clock.h"

namespace {

using Status = CloudFiles::Status;

// A copy on ON whose file is in the cloud; rescanning ON finds "IN.jpg" there.
class CloudDownloadTest : public CopiesFixture {
protected:
    CloudDownloadTest() { QFile(root + QStringLiteral("/IN.jpg")).open(QIODevice::WriteOnly); }

    bool rescanned() const
    {
        // integer() is not const, hence the cast; the wait gives up after 5 s and returns false.
        return QTest::qWaitFor([this] { return const_cast<CloudDownloadTest*>(this)->integer(
                                                   "SELECT COUNT(*) FROM files WHERE rel_path = 'IN.jpg'") == 1; },
                               5000);
    }

    // Holds only while the fixture builds the library on a ManualClock.
    ManualClock& clock() { return static_cast<ManualClock&>(library->clock()); }

    const Location copy{.sourceID = "ON", .relativePath = "IN.jpg", .local = false};
};

TEST_F(CloudDownloadTest, ADownloadDoneAtTheFirstCheckRescansWithoutPausing)
{
    cloud.statuses = {Status::current};
    library->download(copy);
    EXPECT_TRUE(rescanned());
    EXPECT_EQ(cloud.requests, QStringList{"download " + root + "/IN.jpg"});
    EXPECT_EQ(cloud.statusReads.load(), 1);   // and the clock never moved: no pause
    settle();
}

TEST_F(CloudDownloadTest, AStatusThatNeverArrivesEndsAfter150PausesWithOneRescan)
{
    library->download(copy);   // no status: never downloaded
    // The idle monitor's poll sleeps on the same clock: the download's pause is the second sleeper.
    for (int pause = 0; pause < 150; ++pause) {
        // Each round waits for read number pause + 1 and for the download's pause to sleep, then
        // ends that pause; after the 150th pause the wait stops with no further read, as the count
        // of 150 below shows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return cloud.statusReads == pause + 1 && clock().sleepers() == 2; }, 5000))
            << pause << " sleepers " << clock().sleepers() << " reads " << cloud.statusReads.load();
        clock().advance(std::chrono::seconds(2));
    }
    EXPECT_TRUE(rescanned());
    EXPECT_EQ(cloud.statusReads.load(), 150);
    settle();
}

TEST_F(CloudDownloadTest, RefusalsAreReportedAndUnreachableCopiesIgnored)
{
    // Neither copy reaches the cloud: no request is made and no error is set.
    library->download({.sourceID = "DRIVE", .relativePath = "IN.jpg"});
    library->removeDownload({.sourceID = "PH", .relativePath = "IN.jpg", .assetID = "A"});
    EXPECT_FALSE(library->lastError());
    EXPECT_TRUE(cloud.requests.isEmpty());

    cloud.refuse = true;
    library->download(copy);
    EXPECT_EQ(library->lastError(), QStringLiteral("Could not download IN.jpg."));
    library->removeDownload(copy);
    EXPECT_EQ(library->lastError(), QStringLiteral("Could not remove the download of IN.jpg."));
    settle();
    // A refused request never starts polling for status.
    EXPECT_EQ(cloud.statusReads.load(), 0);
}

TEST_F(CloudDownloadTest, RemovingADownloadRescansAtOnce)
{
    library->removeDownload(copy);
    EXPECT_TRUE(rescanned());
    EXPECT_EQ(cloud.requests, QStringList{"evict " + root + "/IN.jpg"});
    settle();
}

} // namespace
