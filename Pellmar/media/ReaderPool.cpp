#include "Pellmar/media/ReaderPool.h"

#include "Pellmar/media/ReaderPoolProcess.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ProgramModules.h"
#include "Pellmar/media/ReaderFolders.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Kind = ReaderFailure::Kind;

// The program's environment, with glibc's allocator asked to back the reader's large blocks with
// huge pages where the system allows it: a decode's buffers, tens of megabytes mapped afresh for
// each picture, then fault in 2 MB at a time instead of 4 KB, which takes some 5 to 8 % off a
// 24-megapixel photo's preview. A choice already made in GLIBC_TUNABLES stays.
std::vector<QByteArray> readerEnvironment()
{
    constexpr char tunables[] = "GLIBC_TUNABLES=";
    constexpr char hugePages[] = "glibc.malloc.hugetlb=1";
    std::vector<QByteArray> variables;
    bool tuned = false;
    for (char** variable = environ; *variable; ++variable) {
        QByteArray entry(*variable);
        if (entry.startsWith(tunables)) {
            tuned = true;
            if (!entry.contains("glibc.malloc.hugetlb="))
                entry += (entry.size() > qsizetype(sizeof tunables - 1) ? ":" : "") + QByteArray(hugePages);
        }
        variables.push_back(std::move(entry));
    }
    if (!tuned)
        variables.push_back(QByteArray(tunables) + hugePages);
    return variables;
}

QString failureText(Kind kind)
{
    switch (kind) {
    case Kind::crashed: return QStringLiteral("could not be read: the reader crashed");
    case Kind::tooLong: return QStringLiteral("could not be read: took too long");
    case Kind::tooMuchMemory: return QStringLiteral("could not be read: needed too much memory");
    case Kind::stopped: return QStringLiteral("reading stopped");
    case Kind::cancelled: return QStringLiteral("reading cancelled");
    case Kind::unavailable: return QStringLiteral("no reader could be started");
    case Kind::interrupted: return QStringLiteral("reading interrupted");
    }
    return {};
}

// The signals a process gets from its own faults (a bad access, a failed check that aborts, a
// forbidden system call): any other ending signal came from outside.
bool isCrashSignal(int signal)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP: return true;
    default: return false;
    }
}

} // namespace

ReaderFailure::ReaderFailure(Kind kind) : std::runtime_error(failureText(kind).toStdString()), kind_(kind) {}

QString ReaderFailure::text() const
{
    return failureText(kind_);
}

ReaderPool::ReaderPool(QString program, int size)
    : program_(std::move(program))
    , size_(std::max(1, size))
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , keeper_([this] { keep(); })
{
}

ReaderPool::~ReaderPool()
{
    stop();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wakeKeeper();
    keeper_.join();
    if (wake_ >= 0)
        ::close(wake_);
}

ReaderPool& ReaderPool::shared()
{
    // A reader decodes on a processor of its own: more readers than processors only take turns
    // at them, and each one's start (some 200 libraries to load and bind) is paid again.
    static ReaderPool pool(readerProgramPath(), std::clamp(QThread::idealThreadCount(), 2, 10));
    return pool;
}

void ReaderPool::wakeKeeper()
{
    const eventfd_t one = 1;
    if (wake_ >= 0)
        ::eventfd_write(wake_, one);
}

void ReaderPool::keep()
{
    // What readers killed with an earlier run of the program left behind goes first.
    removeGoneReaderFolders();
    std::unique_lock lock(mutex_);
    while (!closing_) {
        while (!starts_.empty()) {
            std::promise<std::shared_ptr<Reader>> asked = std::move(starts_.front());
            starts_.pop_front();
            if (stopped_) {
                asked.set_exception(std::make_exception_ptr(ReaderFailure(Kind::stopped)));
                continue;
            }
            lock.unlock();
            try {
                asked.set_value(start());
            } catch (...) {
                asked.set_exception(std::current_exception());
            }
            lock.lock();
        }
        if (closing_)
            break;
        // Every reader's socket is watched for its hang-up alone, whether the reader is idle or
        // reading (an answer does not wake the keeper), so that a reading handed out or given back
        // wakes no thread here: the keeper is woken only for a new reader. One seen dead while
        // reading is the reading's to bury; it is left out from then on, and reaped here should it
        // be given back idle.
        std::vector<std::shared_ptr<Reader>> readers;
        std::vector<pollfd> watched{{.fd = wake_, .events = POLLIN, .revents = 0}};
        for (const auto* group : {&idle_, &busy_}) {
            for (const std::shared_ptr<Reader>& reader : *group) {
                if (reader->hungUp)
                    continue;
                readers.push_back(reader);
                watched.push_back({.fd = reader->socket.get(), .events = POLLRDHUP, .revents = 0});
            }
        }
        lock.unlock();
        // Without its eventfd the keeper looks every few milliseconds.
        while (::poll(watched.data(), nfds_t(watched.size()), wake_ >= 0 ? -1 : 20) < 0 && errno == EINTR) {
        }
        eventfd_t woken = 0;
        if (wake_ >= 0)
            ::eventfd_read(wake_, &woken);
        lock.lock();
        for (size_t i = 0; i < readers.size(); ++i) {
            if (watched[i + 1].revents & (POLLRDHUP | POLLHUP | POLLERR))
                readers[i]->hungUp = true;
        }
        std::vector<std::shared_ptr<Reader>> dead;
        std::erase_if(idle_, [&dead](const std::shared_ptr<Reader>& reader) {
            if (!reader->hungUp)
                return false;
            dead.push_back(reader);
            return true;
        });
        if (dead.empty())
            continue;
        running_ -= int(dead.size());
        freed_.notify_all();
        lock.unlock();
        for (const std::shared_ptr<Reader>& reader : dead)
            reader->end();
        lock.lock();
    }
    for (std::promise<std::shared_ptr<Reader>>& asked : starts_)
        asked.set_exception(std::make_exception_ptr(ReaderFailure(Kind::unavailable)));
    starts_.clear();
}

std::shared_ptr<ReaderPool::Reader> ReaderPool::startByKeeper()
{
    std::future<std::shared_ptr<Reader>> started;
    {
        const std::lock_guard lock(mutex_);
        if (closing_)
            throw ReaderFailure(Kind::unavailable);
        starts_.emplace_back();
        started = starts_.back().get_future();
    }
    wakeKeeper();
    return started.get();
}

std::shared_ptr<ReaderPool::Reader> ReaderPool::start()
{
    auto reader = std::make_shared<Reader>();
    std::optional<ReaderFolder> folder = makeReaderFolder();
    if (!folder) {
        qCWarning(logIndex, "no folder for a reader: %s", std::strerror(errno));
        throw ReaderFailure(Kind::unavailable);
    }
    reader->folder = folder->path;
    reader->lock = std::move(folder->lock);
    reader->progress = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    int ends[2];
    if (!reader->progress.isOpen() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        QDir(reader->folder).removeRecursively();
        throw ReaderFailure(Kind::unavailable);
    }
    reader->socket = FileDescriptor(ends[0]);
    // The reader's end becomes its descriptor 3; dup2 onto itself would keep close-on-exec set.
    FileDescriptor childEnd(ends[1] == 3 ? ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4) : ends[1]);
    if (ends[1] == 3)
        ::close(3);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd.get(), 3);
    // Its folder's lock becomes its descriptor 4, held open as long as it lives; from a copy above
    // both numbers, which no dup2 before overwrites and which is not 4 itself.
    const FileDescriptor lock(::fcntl(reader->lock.get(), F_DUPFD_CLOEXEC, 5));
    posix_spawn_file_actions_adddup2(&actions, lock.get(), 4);
    // The eventfd on which it counts the files it begins becomes its descriptor 5, from a copy above
    // every number dup2 writes.
    const FileDescriptor progress(::fcntl(reader->progress.get(), F_DUPFD_CLOEXEC, 6));
    posix_spawn_file_actions_adddup2(&actions, progress.get(), 5);
    // Nothing else this process has open reaches the reader, not even a descriptor that a library
    // or whoever started the program left without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 6);
    // The reader starts with no signal ignored and none blocked but those of a logout, Ctrl+C and a
    // closed terminal, whatever this thread's mask is, so that its processor-time limit ends it; in
    // a process group of its own, so that what is sent to the program's group is the program's to
    // act on. Those three stay blocked until the reader ignores them: one sent to the program's
    // group before the new process left it waits, and is dropped then.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t quits, all;
    sigemptyset(&quits);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&quits, signal);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &quits);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const QByteArray program = QFile::encodeName(program_);
    // It checks that this process is still its parent once it has asked to end with it.
    QByteArray parent = QByteArray::number(::getpid());
    QByteArray folderName = QFile::encodeName(reader->folder);
    char* arguments[] = {const_cast<char*>(program.constData()), folderName.data(), parent.data(), nullptr};
    std::vector<QByteArray> environment = readerEnvironment();
    std::vector<char*> variables;
    for (QByteArray& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    const int error = ::posix_spawn(&reader->pid, program.constData(), &actions, &attributes, arguments, variables.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        qCWarning(logIndex, "cannot start %s: %s", qUtf8Printable(program_), std::strerror(error));
        QDir(reader->folder).removeRecursively();
        throw ReaderFailure(Kind::unavailable);
    }
    return reader;
}

std::shared_ptr<ReaderPool::Reader> ReaderPool::acquire(bool alone, int readersAtMost)
{
    std::unique_lock lock(mutex_);
    std::shared_ptr<Reader> retired;
    if (alone) {
        ++aloneAsked_;
        ++waiting_;
        freed_.wait(lock, [this] { return stopped_ || (readings_ == 0 && !alone_); });
        --waiting_;
        --aloneAsked_;
        if (stopped_) {
            freed_.notify_all();
            throw ReaderFailure(Kind::stopped);
        }
        alone_ = true;
        // Every reader is idle now: one makes room for the new one.
        if (running_ >= size_ && !idle_.empty()) {
            retired = std::move(idle_.back());
            idle_.pop_back();
            --running_;
        }
    } else {
        ++waiting_;
        freed_.wait(lock, [this, readersAtMost] {
            return stopped_
                || (!alone_ && aloneAsked_ == 0 && (!idle_.empty() || running_ < std::min(size_, readersAtMost)));
        });
        --waiting_;
        if (stopped_)
            throw ReaderFailure(Kind::stopped);
        if (!idle_.empty()) {
            std::shared_ptr<Reader> reader = std::move(idle_.back());
            idle_.pop_back();
            busy_.push_back(reader);
            ++readings_;
            return reader;
        }
    }
    ++running_;
    ++readings_;
    lock.unlock();
    if (retired)
        retired->end();
    std::shared_ptr<Reader> reader;
    try {
        reader = startByKeeper();
    } catch (...) {
        lock.lock();
        --running_;
        --readings_;
        alone_ = alone_ && !alone;
        freed_.notify_all();
        throw;
    }
    reader->alone = alone;
    lock.lock();
    busy_.push_back(reader);
    // The keeper watches the new reader from now on.
    wakeKeeper();
    // Started as the pool stopped: it goes at once, as the readers stop() found did.
    if (stopped_) {
        reader->stopped = true;
        reader->kill();
    }
    return reader;
}

void ReaderPool::startAhead()
{
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || running_ > 0)
            return;
        ++running_;
    }
    std::shared_ptr<Reader> reader;
    try {
        reader = startByKeeper();
    } catch (const ReaderFailure&) {
        const std::lock_guard lock(mutex_);
        --running_;
        freed_.notify_all();
        return;
    }
    std::unique_lock lock(mutex_);
    // Started as the pool stopped: it goes at once, as the idle readers stop() found did.
    if (stopped_) {
        --running_;
        freed_.notify_all();
        lock.unlock();
        reader->end();
        return;
    }
    idle_.push_back(std::move(reader));
    // The keeper watches the new reader from now on.
    wakeKeeper();
    freed_.notify_one();
}

void ReaderPool::release(std::shared_ptr<Reader> reader)
{
    {
        const std::lock_guard lock(mutex_);
        if (!reader->stopped) {
            std::erase(busy_, reader);
            --readings_;
            const bool wasAlone = std::exchange(reader->alone, false);
            alone_ = alone_ && !wasAlone;
            // Seen dead while it read: the keeper reaps it now that it is idle.
            if (reader->hungUp)
                wakeKeeper();
            idle_.push_back(std::move(reader));
            // One more idle reader is for one waiting reading: waking them all would have all but
            // one go back to sleep, for every file. Readings that wait to run alone, or behind
            // one that ran alone, wait for more than a reader: they all hear of it.
            if (wasAlone || aloneAsked_ > 0)
                freed_.notify_all();
            else
                freed_.notify_one();
            return;
        }
    }
    bury(reader);   // stop() killed it as it answered
}

ReaderFailure::Kind ReaderPool::bury(const std::shared_ptr<Reader>& reader)
{
    bool stopped = false;
    {
        const std::lock_guard lock(mutex_);
        reader->dying = true;
        stopped = reader->stopped;
        std::erase(busy_, reader);
        --running_;
        --readings_;
        alone_ = alone_ && !reader->alone;
        freed_.notify_all();
    }
    const int status = reader->end();
    if (stopped)
        return Kind::stopped;
    if (WIFEXITED(status) && WEXITSTATUS(status) == readerOutOfMemoryStatus)
        return Kind::tooMuchMemory;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return Kind::tooLong;
    if (WIFSIGNALED(status) && isCrashSignal(WTERMSIG(status)))
        return Kind::crashed;
    return Kind::interrupted;
}

void ReaderPool::stop()
{
    std::vector<std::shared_ptr<Reader>> idle;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        for (const std::shared_ptr<Reader>& reader : busy_) {
            if (!reader->dying) {
                reader->stopped = true;
                reader->kill();
            }
        }
        idle.swap(idle_);
        running_ -= int(idle.size());
        freed_.notify_all();
    }
    for (const std::shared_ptr<Reader>& reader : idle)
        reader->end();
}

void ReaderPool::reopen()
{
    const std::lock_guard lock(mutex_);
    stopped_ = false;
}

int ReaderPool::waitingReadings()
{
    const std::lock_guard lock(mutex_);
    return waiting_;
}
