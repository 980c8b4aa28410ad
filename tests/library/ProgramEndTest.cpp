#include "KilledMarks.h"

#include "Pellmar/index/Database.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The files of the index in `support` by state ("0|12", "2|36"), one line per state.
QStringList filesByState(const QString& support)
{
    Database db(support + QStringLiteral("/index.sqlite"), Database::Access::readOnly);
    Statement rows(db.db(), QStringLiteral("SELECT state, COUNT(*) FROM files GROUP BY state ORDER BY state"));
    QStringList states;
    while (rows.step())
        states.append(QString::number(rows.int64(0)) + u'|' + QString::number(rows.int64(1)));
    return states;
}

int runProbe(QProcess& probe, const QStringList& arguments)
{
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(QUORVIN_PROBE), arguments);
    return probe.waitForStarted(30000) ? 0 : -1;
}

// A program that indexes a folder of photos is sent SIGTERM while it reads them, as logout or
// shutdown sends it: it ends as Quit ends it, with exit status 0 and no mark left, and no file
// fails; the files it had not read yet wait, and the next run makes every one of them ready.
TEST(ProgramEndTest, SigtermWhileReadingEndsAsQuitAndEveryFileWaits)
{
    SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER();
    QTemporaryDir dir;
    const QString support = dir.filePath(QStringLiteral("Quorvin"));
    const QString pictures = dir.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    constexpr int photos = 48;
    const QImage image = quarteredImage(2400, 1600);
    for (int i = 0; i < photos; ++i) {
        QImage variant = image;
        variant.setPixel(i, 0, qRgb(i, 255 - i, 7));
        QFile file(QDir(pictures).filePath(QStringLiteral("IMG_%1.JPG").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedJpeg(variant));
    }

    QProcess first;
    ASSERT_EQ(runProbe(first, {QStringLiteral("index"), support, pictures}), 0);
    const QString marks = support + QStringLiteral("/reading.marks");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heldMarks(marks).isEmpty() || first.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(first.state(), QProcess::Running) << "the run ended before a file was seen being read";
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(heldMarks(marks).isEmpty());
    const QStringList afterSigterm = filesByState(support);
    for (const QString& state : afterSigterm)
        EXPECT_FALSE(state.startsWith(QStringLiteral("3|"))) << "failed files: " << state.toStdString();
    EXPECT_NE(afterSigterm, QStringList{QStringLiteral("2|%1").arg(photos)}) << "every file was read before the signal";

    QProcess second;
    ASSERT_EQ(runProbe(second, {QStringLiteral("index"), support, pictures}), 0);
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(filesByState(support), QStringList{QStringLiteral("2|%1").arg(photos)});
}

} // namespace
