// A start of the program that meets another one ending (after Quit, or after Rebuild Index started
// the program again) waits for it and opens the index, instead of asking the ending one to show a
// window it no longer has and ending with it.

#include "Pellmar/index/Index.h"
#include "tests/support/DamagedPages.h"
#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SingleInstanceEndTest : public ::testing::Test {
protected:
    // Starts the program on the support folder; it notes what it does in the log.
    void start(QProcess& program, const QStringList& more = {})
    {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(QUORVIN_RESTARTING_PROGRAM), QStringList{support, log, release} + more);
        ASSERT_TRUE(program.waitForStarted());
    }

    QStringList lines() const
    {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    bool waitForLine(const QString& line, int count = 1) const
    {
        return QTest::qWaitFor([&] { return lines().count(line) >= count; }, 30000);
    }

    // Lets the job that the end of the first program waits for end: opening the pipe's other end
    // fails until that job has opened its own.
    void letTheFirstEnd() const
    {
        const QByteArray path = QFile::encodeName(release);
        int fd = -1;
        const auto openWriteEnd = [&] { return (fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; };
        ASSERT_TRUE(QTest::qWaitFor(openWriteEnd, 30000));
        ::close(fd);
    }

    void SetUp() override { ASSERT_EQ(::mkfifo(QFile::encodeName(release).constData(), 0600), 0); }

    QTemporaryDir dir;
    QString support = dir.filePath(QStringLiteral("Quorvin"));
    QString log = dir.filePath(QStringLiteral("log"));
    QString release = dir.filePath(QStringLiteral("release"));
};

// Rebuild Index moves the damaged file aside and starts the program again, while the program that
// did so still waits for a job of its pools: the new one waits for it to end, then makes the new
// index, with the source taken over, and nothing left behind is taken for damage.
TEST_F(SingleInstanceEndTest, ARestartAfterARebuildOpensTheRebuiltIndex)
{
    SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER();
    const QString index = support + QStringLiteral("/index.sqlite");
    ASSERT_TRUE(QDir().mkpath(support));
    {
        Index made(index);
        made.migrate();
        made.saveSource(Source{QStringLiteral("S1"), QStringLiteral("Trips"), dir.filePath(QStringLiteral("Trips")), {},
                               {}, 1, SourceKind::folder});
        made.database().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    ASSERT_TRUE(damageLastPageOf(index, QStringLiteral("items")));
    // Damage met in an earlier run: the start checks the file before anything reads it.
    QFile mark(index + QStringLiteral("-damage"));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();

    QProcess first;
    start(first);
    ASSERT_TRUE(waitForLine(QStringLiteral("damaged"))) << lines().join(u'|').toStdString();
    ASSERT_TRUE(waitForLine(QStringLiteral("started"), 2)) << lines().join(u'|').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() > 3; }, 30000));
    EXPECT_EQ(lines().value(3), QStringLiteral("waiting"));
    letTheFirstEnd();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);

    ASSERT_TRUE(waitForLine(QStringLiteral("opened 1 sources"))) << lines().join(u'|').toStdString();
    EXPECT_EQ(lines(), QStringList({"started", "damaged", "started", "waiting", "opened 1 sources"}));
    EXPECT_TRUE(QFile::exists(support + QStringLiteral("/index-damaged.sqlite")));
    EXPECT_FALSE(QFile::exists(index + QStringLiteral("-damage")));
}

// Quit while a job of the pools runs: the window is gone, the program waits for the job. A start
// meanwhile waits for it and opens the index, rather than saying it showed the ending one.
TEST_F(SingleInstanceEndTest, AStartDuringTheEndOfAQuitProgramWaitsAndOpensTheIndex)
{
    SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER();
    QProcess first;
    start(first, {QStringLiteral("--stay")});
    ASSERT_TRUE(waitForLine(QStringLiteral("opened 0 sources"))) << lines().join(u'|').toStdString();
    ::kill(pid_t(first.processId()), SIGTERM);
    // Its last window closed, the program answers no later start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(support + QStringLiteral("/quorvin.socket")); }, 30000));

    QProcess later;
    start(later);
    ASSERT_TRUE(waitForLine(QStringLiteral("started"), 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() > 3; }, 30000));
    EXPECT_EQ(lines().value(3), QStringLiteral("waiting"));
    letTheFirstEnd();
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_TRUE(later.waitForFinished(30000));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(lines(), QStringList({"started", "opened 0 sources", "started", "waiting", "opened 0 sources"}));
}

} // namespace
