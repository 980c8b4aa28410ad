#include "Pellmar/app/SingleInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A later start on the same support folder finds it taken and asks the first start to show its
// window; once the first has ended, the next start is the first again.
TEST(SingleInstanceTest, ALaterStartAsksTheFirstToShowItsWindow)
{
    QTemporaryDir dir;
    const QString support = dir.filePath(QStringLiteral("Quorvin"));
    {
        const SingleInstance first(support);
        ASSERT_TRUE(first.isFirst());
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        const SingleInstance later(support);
        EXPECT_FALSE(later.isFirst());
        EXPECT_TRUE(later.askFirstToShow());
        EXPECT_TRUE(shown.wait(5000));
    }
    const SingleInstance next(support);
    EXPECT_TRUE(next.isFirst());
}

} // namespace
