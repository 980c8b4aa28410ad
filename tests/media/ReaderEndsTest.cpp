// Readers that end for reasons that are not their file's fail no file: signals sent to the
// program's process group, a kill from outside while reading or idle, a slow start. Readers live
// apart from the program: a process group of their own, the pool's priority whatever the thread
// that asks, none of the program's descriptors, and they end with it.

#include "MediaFixtures.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ReaderFolders.h"
#include "Pellmar/media/ReaderPool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <future>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Kind = ReaderFailure::Kind;

QString readerProgram()
{
    return qEnvironmentVariable("QUORVIN_READER");
}

// Healthy photos and one whose reading spins until its processor time ends.
class Photos {
public:
    explicit Photos(int count)
    {
        qputenv("QUORVIN_READER_FAULTS", "hang=hang.jpg");
        const QByteArray jpeg = encodedJpeg(quarteredImage(64, 48));
        for (int i = 0; i < count; ++i)
            writeBytes(path(QStringLiteral("photo%1.jpg").arg(i)), jpeg);
        writeBytes(path(QStringLiteral("hang.jpg")), jpeg);
    }
    ~Photos() { qunsetenv("QUORVIN_READER_FAULTS"); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    ReadAnswer read(ReaderPool& pool, const QString& name, std::chrono::milliseconds deadline = 5s,
                    const std::function<bool()>& during = {}) const
    {
        const RegularFile file(path(name));
        return pool.read({.operation = ReadOperation::imageMetadata, .fileName = name, .seconds = 30},
                         file.descriptor(), deadline, during);
    }

private:
    QTemporaryDir dir_;
};

// The readers this process started, alive or not yet reaped.
std::vector<pid_t> readers()
{
    std::vector<pid_t> found;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            const pid_t pid = pid_t(child.trimmed().toInt());
            QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
            if (pid > 0 && name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "quorvin-reader")
                found.push_back(pid);
        }
    }
    return found;
}

// A program of its own (a child process) whose pool of one reader `read` used, waiting to be
// killed: its process id (negative when none could be made) and its reader's (0 when none started).
std::pair<pid_t, pid_t> programWithAReader(const std::function<void(ReaderPool&)>& read)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {-1, 0};
    const pid_t child = ::fork();
    if (child == 0) {
        ReaderPool pool(readerProgram(), 1);
        read(pool);
        const std::vector<pid_t> started = readers();
        const pid_t reader = started.empty() ? 0 : started.front();
        [[maybe_unused]] const ssize_t written = ::write(report[1], &reader, sizeof reader);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t reader = 0;
    if (child < 0 || ::read(report[0], &reader, sizeof reader) != ssize_t(sizeof reader))
        reader = 0;
    ::close(report[0]);
    return {child, reader};
}

// Whether process `pid` ends within `limit`: waits on its pidfd.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return errno == ESRCH;
    pollfd ended{.fd = handle, .events = POLLIN, .revents = 0};
    const bool done = ::poll(&ended, 1, int(limit.count())) == 1;
    ::close(handle);
    return done;
}

// Whether process `pid` is reaped (gone, not a zombie) within `limit`.
bool reapedWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (::kill(pid, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// A logout's SIGTERM, Ctrl+C's SIGINT and a closed terminal's SIGHUP go to the program's whole
// process group, again and again while 4 threads read 24 healthy photos: the program takes them
// (here: ignores them), the readers never see them, and every photo is read.
TEST(ReaderEnds, SignalsToTheProgramsProcessGroupFailNoPhoto)
{
    const Photos photos(24);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setpgid(0, 0);
            ::signal(signal, SIG_IGN);
            std::atomic<int> unread = 0;
            {
                ReaderPool pool(readerProgram(), 4);
                std::vector<std::thread> threads;
                for (int t = 0; t < 4; ++t) {
                    threads.emplace_back([&, t] {
                        for (int i = t; i < 24; i += 4) {
                            try {
                                photos.read(pool, QStringLiteral("photo%1.jpg").arg(i), 5s, [signal] {
                                    ::killpg(0, signal);
                                    return false;
                                });
                            } catch (const ReaderFailure&) {
                                ++unread;
                            }
                        }
                    });
                }
                for (std::thread& thread : threads)
                    thread.join();
            }
            ::_exit(unread);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "photos not read";
    }
}

// A reader killed from outside (the out-of-memory killer, a user) while it reads, or while it
// waits for work, fails no file; an idle one is reaped at once, and the next file is read.
TEST(ReaderEnds, AReaderKilledFromOutsideFailsNoFileAndIsReapedAtOnce)
{
    const Photos photos(1);
    ReaderPool pool(readerProgram(), 1);
    std::atomic<bool> killed = false;
    try {
        photos.read(pool, QStringLiteral("hang.jpg"), 60s, [&killed] {
            for (const pid_t reader : readers())
                killed = killed || ::kill(reader, SIGKILL) == 0;
            return false;
        });
        ADD_FAILURE() << "the reading succeeded";
    } catch (const ReaderFailure& failure) {
        EXPECT_TRUE(killed);
        EXPECT_EQ(failure.kind(), Kind::interrupted);
        EXPECT_FALSE(failure.isFileFault());
    }

    EXPECT_EQ(photos.read(pool, QStringLiteral("photo0.jpg")).info.width, 64);
    const std::vector<pid_t> idle = readers();
    ASSERT_EQ(idle.size(), 1u);
    ASSERT_EQ(::kill(idle.front(), SIGKILL), 0);
    EXPECT_TRUE(reapedWithin(idle.front(), 10s)) << "the dead idle reader stayed a zombie";
    EXPECT_EQ(photos.read(pool, QStringLiteral("photo0.jpg")).info.width, 64);
}

// The clock of a reading starts once its reader is ready: readers whose start takes longer than
// the whole deadline of a reading read every file.
// A reader started ahead of the readings is the one that reads the first file, and only one is
// started; the program's stop ends it with the others, and a stopped pool starts none ahead.
TEST(ReaderEnds, AReaderStartedAheadReadsTheFirstFileAndEndsWithTheStop)
{
    const Photos photos(1);
    ReaderPool pool(readerProgram(), 2);
    pool.startAhead();
    pool.startAhead();
    const std::vector<pid_t> ahead = readers();
    ASSERT_EQ(ahead.size(), 1u);
    EXPECT_EQ(photos.read(pool, QStringLiteral("photo0.jpg")).info.width, 64);
    EXPECT_EQ(readers(), ahead) << "the reading started a reader of its own";
    pool.stop();
    EXPECT_TRUE(readers().empty());
    pool.startAhead();
    EXPECT_TRUE(readers().empty()) << "a stopped pool started a reader ahead";
    pool.reopen();
    EXPECT_EQ(photos.read(pool, QStringLiteral("photo0.jpg")).info.width, 64);
}

TEST(ReaderEnds, ASlowStartFailsNoFile)
{
    const Photos photos(4);
    qputenv("QUORVIN_READER_FAULTS", "slowstart=1500");
    ReaderPool pool(readerProgram(), 2);
    std::vector<std::future<int>> widths;
    for (int i = 0; i < 4; ++i) {
        widths.push_back(std::async(std::launch::async, [&, i] {
            return int(photos.read(pool, QStringLiteral("photo%1.jpg").arg(i), 300ms).info.width);
        }));
    }
    for (std::future<int>& width : widths)
        EXPECT_EQ(width.get(), 64);
}

// Readers asked for by a thread of the lowest priority (SCHED_IDLE, nice 15) run at the priority of
// the thread that made the pool, in a process group of their own, without a descriptor the program
// left open across programs; they end when the program is killed outright.
TEST(ReaderEnds, ReadersLiveApartFromTheProgramAndEndWithIt)
{
    const Photos photos(1);
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);   // without close-on-exec, as a launching shell may leave one
    struct stat leakedPipe {};
    ASSERT_EQ(::fstat(leaked[0], &leakedPipe), 0);
    const auto [child, reader] = programWithAReader([&photos](ReaderPool& pool) {
        std::thread([&] {
            const sched_param none{};
            ::sched_setscheduler(0, SCHED_IDLE, &none);
            ::setpriority(PRIO_PROCESS, id_t(::gettid()), 15);
            photos.read(pool, QStringLiteral("photo0.jpg"));
        }).join();
    });
    ASSERT_GE(child, 0);
    ASSERT_GT(reader, 0);

    EXPECT_EQ(::getpgid(reader), reader);
    EXPECT_EQ(::sched_getscheduler(reader), SCHED_OTHER);
    errno = 0;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(reader)), ::getpriority(PRIO_PROCESS, 0));
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(reader);
    for (const QString& name : QDir(descriptors).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        struct stat open {};
        if (::stat(QFile::encodeName(descriptors + u'/' + name).constData(), &open) == 0)
            EXPECT_FALSE(open.st_dev == leakedPipe.st_dev && open.st_ino == leakedPipe.st_ino) << "descriptor " << name.toStdString();
    }

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(endsWithin(reader, 10s)) << "the reader outlived the program";
    ::close(leaked[0]);
    ::close(leaked[1]);
}

// A program killed outright leaves its readers' folders, a copy of a stranger's file in one, or
// only the lock when the reader saw the program end and emptied it. The next start removes them,
// what an earlier version left without a lock, and a folder left empty long ago (by a program
// that ended before it made the lock), before any reader starts; not the folder of a reader that
// lives, nor one just made, nor one whose lock a reader taken over replaced with a FIFO (opening
// it would wait for good).
TEST(ReaderEnds, AStartRemovesTheFoldersOfGoneReadersAndNoOther)
{
    const QTemporaryDir temporary;
    struct TemporaryFolder {
        const QByteArray before = qgetenv("TMPDIR");
        explicit TemporaryFolder(const QString& path) { qputenv("TMPDIR", QFile::encodeName(path)); }
        ~TemporaryFolder() { before.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", before); }
    } inTemporary(temporary.path());
    const QDir folders(temporary.path());
    const auto readerFolders = [&folders] {
        return folders.entryList({QStringLiteral("quorvin-reader-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const Photos photos(1);
    ReaderPool live(readerProgram(), 1);
    photos.read(live, QStringLiteral("photo0.jpg"));
    ASSERT_EQ(readerFolders().size(), 1);
    const QString liveFolder = readerFolders().front();

    const auto [child, reader] =
        programWithAReader([&photos](ReaderPool& pool) { photos.read(pool, QStringLiteral("photo0.jpg")); });
    ASSERT_GE(child, 0);
    ASSERT_GT(reader, 0);
    QStringList started = readerFolders();
    started.removeOne(liveFolder);
    ASSERT_EQ(started.size(), 1);
    const QString goneFolder = started.front();
    writeBytes(folders.filePath(goneFolder + QStringLiteral("/copy.psd")), "a stranger's picture");
    // Stopped, the reader cannot remove its folder as it sees the program end.
    ASSERT_EQ(::kill(reader, SIGSTOP), 0);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(endsWithin(reader, 10s));
    ASSERT_TRUE(folders.exists(goneFolder + QStringLiteral("/copy.psd")));
    ASSERT_TRUE(folders.mkdir(QStringLiteral("quorvin-reader-earlier")));
    writeBytes(folders.filePath(QStringLiteral("quorvin-reader-earlier/copy.tif")), "a stranger's picture");
    ASSERT_TRUE(folders.mkdir(QStringLiteral("quorvin-reader-fifo")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folders.filePath(QStringLiteral("quorvin-reader-fifo/lock"))).constData(), 0600), 0);
    std::optional<ReaderFolder> emptied = makeReaderFolder();
    ASSERT_TRUE(emptied);
    const QString emptiedFolder = QDir(emptied->path).dirName();
    writeBytes(emptied->path + QStringLiteral("/copy.psd"), "a stranger's picture");
    emptyReaderFolder(emptied->path);
    EXPECT_EQ(QDir(emptied->path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("lock")});
    emptied.reset();
    ASSERT_TRUE(folders.mkdir(QStringLiteral("quorvin-reader-abandoned")));
    const timespec longAgo{.tv_sec = ::time(nullptr) - 120, .tv_nsec = 0};
    const timespec times[2] = {longAgo, longAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folders.filePath(QStringLiteral("quorvin-reader-abandoned"))).constData(), times, 0), 0);
    ASSERT_TRUE(folders.mkdir(QStringLiteral("quorvin-reader-making")));

    ReaderPool next(readerProgram(), 1);
    EXPECT_EQ(photos.read(next, QStringLiteral("photo0.jpg")).info.width, 64);
    const QStringList left = readerFolders();
    EXPECT_FALSE(left.contains(goneFolder));
    EXPECT_FALSE(left.contains(QStringLiteral("quorvin-reader-earlier")));
    EXPECT_FALSE(left.contains(emptiedFolder));
    EXPECT_FALSE(left.contains(QStringLiteral("quorvin-reader-abandoned")));
    EXPECT_TRUE(left.contains(QStringLiteral("quorvin-reader-making")));
    EXPECT_TRUE(left.contains(QStringLiteral("quorvin-reader-fifo")));
    EXPECT_TRUE(left.contains(liveFolder));
    EXPECT_EQ(photos.read(live, QStringLiteral("photo0.jpg")).info.width, 64) << "the live reader lost its folder";
}
