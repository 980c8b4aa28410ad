#include "Pellmar/media/FailureTexts.h"

#include "MediaFixtures.h"
#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/Posters.h"
#include "Pellmar/platform/Defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FailureTexts, SayWhatIsWrongWithTheFileInPlainWords)
{
    const QString damaged = QStringLiteral("damaged, or not the kind of file its name says");
    const QString disk = QStringLiteral("the disk could not read it (Input/output error)");
    const struct {
        QString stored;
        QString relativePath;
        QString shown;
    } cases[] = {
        // FFmpeg's words and an export's statuses, as readings gave them.
        {QStringLiteral("Invalid data found when processing input"), {}, damaged},
        {QStringLiteral("End of file"), {}, QStringLiteral("cut short: the file ends before its data does")},
        {QStringLiteral("Decoder not found"), {}, QStringLiteral("its picture or sound is in a format Quorvin cannot decode")},
        {QStringLiteral("no export session"), {}, QStringLiteral("not a video or audio file Quorvin can read")},
        {QStringLiteral("no video frame"), {}, QStringLiteral("none of its pictures could be decoded")},
        {QStringLiteral("no decodable image"), {}, QStringLiteral("its picture could not be decoded")},
        {QStringLiteral("export status 4"), {}, QStringLiteral("its video could not be converted for playing")},
        // A failed file's stored error loses its path, also one with ": " in it.
        {QStringLiteral("/home/u/Pictures/trip/a.webm: Invalid data found when processing input"),
         QStringLiteral("trip/a.webm"), damaged},
        {QStringLiteral("/home/u/Pictures/a: b/c.jpg: could not be read: the reader crashed"), QStringLiteral("a: b/c.jpg"),
         QStringLiteral("could not be read: the reader crashed")},
        // The disk's own failure says so.
        {QStringLiteral("/home/u/Pictures/a.mp4: Input/output error"), QStringLiteral("a.mp4"), disk},
        // Plain reasons stay as they are: the photo decoders', the system's, and the texts above.
        {QStringLiteral("unreadable image"), {}, QStringLiteral("unreadable image")},
        {QStringLiteral("/home/u/Pictures/a.jpg: Permission denied"), QStringLiteral("a.jpg"),
         QStringLiteral("Permission denied")},
        {damaged, {}, damaged},
        {disk, {}, disk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(failureText(c.stored, c.relativePath), c.shown);
    }
}

// An FLV video whose video tags name a codec that no decoder reads (1, a JPEG codec never used).
QByteArray flvOfUnknownCodec(QByteArray flv)
{
    // The header, then tags: type, 24-bit data size, 7 bytes of time and stream, the data (a video
    // tag's first byte holds its codec in the low four bits), and the 32-bit size of the tag.
    for (qsizetype tag = 9 + 4; tag + 12 <= flv.size();) {
        const qsizetype size = (quint8(flv[tag + 1]) << 16) | (quint8(flv[tag + 2]) << 8) | quint8(flv[tag + 3]);
        if (flv[tag] == 9)
            flv[tag + 11] = char((flv[tag + 11] & 0xf0) | 1);
        tag += 11 + size + 4;
    }
    return flv;
}

// What a reading of the file by a reader failed with, as the file's failure is stored.
QString readerFailure(const QString& path, bool proxy)
{
    QTemporaryDir dir;
    try {
        if (proxy)
            isolatedVideoProxy(RegularFile(path), path, dir.filePath(QStringLiteral("proxy.mp4")), {},
                               Defaults(dir.filePath(QStringLiteral("settings.conf"))));
        else
            isolatedPosterImage(RegularFile(path), path, 64);
    } catch (const DatabaseError& error) {
        return error.description();
    }
    return QStringLiteral("no failure");
}

// A demuxer says "Input/output error" of a cut file too, and an export that could not decode a
// picture said only its status: the readers say what is wrong with the file.
TEST(FailureTexts, ReadingsSayWhatIsWrongWithTheFile)
{
    QTemporaryDir dir;
    const QStringList picture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=64x36:rate=10:duration=1")};
    const QString cut = dir.filePath(QStringLiteral("cut.webm"));
    writeBytes(cut, madeWithFfmpeg(QStringLiteral("clip.webm"), picture + QStringList{QStringLiteral("-c:v"),
                                                                                      QStringLiteral("libvpx")})
                        .left(300));
    const QString flv = dir.filePath(QStringLiteral("named wrongly.mp4"));
    writeBytes(flv, flvOfUnknownCodec(madeWithFfmpeg(QStringLiteral("clip.flv"), picture)));
    const QString damaged = QStringLiteral("damaged, or not the kind of file its name says");
    const QString undecodable = QStringLiteral("its picture or sound is in a format Quorvin cannot decode");
    for (const bool proxy : {false, true}) {
        SCOPED_TRACE(proxy ? "proxy" : "poster");
        EXPECT_EQ(readerFailure(cut, proxy), proxy ? failureText(QStringLiteral("no export session")) : damaged);
        EXPECT_EQ(readerFailure(flv, proxy), undecodable);
    }
}

// Only a failed read of the file itself is the disk's: this process's memory at address 0 is never
// mapped, and reading it fails as a failing disk's read does.
TEST(FailureTexts, AFailedReadOfTheFileIsTheDisks)
{
    try {
        posterImage(QStringLiteral("/proc/self/mem"), 64);
        ADD_FAILURE() << "expected a failure";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(failureText(error.description()), QStringLiteral("the disk could not read it (Input/output error)"));
    }
}

} // namespace
