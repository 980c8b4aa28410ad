// The program's own folders may hold entries it did not make (a link planted among the proxies):
// writing a proxy replaces whatever stands at its name and never writes through it.

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/FolderDescriptors.h"
#include "Pellmar/media/Thumbnails.h"
#include "tests/media/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>

namespace {

TEST(SupportFolderWrites, AProxyReplacesWhatStandsAtItsNameAndNeverWritesThroughIt)
{
    QTemporaryDir dir;
    const QString proxies = dir.filePath(QStringLiteral("Proxies"));
    ASSERT_TRUE(QDir().mkpath(proxies));
    const QString outside = dir.filePath(QStringLiteral(".bashrc"));
    const QString notYetThere = dir.filePath(QStringLiteral(".profile"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);

    const struct {
        const char* planted;
        QString linkTarget;   // empty: nothing stands at the name
    } plantings[] = {
        {"nothing", QString()},
        {"a link to a file outside", outside},
        {"a link to a file not made yet", notYetThere},
        {"a link to a folder outside", dir.path()},
    };
    const struct {
        const char* writer;
        std::function<void(const QString&)> write;
    } writers[] = {
        {"encoded picture", [&](const QString& output) { writeImageFile(image, output, ImageFileType::jpeg, 0.8); }},
        {"bytes", [](const QString& output) { writeProxyFile(output, "PNG of a page"); }},
        {"bytes of many flushed together",
         [](const QString& output) {
             const QFileInfo file(output);
             const FileDescriptor folder(::open(QFile::encodeName(file.path()).constData(), O_RDONLY | O_DIRECTORY));
             writeProxyFileAt(folder.get(), file.fileName(), "small preview", FileSync::withFileSystem);
         }},
    };
    for (const auto& writer : writers) {
        for (const auto& planting : plantings) {
            SCOPED_TRACE(std::string(writer.writer) + ", " + planting.planted);
            writeBytes(outside, "export PATH=/usr/bin");
            const QString output = QDir(proxies).filePath(QStringLiteral("5F2C.jpg"));
            QFile::remove(output);
            if (!planting.linkTarget.isEmpty())
                ASSERT_TRUE(QFile::link(planting.linkTarget, output));

            writer.write(output);

            EXPECT_EQ(readBytes(outside), "export PATH=/usr/bin");
            EXPECT_FALSE(QFileInfo::exists(notYetThere));
            EXPECT_FALSE(QFileInfo(output).isSymLink());
            EXPECT_TRUE(QFileInfo(output).isFile());
            EXPECT_GT(QFileInfo(output).size(), 0);
            EXPECT_EQ(QDir(proxies).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"5F2C.jpg"});
        }
    }
}

// Emptying the proxies' folder removes a link that stands in its place, and nothing it points at.
TEST(SupportFolderWrites, EmptyingAFolderNeverFollowsALink)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/2024")));
    writeBytes(outside + QStringLiteral("/2024/beach.jpg"), "jpeg");
    const QString proxies = dir.filePath(QStringLiteral("support/Proxies"));
    ASSERT_TRUE(QDir().mkpath(proxies));
    writeBytes(proxies + QStringLiteral("/A1.preview.heic"), "heic");
    ASSERT_TRUE(QFile::link(outside, proxies + QStringLiteral("/planted")));

    const struct {
        const char* proxiesFolder;
        std::function<void()> make;
    } cases[] = {
        {"a folder with a link in it", [] {}},
        {"a link to a folder outside",
         [&] {
             ASSERT_TRUE(QDir(proxies).removeRecursively());
             ASSERT_TRUE(QFile::link(outside, proxies));
         }},
        {"missing with its parent", [&] { ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("support"))).removeRecursively()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxiesFolder);
        c.make();
        EXPECT_TRUE(remakeEmptyFolder(proxies));
        EXPECT_EQ(readBytes(outside + QStringLiteral("/2024/beach.jpg")), "jpeg");
        EXPECT_FALSE(QFileInfo(proxies).isSymLink());
        EXPECT_TRUE(QFileInfo(proxies).isDir());
        EXPECT_TRUE(QDir(proxies).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
}

// A proxy being written has no name in the folder until it is complete and in place, so a process
// killed while it writes (as a kill -9 does) leaves nothing there.
TEST(SupportFolderWrites, AProxyBeingWrittenLeavesNoFileUntilItIsInPlace)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("5F2C.tile.jpg"));
    const auto entries = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); };
    {
        ReplacingFile abandoned(output);
        EXPECT_EQ(entries(), QStringList{});
    }
    EXPECT_EQ(entries(), QStringList{});

    ReplacingFile written(output);
    EXPECT_EQ(entries(), QStringList{});
    written.commit("tile");
    EXPECT_EQ(entries(), QStringList{"5F2C.tile.jpg"});
    EXPECT_EQ(readBytes(output), "tile");

    // A newer one takes the place of the file there.
    ReplacingFile newer(output);
    newer.commit("newer tile");
    EXPECT_EQ(entries(), QStringList{"5F2C.tile.jpg"});
    EXPECT_EQ(readBytes(output), "newer tile");
}

// A small preview written among many, to be flushed with them, is created under its name when it is
// new, and takes the place of an earlier one whole.
TEST(SupportFolderWrites, ASmallPreviewWrittenAgainReplacesTheEarlierOne)
{
    QTemporaryDir dir;
    const FileDescriptor folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY));
    const QString output = dir.filePath(QStringLiteral("5F2C.preview.jpg"));

    writeProxyFileAt(folder.get(), QStringLiteral("5F2C.preview.jpg"), "a longer first preview", FileSync::withFileSystem);
    EXPECT_EQ(readBytes(output), "a longer first preview");
    writeProxyFileAt(folder.get(), QStringLiteral("5F2C.preview.jpg"), "second", FileSync::withFileSystem);
    EXPECT_EQ(readBytes(output), "second");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"5F2C.preview.jpg"});
}

} // namespace
