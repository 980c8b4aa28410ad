// A second start of the program with folders to add, while the first runs: the first adds them,
// or the second says that they were not added and fails.

#include "Pellmar/index/Index.h"
#include "Pellmar/platform/FolderLock.h"
#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SecondStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(trip));
        for (const char* name : {"beach.png", "dunes.png", "harbour.png"})
            ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(trip + u'/' + QLatin1String(name)));
    }

    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            if (!first.waitForFinished(60000))
                first.kill();
        }
    }

    // The program on the temporary home, without a display; from the temporary folder, so that a
    // relative path names a folder there.
    void start(QProcess& program, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(QUORVIN_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted());
    }

    // The exit code of a later start, and what it said on standard error.
    std::pair<int, QString> endOf(QProcess& later)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 120000));
        return {later.exitCode(), QString::fromUtf8(later.readAllStandardError())};
    }

    // The files the index holds of the source at `root`; nothing while it holds no such source.
    QStringList indexedFiles(const QString& root) const
    {
        try {
            Index index(support + QStringLiteral("/index.sqlite"), Index::Access::readOnly);
            for (const Source& source : index.sources()) {
                if (source.rootPath == root)
                    return index.filePaths(source.id, QString());
            }
        } catch (const std::exception&) {
        }
        return {};
    }

    QTemporaryDir dir;
    QString home = dir.filePath(QStringLiteral("home"));
    QString support = home + QStringLiteral("/.local/share/Quorvin");
    QString trip = dir.filePath(QStringLiteral("trip"));
    QProcess first;
};

TEST_F(SecondStartTest, TheFirstProgramAddsTheFolderOfASecondStart)
{
    SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER();
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(support + QStringLiteral("/quorvin.socket")); }, 60000));

    QProcess later;
    start(later, {QStringLiteral("--add"), QStringLiteral("trip")});
    const auto [code, said] = endOf(later);
    EXPECT_EQ(code, 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("it adds ") + trip)) << said.toStdString();

    QStringList files;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (files = indexedFiles(trip)).size() == 3; }, 120000));
    files.sort();
    EXPECT_EQ(files, QStringList({"beach.png", "dunes.png", "harbour.png"}));
    EXPECT_EQ(first.state(), QProcess::Running) << "the first goes on";
}

// A program that holds the folder and listens but takes no request (an older Quorvin) adds
// nothing: the second start says so and fails.
TEST_F(SecondStartTest, ASecondStartThatCannotHandItsFolderOverSaysItWasNotAdded)
{
    SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER();
    ASSERT_TRUE(QDir().mkpath(support));
    const FolderLock held(support);
    ASSERT_TRUE(held.held());
    QLocalServer server;
    ASSERT_TRUE(server.listen(support + QStringLiteral("/quorvin.socket")));
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket* later = server.nextPendingConnection()) {
            later->disconnectFromServer();
            later->deleteLater();
        }
    });

    QProcess later;
    start(later, {QStringLiteral("--add"), trip});
    const auto [code, said] = endOf(later);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(said.contains(trip + QStringLiteral(" was not added"))) << said.toStdString();
    EXPECT_TRUE(indexedFiles(trip).isEmpty());
}

} // namespace
