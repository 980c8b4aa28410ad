#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The test main of suites that start the whole Library on a home folder of their own: the program
// reads the home folder once per process, so each process gets a new, empty one before anything
// reads it. It is reached through a symbolic link, as on systems where /home is one, so that every
// test sees the home folder by the path the user has and not by its resolved one. The settings,
// data and photo library folders follow the home folder.
int main(int argc, char** argv)
{
    // Strangers' files are read by the reader built beside the program, not beside the tests.
    if (qEnvironmentVariableIsEmpty("QUORVIN_READER"))
        qputenv("QUORVIN_READER", QUORVIN_READER_PROGRAM);
    QTemporaryDir folder;
    const QString home = folder.filePath(QStringLiteral("home"));
    if (!folder.isValid() || !QDir().mkdir(folder.filePath(QStringLiteral("real-home")))
        || !QFile::link(QStringLiteral("real-home"), home))
        return 1;
    qputenv("HOME", QFile::encodeName(home));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUORVIN_PHOTOS_LIBRARY"})
        qunsetenv(variable);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
