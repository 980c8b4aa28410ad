// FFmpeg reads a video through the descriptor handed over, and only the containers of videos:
// a file named like a video that is a playlist or a list of files to join reads as nothing.

#include "MediaFixtures.h"
#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A "video" that is an HLS playlist, a concatenation script or an FFmpeg metadata file naming a
// private video beside it: the reading fails as invalid data, and the private file is never opened
// (its access time would move).
TEST(VideoContainersTest, AVideoThatNamesOtherFilesOpensNone)
{
    QTemporaryDir dir;
    const QString privateVideo = dir.filePath(QStringLiteral("private.mp4"));
    ASSERT_TRUE(QFile::copy(mediaFixture(QStringLiteral("counter.mp4")), privateVideo));
    // Its access time set in the past, so that any read of it shows, whatever the mount's atime rule.
    const timespec past[2] = {{1000000000, 0}, {UTIME_OMIT, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(privateVideo).constData(), past, 0), 0);
    const QByteArray fileUrl = "file:" + QFile::encodeName(privateVideo);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"hls.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + fileUrl + "\n#EXT-X-ENDLIST\n"},
        {"relative.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nprivate.mp4\n#EXT-X-ENDLIST\n"},
        {"concat.mov", "ffconcat version 1.0\nfile '" + QFile::encodeName(privateVideo) + "'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        try {
            const MediaInfo info = isolatedVideoMetadata(RegularFile(path), path);
            EXPECT_EQ(info.duration, 0);
            EXPECT_EQ(info.width, 0);
        } catch (const FileError& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_THROW(isolatedPosterImage(RegularFile(path), path, 256), DatabaseError);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(privateVideo).constData(), &status), 0);
        EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
    }
}

} // namespace
