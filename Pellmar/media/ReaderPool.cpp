#include "Pellmar/media/ReaderPool.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/index/RegularFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QString readerProgram()
{
    if (const QString chosen = qEnvironmentVariable("QUORVIN_READER"); !chosen.isEmpty())
        return chosen;
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                         : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return folder + QStringLiteral("/quorvin-reader");
}

} // namespace

namespace {

QString failureText(ReaderFailure::Kind kind)
{
    using Kind = ReaderFailure::Kind;
    switch (kind) {
    case Kind::crashed: return QStringLiteral("could not be read: the reader crashed");
    case Kind::tooLong: return QStringLiteral("could not be read: took too long");
    case Kind::tooMuchMemory: return QStringLiteral("could not be read: needed too much memory");
    case Kind::stopped: return QStringLiteral("reading stopped");
    case Kind::cancelled: return QStringLiteral("reading cancelled");
    case Kind::unavailable: return QStringLiteral("no reader could be started");
    }
    return {};
}

} // namespace

ReaderFailure::ReaderFailure(Kind kind) : std::runtime_error(failureText(kind).toStdString()), kind_(kind) {}

QString ReaderFailure::text() const
{
    return failureText(kind_);
}

struct ReaderPool::Reader {
    pid_t pid = 0;
    FileDescriptor socket;
    QString folder;   // its private folder for the links it makes
    bool stopped = false;   // killed by stop()
    bool dying = false;     // being reaped: never signalled again
};

ReaderPool::ReaderPool(QString program, int size) : program_(std::move(program)), size_(std::max(1, size)) {}

ReaderPool::~ReaderPool()
{
    stop();
}

ReaderPool& ReaderPool::shared()
{
    // A reader decodes on a processor of its own: more readers than processors only take turns
    // at them, and each one's start (some 200 libraries to load and bind) is paid again.
    static ReaderPool pool(readerProgram(), std::clamp(QThread::idealThreadCount(), 2, 10));
    return pool;
}

std::shared_ptr<ReaderPool::Reader> ReaderPool::start()
{
    auto reader = std::make_shared<Reader>();
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quorvin-reader-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        qCWarning(logIndex, "no folder for a reader: %s", std::strerror(errno));
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    }
    reader->folder = QFile::decodeName(folder);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        QDir(reader->folder).removeRecursively();
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    }
    reader->socket = FileDescriptor(ends[0]);
    // The reader's end becomes its descriptor 3; dup2 onto itself would keep close-on-exec set.
    FileDescriptor childEnd(ends[1] == 3 ? ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4) : ends[1]);
    if (ends[1] == 3)
        ::close(3);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd.get(), 3);
    // The reader starts with no signal blocked or ignored, whatever this thread's mask is, so that
    // its processor-time limit and its alarm end it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray program = QFile::encodeName(program_);
    char* arguments[] = {const_cast<char*>(program.constData()), folder.data(), nullptr};
    const int error = ::posix_spawn(&reader->pid, program.constData(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        qCWarning(logIndex, "cannot start %s: %s", qUtf8Printable(program_), std::strerror(error));
        QDir(reader->folder).removeRecursively();
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    }
    return reader;
}

std::shared_ptr<ReaderPool::Reader> ReaderPool::acquire()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            std::shared_ptr<Reader> reader = std::move(idle_.back());
            idle_.pop_back();
            busy_.push_back(reader);
            return reader;
        }
        if (running_ < size_)
            break;
        freed_.wait(lock);
    }
    ++running_;
    lock.unlock();
    std::shared_ptr<Reader> reader;
    try {
        reader = start();
    } catch (...) {
        lock.lock();
        --running_;
        freed_.notify_one();
        throw;
    }
    lock.lock();
    busy_.push_back(reader);
    return reader;
}

void ReaderPool::release(std::shared_ptr<Reader> reader)
{
    {
        const std::lock_guard lock(mutex_);
        if (!reader->stopped) {
            std::erase(busy_, reader);
            idle_.push_back(std::move(reader));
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
        freed_.notify_one();
    }
    // Not reaped yet, so the process id is still its own, alive or a zombie.
    ::kill(reader->pid, SIGKILL);
    int status = 0;
    while (::waitpid(reader->pid, &status, 0) < 0 && errno == EINTR) {
    }
    QDir(reader->folder).removeRecursively();
    if (stopped)
        return ReaderFailure::Kind::stopped;
    if (WIFEXITED(status) && WEXITSTATUS(status) == readerOutOfMemoryStatus)
        return ReaderFailure::Kind::tooMuchMemory;
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGALRM))
        return ReaderFailure::Kind::tooLong;
    return ReaderFailure::Kind::crashed;
}

ReadAnswer ReaderPool::read(const ReadRequest& request, int descriptor, std::chrono::milliseconds deadline,
                            const std::function<bool()>& isCancelled)
{
    const QByteArray message = encodeRequest(request);
    std::shared_ptr<Reader> reader = acquire();
    if (!sendMessage(reader->socket.get(), message, descriptor)) {
        // It died while it waited for work (its program was replaced, or stop() came): a new one.
        bury(reader);
        reader = acquire();
        if (!sendMessage(reader->socket.get(), message, descriptor))
            throw ReaderFailure(bury(reader));
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    bool late = false;
    bool cancelled = false;
    const ReadableWait wait = [&](int socket) {
        for (;;) {
            if (isCancelled && isCancelled()) {
                cancelled = true;
                return false;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) {
                late = true;
                return false;
            }
            pollfd readable{.fd = socket, .events = POLLIN, .revents = 0};
            const int ready = ::poll(&readable, 1, int(isCancelled ? std::min<qint64>(left.count(), 20) : left.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    };
    if (const std::optional<QByteArray> answer = receiveMessage(reader->socket.get(), largestAnswer(request), nullptr, wait)) {
        if (std::optional<ReadAnswer> decoded = decodeAnswer(*answer, request)) {
            release(std::move(reader));
            return std::move(*decoded);
        }
    }
    const ReaderFailure::Kind ended = bury(reader);
    if (ended == ReaderFailure::Kind::stopped)
        throw ReaderFailure(ended);
    if (cancelled)
        throw ReaderFailure(ReaderFailure::Kind::cancelled);
    throw ReaderFailure(late ? ReaderFailure::Kind::tooLong : ended);
}

void ReaderPool::stop()
{
    std::vector<std::shared_ptr<Reader>> idle;
    {
        const std::lock_guard lock(mutex_);
        for (const std::shared_ptr<Reader>& reader : busy_) {
            if (!reader->dying) {
                reader->stopped = true;
                ::kill(reader->pid, SIGKILL);
            }
        }
        idle.swap(idle_);
        running_ -= int(idle.size());
    }
    for (const std::shared_ptr<Reader>& reader : idle) {
        ::kill(reader->pid, SIGKILL);
        int status = 0;
        while (::waitpid(reader->pid, &status, 0) < 0 && errno == EINTR) {
        }
        QDir(reader->folder).removeRecursively();
    }
}
