// Strangers' files read in reader processes: a reader that crashes twice on a file, runs past its
// processor time or out of memory fails only the file it had, one killed fails nothing, and the
// next file is read; the program's stop ends the
// readings under way and waiting at once; a file is read from the descriptor it was opened as, whatever its name names now;
// an export written by a reader replaces its output only once complete.

#include "MediaFixtures.h"
#include "tests/media/VipsFixtures.h"
#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/index/Sanitizers.h"
#include "Pellmar/media/DecodeBudget.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/VipsImages.h"
#include "Pellmar/platform/Defaults.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QScopeGuard>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Kind = ReaderFailure::Kind;

// Healthy photos, some of them named in the readers' fault list. A reader reads the list when it
// starts, so the shared pool's readers are ended on both sides: those started before see no faults,
// and those started here would fail the next tests' photos.
class ReaderFolder {
public:
    ReaderFolder()
    {
        qputenv("QUORVIN_READER_FAULTS",
                "crash=crash.jpg,hang=hang.jpg,bloat=bloat.jpg,killed=killed.jpg,crashused=crashused.jpg,busy=busy.jpg");
        restartSharedReaders();
        ExifFields fields;
        fields.texts["Exif.Image.Make"] = "Kestrel";
        fields.texts["Exif.Image.Model"] = "K1";
        const QByteArray jpeg = jpegWithExif(quarteredImage(64, 48), fields);
        for (const char* name : {"healthy.jpg", "crash.jpg", "hang.jpg", "bloat.jpg", "killed.jpg", "crashused.jpg", "busy.jpg"})
            writeBytes(path(QString::fromLatin1(name)), jpeg);
    }
    ~ReaderFolder()
    {
        qunsetenv("QUORVIN_READER_FAULTS");
        restartSharedReaders();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    ReadAnswer read(ReaderPool& pool, const QString& name, std::chrono::milliseconds deadline = 5s,
                    const std::function<bool()>& isCancelled = {}) const
    {
        const RegularFile file(path(name));
        return pool.read({.operation = ReadOperation::imageMetadata, .fileName = name, .seconds = 1},
                         file.descriptor(), deadline, isCancelled);
    }

private:
    static void restartSharedReaders()
    {
        ReaderPool::shared().stop();
        ReaderPool::shared().reopen();
    }

    QTemporaryDir dir;
};

QString readerProgram()
{
    return qEnvironmentVariable("QUORVIN_READER");
}

// `image` as an uncompressed 24-bit TGA stored top down; nothing in its bytes says "TGA".
QByteArray tgaFile(const QImage& image)
{
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(image.width());
    tga[13] = char(image.width() >> 8);
    tga[14] = char(image.height());
    tga[15] = char(image.height() >> 8);
    tga[16] = 24;
    tga[17] = 0x20;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            tga.append(char(colour.blue())).append(char(colour.green())).append(char(colour.red()));
        }
    }
    return tga;
}

// `image` as an 8-bit RGB PSD without layers, its pixels uncompressed, one plane after another.
QByteArray psdFile(const QImage& image)
{
    QByteArray psd;
    QDataStream out(&psd, QIODevice::WriteOnly);
    out.writeRawData("8BPS", 4);
    out << quint16(1) << quint16(0) << quint32(0) << quint16(3) << quint32(image.height()) << quint32(image.width())
        << quint16(8) << quint16(3);
    out << quint32(0) << quint32(0) << quint32(0) << quint16(0);   // no colour table, resources or layers; raw pixels
    for (int channel = 0; channel < 3; ++channel) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                out << quint8(channel == 0 ? colour.red() : channel == 1 ? colour.green() : colour.blue());
            }
        }
    }
    return psd;
}

// A PNG-family chunk: its length, type and data, and the CRC-32 of type and data.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    out << quint32(data.size());
    out.writeRawData(type, 4);
    out.writeRawData(data.constData(), int(data.size()));
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : chunk.mid(4)) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    out << ~crc;
    return chunk;
}

// An MNG animation of `frames`, all of one size, each stored as the PNG Qt writes of it.
QByteArray mngFile(const QList<QImage>& frames)
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    // Frame size, ticks per second, layer, frame and play-time counts unknown, simplicity unset.
    out << quint32(frames.first().width()) << quint32(frames.first().height()) << quint32(1) << quint32(0)
        << quint32(0) << quint32(0) << quint32(0);
    QByteArray mng = QByteArray("\x8aMNG\r\n\x1a\n", 8) + pngChunk("MHDR", header);
    for (const QImage& frame : frames) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        frame.save(&png, "PNG");
        mng += png.data().mid(8);   // its chunks, IHDR to IEND, without the PNG signature
    }
    return mng + pngChunk("MEND", {});
}

} // namespace

TEST(ReaderPool, AFailingReaderFailsOnlyItsFileAndTheNextFileIsRead)
{
    const ReaderFolder folder;
    ReaderPool pool(readerProgram(), 1);   // one reader, so the next file needs its replacement
    const struct {
        const char* name;
        Kind kind;
        bool fileFault;
        const char* text;
    } cases[] = {
        {"crash.jpg", Kind::crashed, true, "could not be read: the reader crashed"},
        {"hang.jpg", Kind::tooLong, true, "could not be read: took too long"},
#ifndef QUORVIN_SANITIZER_HEAP   // whose reader has no limit on its address space
        {"bloat.jpg", Kind::tooMuchMemory, true, "could not be read: needed too much memory"},
#endif
        {"killed.jpg", Kind::interrupted, false, "reading interrupted"},
    };
    for (const auto& failing : cases) {
        SCOPED_TRACE(failing.name);
        try {
            folder.read(pool, QString::fromLatin1(failing.name), 1s);
            ADD_FAILURE() << "the reading succeeded";
        } catch (const ReaderFailure& failure) {
            EXPECT_EQ(failure.kind(), failing.kind);
            EXPECT_EQ(failure.isFileFault(), failing.fileFault);
            EXPECT_EQ(failure.text(), QString::fromLatin1(failing.text));
        }
        const ReadAnswer next = folder.read(pool, QStringLiteral("healthy.jpg"));
        EXPECT_EQ(next.error, QString());
        EXPECT_EQ(next.info.width, 64);
        EXPECT_EQ(next.info.height, 48);
        EXPECT_EQ(next.info.camera, QStringLiteral("Kestrel K1"));
    }
}

// A file that crashes a reader only after that reader read another file is read again, alone on a
// new reader, and is not failed: only a second crash in a row is the file's.
TEST(ReaderPool, AFileReadAgainOnAFreshReaderAfterACrashIsNotFailed)
{
    const ReaderFolder folder;
    ReaderPool pool(readerProgram(), 1);
    EXPECT_EQ(folder.read(pool, QStringLiteral("healthy.jpg")).info.width, 64);
    EXPECT_EQ(folder.read(pool, QStringLiteral("crashused.jpg")).info.width, 64);
}

// Files read together, several to a reader's request: each that ends its reader fails alone, as it
// would read by itself (a crash twice in a row, its processor time, an end from outside that is no
// fault of it), and the files after it are read on a new reader. A file that crashes only a reader
// that read another file before is read again alone, and not failed.
TEST(ReaderPool, FilesReadTogetherFailOneByOneAndTheOthersAreRead)
{
    const ReaderFolder folder;
    ReaderPool pool(readerProgram(), 1);
    const struct {
        const char* name;
        std::optional<Kind> failure;
    } cases[] = {
        {"healthy.jpg", std::nullopt}, {"crash.jpg", Kind::crashed},   {"healthy.jpg", std::nullopt},
        {"hang.jpg", Kind::tooLong},   {"healthy.jpg", std::nullopt},  {"killed.jpg", Kind::interrupted},
        {"crashused.jpg", std::nullopt}, {"healthy.jpg", std::nullopt},
    };
    std::vector<RegularFile> opened;
    std::vector<ReaderPool::FileToRead> files;
    for (const auto& c : cases)
        opened.emplace_back(folder.path(QString::fromLatin1(c.name)));
    for (size_t i = 0; i < opened.size(); ++i) {
        files.push_back({.request = {.operation = ReadOperation::imageMetadata,
                                     .fileName = QString::fromLatin1(cases[i].name),
                                     .seconds = 1},
                         .descriptor = opened[i].descriptor()});
    }
    const std::vector<ReaderPool::Reading> readings = pool.readEach(files);
    ASSERT_EQ(readings.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + cases[i].name);
        if (const auto* failure = std::get_if<ReaderFailure>(&readings[i])) {
            EXPECT_EQ(std::optional(failure->kind()), cases[i].failure);
        } else {
            EXPECT_EQ(cases[i].failure, std::nullopt);
            EXPECT_EQ(std::get<ReadAnswer>(readings[i]).info.width, 64);
            EXPECT_EQ(std::get<ReadAnswer>(readings[i]).info.camera, QStringLiteral("Kestrel K1"));
        }
    }
}

// Each file read together with others is given its own processor time, whatever the files before
// it in the request used: three that each use most of their second are all read.
TEST(ReaderPool, EachFileReadTogetherHasItsOwnProcessorTime)
{
    const ReaderFolder folder;
    ReaderPool pool(readerProgram(), 1);
    std::vector<RegularFile> opened;
    std::vector<ReaderPool::FileToRead> files;
    for (int i = 0; i < 3; ++i)
        opened.emplace_back(folder.path(QStringLiteral("busy.jpg")));
    for (const RegularFile& file : opened) {
        files.push_back({.request = {.operation = ReadOperation::imageMetadata, .fileName = QStringLiteral("busy.jpg"),
                                     .seconds = 1},
                         .descriptor = file.descriptor()});
    }
    const std::vector<ReaderPool::Reading> readings = pool.readEach(files);
    ASSERT_EQ(readings.size(), files.size());
    for (size_t i = 0; i < readings.size(); ++i) {
        ASSERT_TRUE(std::holds_alternative<ReadAnswer>(readings[i])) << i << ": " << std::get<ReaderFailure>(readings[i]).what();
        EXPECT_EQ(std::get<ReadAnswer>(readings[i]).info.width, 64) << i;
    }
}

// A stop ends files read together at once: the file under way and those after it fail as stopped.
TEST(ReaderPool, StopEndsFilesReadTogether)
{
    const ReaderFolder folder;
    ReaderPool pool(readerProgram(), 1);
    std::vector<RegularFile> opened;
    std::vector<ReaderPool::FileToRead> files;
    for (const char* name : {"healthy.jpg", "hang.jpg", "healthy.jpg"})
        opened.emplace_back(folder.path(QString::fromLatin1(name)));
    for (const char* name : {"healthy.jpg", "hang.jpg", "healthy.jpg"}) {
        files.push_back({.request = {.operation = ReadOperation::imageMetadata, .fileName = QString::fromLatin1(name),
                                     .seconds = 60},
                         .descriptor = opened[files.size()].descriptor()});
    }
    std::promise<void> reading;
    std::atomic<bool> noted = false;
    auto readings = std::async(std::launch::async, [&] {
        return pool.readEach(files, [&] {
            if (!noted.exchange(true))
                reading.set_value();
            return false;
        });
    });
    ASSERT_EQ(reading.get_future().wait_for(30s), std::future_status::ready);
    pool.stop();
    ASSERT_EQ(readings.wait_for(10s), std::future_status::ready) << "the readings outlived the stop";
    const std::vector<ReaderPool::Reading> ended = readings.get();
    // The first may have been answered before the stop; the hanging one and the one after it not.
    for (size_t i = 1; i < ended.size(); ++i) {
        ASSERT_TRUE(std::holds_alternative<ReaderFailure>(ended[i])) << i;
        EXPECT_EQ(std::get<ReaderFailure>(ended[i]).kind(), Kind::stopped) << i;
    }
}

// Files read together with a cap on the readers wait for a reader rather than start one past it,
// even where the pool would start more.
TEST(ReaderPool, FilesReadTogetherStartNoReaderPastTheirCap)
{
    const ReaderFolder folder;
    ReaderPool pool(readerProgram(), 2);
    const RegularFile hang(folder.path(QStringLiteral("hang.jpg")));
    const RegularFile healthy(folder.path(QStringLiteral("healthy.jpg")));
    const auto fileToRead = [](const RegularFile& file, const char* name) {
        return ReaderPool::FileToRead{.request = {.operation = ReadOperation::imageMetadata,
                                                  .fileName = QString::fromLatin1(name),
                                                  .seconds = 60},
                                      .descriptor = file.descriptor()};
    };
    std::promise<void> reading;
    std::atomic<bool> noted = false;
    auto hanging = std::async(std::launch::async, [&] {
        return pool.readEach({fileToRead(hang, "hang.jpg")}, [&] {
            if (!noted.exchange(true))
                reading.set_value();
            return false;
        }, 1);
    });
    ASSERT_EQ(reading.get_future().wait_for(30s), std::future_status::ready);
    auto waiting = std::async(std::launch::async, [&] { return pool.readEach({fileToRead(healthy, "healthy.jpg")}, {}, 1); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (pool.waitingReadings() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(pool.waitingReadings(), 1) << "a second reader started past the cap";
    // Without a cap, the pool's second reader reads the file at once.
    const RegularFile other(folder.path(QStringLiteral("healthy.jpg")));
    const std::vector<ReaderPool::Reading> uncapped = pool.readEach({fileToRead(other, "healthy.jpg")});
    ASSERT_TRUE(std::holds_alternative<ReadAnswer>(uncapped.front()));
    EXPECT_EQ(std::get<ReadAnswer>(uncapped.front()).info.width, 64);
    pool.stop();
    ASSERT_EQ(hanging.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
}

// The program's stop (Quit) ends what it finds at once: a reading under way on a reader that hangs,
// one that waits for that reader, and one begun after the stop; none of them starts a reader,
// however readily a healthy file would be read. Reopened, the pool reads again.
TEST(ReaderPool, StopEndsTheReadingsUnderWayAndWaitingAtOnceAndStartsNoReader)
{
    const ReaderFolder folder;
    ReaderPool pool(readerProgram(), 1);
    std::promise<void> reading;
    std::atomic<bool> noted = false;
    const auto noteReading = [&] {
        if (!noted.exchange(true))
            reading.set_value();
        return false;
    };
    const auto readingOf = [&](const QString& name, const std::function<bool()>& isCancelled) {
        return std::async(std::launch::async, [&folder, &pool, name, isCancelled]() -> std::optional<Kind> {
            try {
                folder.read(pool, name, 60s, isCancelled);
            } catch (const ReaderFailure& failure) {
                return failure.kind();
            }
            return std::nullopt;
        });
    };
    auto hanging = readingOf(QStringLiteral("hang.jpg"), noteReading);
    ASSERT_EQ(reading.get_future().wait_for(30s), std::future_status::ready);
    auto waiting = readingOf(QStringLiteral("healthy.jpg"), {});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (pool.waitingReadings() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(pool.waitingReadings(), 1);

    pool.stop();
    ASSERT_EQ(hanging.wait_for(10s), std::future_status::ready) << "the hanging reading outlived the stop";
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the waiting reading outlived the stop";
    EXPECT_EQ(hanging.get(), Kind::stopped);
    EXPECT_EQ(waiting.get(), Kind::stopped) << "the waiting reading started a reader";
    EXPECT_EQ(readingOf(QStringLiteral("healthy.jpg"), {}).get(), Kind::stopped);

    pool.reopen();
    EXPECT_EQ(folder.read(pool, QStringLiteral("healthy.jpg")).info.width, 64);
}

// A reader whose standard error nobody reads any more (the terminal the program was started from
// is gone) goes on reading: a decoder's warning written there does not end it.
TEST(ReaderPool, AReaderWhoseStandardErrorIsGoneStillReads)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("no-footer.tga"));
    // A TGA without its closing footer, about which Qt's reader writes a warning.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 3;
    tga[16] = 24;
    writeBytes(picture, tga + QByteArray(4 * 3 * 3, '\x7f'));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int standardError = ::dup(2);
    ::dup2(ends[1], 2);
    ::close(ends[0]);
    ::close(ends[1]);
    const auto restore = qScopeGuard([standardError] {
        ::dup2(standardError, 2);
        ::close(standardError);
    });
    const auto ignore = ::signal(SIGPIPE, SIG_IGN);   // this process writes there too meanwhile
    ReaderPool pool(readerProgram(), 1);
    const RegularFile file(picture);
    EXPECT_NO_THROW(pool.read({.operation = ReadOperation::imageMetadata, .fileName = QStringLiteral("no-footer.tga")},
                              file.descriptor(), 10s));
    ::signal(SIGPIPE, ignore);
}

TEST(ReaderPool, AReaderThatCannotStartIsNoFaultOfTheFile)
{
    const ReaderFolder folder;
    ReaderPool pool(QStringLiteral("/nonexistent/quorvin-reader"), 1);
    try {
        folder.read(pool, QStringLiteral("healthy.jpg"));
        ADD_FAILURE() << "the reading succeeded";
    } catch (const ReaderFailure& failure) {
        EXPECT_EQ(failure.kind(), Kind::unavailable);
        EXPECT_FALSE(failure.isFileFault());
    }
}

TEST(IsolatedReading, AFileSwappedForAFifoAfterItsOpenIsReadFromItsDescriptor)
{
    const ReaderFolder folder;
    const QString path = folder.path(QStringLiteral("healthy.jpg"));
    const RegularFile file(path);
    const QString fifo = folder.path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(path).constData()), 0);

    const MediaInfo info = isolatedImageMetadata(file, path);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.camera, QStringLiteral("Kestrel K1"));
    const PhotoReading photo = isolatedPhotoReading(file, path, 65536);
    EXPECT_EQ(photo.info.height, 48);
    EXPECT_FALSE(photo.smallPreview);
}

TEST(IsolatedReading, AReaderCrashFailsTheFileWithTheReadersText)
{
    const ReaderFolder folder;
    const QString path = folder.path(QStringLiteral("crash.jpg"));
    const RegularFile file(path);
    try {
        isolatedImageMetadata(file, path);
        ADD_FAILURE() << "the reading succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), path + QStringLiteral(": could not be read: the reader crashed"));
    }
    EXPECT_EQ(isolatedImageMetadata(RegularFile(folder.path(QStringLiteral("healthy.jpg"))),
                                    folder.path(QStringLiteral("healthy.jpg"))).width, 64);
}

// Pictures whose formats carry no metadata are indexed at the size their decoder gives them: a
// TGA's by Qt's reader, a PCX's and a DDS's by ImageMagick, which decodes their larger previews.
TEST(IsolatedReading, PicturesWithoutMetadataReadAtTheSizeTheirDecoderGives)
{
    QTemporaryDir dir;
    const QImage picture = quarteredImage(40, 30);
    const auto savedByMagick = [&picture](const char* format) {
        initMediaLibraries();
        vips_operation_block_set("VipsForeignSaveMagick", FALSE);
        VipsBlob* blob = toVImage(picture).magicksave_buffer(vips::VImage::option()->set("format", format));
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        const QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    };
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("small.tga"), tgaFile(picture)},
                                      std::pair{QStringLiteral("small.pcx"), savedByMagick("PCX")},
                                      std::pair{QStringLiteral("small.dds"), savedByMagick("DDS")}}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        writeBytes(path, bytes);
        const MediaInfo info = isolatedImageMetadata(RegularFile(path), path);
        EXPECT_EQ(QSize(int(info.width), int(info.height)), QSize(40, 30));
        const MediaInfo indexed = isolatedPhotoReading(RegularFile(path), path, headByteBudget(path)).info;
        EXPECT_EQ(QSize(int(indexed.width), int(indexed.height)), QSize(40, 30));
    }
}

// The picture formats that libvips has no loader of its own for are decoded in the reader, each
// only as the format its name says.
TEST(IsolatedReading, EachCommonPictureFormatIsDecodedAsItsNameSays)
{
    const QImage picture = quarteredImage(80, 60);
    const auto savedByQt = [&picture](const char* format) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(picture.save(&buffer, format)) << format;
        return buffer.data();
    };
    const QByteArray drawing("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"60\">"
                             "<rect width=\"40\" height=\"30\" fill=\"red\"/>"
                             "<rect x=\"40\" width=\"40\" height=\"30\" fill=\"lime\"/>"
                             "<rect y=\"30\" width=\"40\" height=\"30\" fill=\"blue\"/>"
                             "<rect x=\"40\" y=\"30\" width=\"40\" height=\"30\" fill=\"white\"/></svg>");
    struct Case {
        QString name;
        QByteArray bytes;
        QString failure;
    };
    const QString decoded = QStringLiteral("no error");
    QTemporaryDir dir;
    for (const Case& c : {
             Case{QStringLiteral("picture.bmp"), savedByQt("BMP"), decoded},
             Case{QStringLiteral("picture.ico"), savedByQt("ICO"), decoded},
             Case{QStringLiteral("picture.xpm"), savedByQt("XPM"), decoded},
             Case{QStringLiteral("picture.tga"), tgaFile(picture), decoded},
             Case{QStringLiteral("picture.psd"), psdFile(picture), decoded},
             Case{QStringLiteral("drawing.svg"), drawing, decoded},
             // The size a drawing declares is held to the budget before it is drawn.
             Case{QStringLiteral("huge.svg"),
                  QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"20000\"/>"),
                  QString::fromLatin1(tooLargeImageText)},
             // Named for another format, the content is not decoded by the loader it looks like.
             Case{QStringLiteral("drawing.jpg"), drawing, QStringLiteral("unreadable image")},
             Case{QStringLiteral("drawing.bmp"), drawing, QStringLiteral("unreadable image")},
             Case{QStringLiteral("bitmap.tga"), savedByQt("BMP"), QStringLiteral("its picture could not be decoded")},
         }) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir.filePath(c.name);
        writeBytes(path, c.bytes);
        QImage image;
        QString failure = decoded;
        try {
            image = isolatedPhotoImage(RegularFile(path), path, 40);
        } catch (const DatabaseError& error) {
            failure = error.description();
        }
        EXPECT_EQ(failure, c.failure);
        if (c.failure != decoded)
            continue;
        ASSERT_EQ(image.size(), QSize(40, 30));
        // Upright: red at the top left, white at the bottom right.
        const QColor topLeft = image.pixelColor(8, 6);
        const QColor bottomRight = image.pixelColor(32, 24);
        EXPECT_GT(topLeft.red(), 230);
        EXPECT_LT(topLeft.green() + topLeft.blue(), 40);
        EXPECT_GT(std::min({bottomRight.red(), bottomRight.green(), bottomRight.blue()}), 230);
    }
}

// FFmpeg reads no MNG: its poster is its first frame, decoded by a reader.
TEST(IsolatedReading, AnMngAnimationsPosterAndSizeAreItsFirstFrames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spinner.mng"));
    QImage second(80, 60, QImage::Format_RGB32);
    second.fill(Qt::blue);
    writeBytes(path, mngFile({quarteredImage(80, 60), second}));
    const QImage poster = isolatedPosterImage(RegularFile(path), path, 40);
    ASSERT_EQ(poster.size(), QSize(40, 30));
    // Its size is its first frame's.
    const MediaInfo info = isolatedVideoMetadata(RegularFile(path), path);
    EXPECT_EQ(info.width, 80);
    EXPECT_EQ(info.height, 60);
    const QColor topLeft = poster.pixelColor(8, 6);
    EXPECT_GT(topLeft.red(), 230);
    EXPECT_LT(topLeft.green() + topLeft.blue(), 40);
}

TEST(IsolatedReading, AVideoProxyExportedByAReaderReplacesItsOutputWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString source = mediaFixture(QStringLiteral("counter.mp4"));
    const QString output = dir.filePath(QStringLiteral("proxy.mp4"));
    writeBytes(output, "older proxy");

    try {
        isolatedVideoProxy(RegularFile(source), source, output, [] { return true; }, Defaults::standard());
        ADD_FAILURE() << "the stopped export succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("export status 5"));
    }
    EXPECT_EQ(readBytes(output), QByteArray("older proxy"));

    isolatedVideoProxy(RegularFile(source), source, output, {}, Defaults::standard());
    EXPECT_TRUE(readBytes(output).mid(4, 4) == "ftyp") << "no MPEG-4 file";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("proxy.mp4")});
}
