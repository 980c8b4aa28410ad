// A reader taken over by a crafted file finds itself confined: it cannot open the file it was
// handed again by a name, for reading or writing, nor read the program's environment, make a file
// outside its folder or list the folder above, open a socket or connect one, run a program, make a
// process, nor hold memory past its limit in a file in memory.

#include "MediaFixtures.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/ReaderConfinement.h"
#include "Pellmar/media/ReaderPool.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ReaderConfinementTest, AReaderTakenOverFindsNoWayOut)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("crafted.jpg"));
    writeBytes(photo, encodedJpeg(quarteredImage(16, 16)));
    qputenv("QUORVIN_READER_FAULTS", "escape=crafted.jpg");
    ReaderPool pool(qEnvironmentVariable("QUORVIN_READER"), 1);
    const RegularFile file(photo);
    const ReadAnswer answer =
        pool.read({.operation = ReadOperation::imageMetadata, .fileName = QStringLiteral("crafted.jpg")}, file.descriptor(), 10s);
    qunsetenv("QUORVIN_READER_FAULTS");
    // Without Landlock the system call filter still holds.
    if (readerConfinementShortfall().isEmpty())
        EXPECT_EQ(answer.error, QStringLiteral("confined"));
    else
        EXPECT_FALSE(answer.error.contains(QStringLiteral("socket")) || answer.error.contains(QStringLiteral("program"))
                     || answer.error.contains(QStringLiteral("process")) || answer.error.contains(QStringLiteral("memory")))
            << answer.error.toStdString();
    // Confined as it is, the reader still reads what it is handed.
    const QString healthy = dir.filePath(QStringLiteral("healthy.jpg"));
    writeBytes(healthy, encodedJpeg(quarteredImage(64, 48)));
    EXPECT_EQ(isolatedImageMetadata(RegularFile(healthy), healthy).width, 64);
}

} // namespace
