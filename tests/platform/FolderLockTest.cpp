#include "Pellmar/platform/FolderLock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One holder of a folder at a time; the lock goes with its holder. A folder that cannot be opened
// is neither held nor busy.
TEST(FolderLockTest, OneHolderAtATime)
{
    QTemporaryDir dir;
    {
        const FolderLock first(dir.path());
        EXPECT_TRUE(first.held());
        const FolderLock second(dir.path());
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.busy());
    }
    const FolderLock again(dir.path());
    EXPECT_TRUE(again.held());
    const FolderLock missing(dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(missing.held());
    EXPECT_FALSE(missing.busy());
}

} // namespace
