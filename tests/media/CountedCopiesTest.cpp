// A copy a reader makes for a decoder that opens files by name alone is memory the reader holds:
// while it is held, the reader's address-space limit is lowered by its size, and it is given back
// once the file is done with.

#include "MediaFixtures.h"
#include "Pellmar/media/DecoderInput.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The soft address-space limit under the hard one, in bytes.
qint64 lowered()
{
    rlimit space{};
    ::getrlimit(RLIMIT_AS, &space);
    return qint64(space.rlim_max - space.rlim_cur);
}

TEST(CountedCopies, ACopyCountsAgainstTheAddressSpaceWhileItIsHeld)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("picture.exr"));
    constexpr qint64 size = 3 << 20;
    writeBytes(picture, QByteArray(size, '\x5a'));
    // In a process of its own, as a reader is: the limit holds for the whole process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit space{rlim_t(8) << 30, rlim_t(8) << 30};
        const int file = ::open(QFile::encodeName(picture).constData(), O_RDONLY | O_CLOEXEC);
        if (::setrlimit(RLIMIT_AS, &space) != 0 || ::dup2(file, 100) != 100)
            ::_exit(10);
        startHandingOver(dir.path(), 100);
        const QString copy = copyForNamedLoader(handOverFile(QStringLiteral("picture.exr")));
        if (lowered() != size || QFile(copy).size() != size)
            ::_exit(11);
        endHandedFile();
        ::_exit(lowered() == 0 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no start, 11: the copy not counted, 12: its count kept";
}

} // namespace
