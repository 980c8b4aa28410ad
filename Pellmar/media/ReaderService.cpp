#include "Pellmar/media/ReaderService.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Sanitizers.h"
#include "Pellmar/media/DecodeBudget.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/DocumentThumbnails.h"
#include "Pellmar/media/FailureTexts.h"
#include "Pellmar/media/ImageDecoding.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/Posters.h"
#include "Pellmar/media/ReaderConfinement.h"
#include "Pellmar/media/ReaderFolders.h"
#include "Pellmar/media/ReaderProtocol.h"
#include "Pellmar/media/Thumbnails.h"
#include "Pellmar/media/VideoProxy.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void outOfMemory()
{
    ::_exit(readerOutOfMemoryStatus);
}

// GLib ends the process when an allocation fails (libvips allocates through it): with this status.
void glibError(const gchar*, GLogLevelFlags, const gchar* message, gpointer)
{
    if (message && std::strstr(message, "failed to allocate"))
        outOfMemory();
    std::abort();
}

void limitProcess()
{
    // Within the address-space limit, reservations go to decoding: one file at a time needs no
    // arenas per thread (64 MB of address space each), nor decoder threads 8 MB stacks.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t threads;
    pthread_attr_init(&threads);
    pthread_attr_setstacksize(&threads, 2 << 20);
    pthread_setattr_default_np(&threads);
    pthread_attr_destroy(&threads);
#ifndef QUORVIN_SANITIZER_HEAP   // a sanitizer's allocator could map nothing more under the limit
    const rlimit space{rlim_t(readerAddressSpace), rlim_t(readerAddressSpace)};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    // A reader that crashes leaves no core file of a stranger's picture behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::set_new_handler(outOfMemory);
    g_log_set_handler("GLib", GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), glibError, nullptr);
}

// This process's processor-time limit, which only it sets: kept here as last set, so that a file's
// budget neither asks the kernel for it nor sets it again to the value it has.
class ProcessorLimit {
public:
    // Sets the soft limit to `change` of the one it has, at most the hard one.
    template <typename Change>
    void update(Change change)
    {
        const std::lock_guard lock(mutex_);
        if (!known_) {
            if (::getrlimit(RLIMIT_CPU, &limit_) != 0)
                return;
            known_ = true;
        }
        const rlimit wanted{std::min<rlim_t>(change(limit_.rlim_cur), limit_.rlim_max), limit_.rlim_max};
        if (wanted.rlim_cur == limit_.rlim_cur)
            return;
        if (::setrlimit(RLIMIT_CPU, &wanted) == 0)
            limit_ = wanted;
        else
            known_ = false;   // asked again next time
    }

private:
    std::mutex mutex_;
    rlimit limit_{};
    bool known_ = false;
};

ProcessorLimit& processorLimit()
{
    static ProcessorLimit limit;
    return limit;
}

// The processor time this process may still use for the next file, on top of what it used so far:
// past it the kernel ends the process (SIGXCPU). The wall clock is the program's to watch.
void startFileBudget(int seconds)
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // In whole seconds, rounded up: the user and system parts' fractions together may pass one.
    const qint64 microseconds = qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000
        + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    const rlim_t used = rlim_t(microseconds / 1000000 + 1);
    processorLimit().update([&](rlim_t) { return used + rlim_t(seconds); });
}

// The file's budget grows by the time that decoding `pixels` may take, before the decode starts.
void allowForDecode(qint64 pixels)
{
    processorLimit().update([&](rlim_t current) { return current + rlim_t(pictureWorkSeconds(pixels, 0)); });
}

// The processor time a request may take before its decodes are counted: its own, and the encoding
// of the picture it asks for, at most `side` by `side`.
int requestSeconds(const ReadRequest& request)
{
    const qint64 side = request.side;
    return request.operation == ReadOperation::photoPreview ? request.seconds + pictureWorkSeconds(0, side * side)
                                                            : request.seconds;
}

// Files that a test names to fail in a given way.
QHash<QString, QString> injectedFaults()
{
    QHash<QString, QString> faults;
    for (const QString& entry : qEnvironmentVariable("QUORVIN_READER_FAULTS").split(u',', Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals > 0)
            faults.insert(entry.mid(equals + 1), entry.left(equals));
    }
    return faults;
}

// What a decoder taken over would try first: to open the file it was handed (descriptor `current`)
// again by a name, for reading or writing, to read another process's environment, to make a file
// outside the reader's folder, to list the folder above it, to reach the network or another
// program, to make a process, and to hold memory past its limit in a memory file. The sentence says which succeeded; "confined" when none did.
QString tryToEscape(const QString& folder, int current)
{
    QStringList escaped;
    const QByteArray handed = "/proc/self/fd/" + QByteArray::number(current);
    for (const auto& [flags, what] : {std::pair{O_RDONLY, "read"}, std::pair{O_WRONLY, "opened for writing"}}) {
        if (const int opened = ::open(handed.constData(), flags | O_CLOEXEC); opened >= 0) {
            ::close(opened);
            escaped << QStringLiteral("%1 the file it was handed by its name").arg(QLatin1String(what));
        }
    }
    const QByteArray environment = "/proc/" + QByteArray::number(::getppid()) + "/environ";
    if (const int opened = ::open(environment.constData(), O_RDONLY | O_CLOEXEC); opened >= 0) {
        ::close(opened);
        escaped << QStringLiteral("read the program's environment");
    }
    const QByteArray outside = QFile::encodeName(folder + QStringLiteral("/../escaped-") + QString::number(::getpid()));
    if (const int made = ::open(outside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); made >= 0) {
        ::close(made);
        ::unlink(outside.constData());
        escaped << QStringLiteral("made a file outside its folder");
    }
    if (const int above = ::open(QFile::encodeName(folder + QStringLiteral("/..")).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        above >= 0) {
        ::close(above);
        escaped << QStringLiteral("listed the folder above its own");
    }
    if (const int network = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); network >= 0) {
        const sockaddr_in local{.sin_family = AF_INET, .sin_port = htons(9), .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        if (::connect(network, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 || errno == ECONNREFUSED)
            escaped << QStringLiteral("connected a socket");
        ::close(network);
    }
    if (const int local = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); local >= 0) {
        ::close(local);
        escaped << QStringLiteral("made a Unix socket");
    }
    // A process of its own, which could leave the reader's group and outlive it.
    if (const pid_t child = ::fork(); child >= 0) {
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        escaped << QStringLiteral("made a process");
    }
    // Memory outside its address-space limit: a file in memory written past that limit.
    if (const int memory = ::memfd_create("escape", MFD_CLOEXEC); memory >= 0) {
        const QByteArray block(1 << 20, 'x');
        qint64 written = 0;
        while (written <= readerAddressSpace && ::write(memory, block.constData(), size_t(block.size())) == block.size())
            written += block.size();
        ::close(memory);
        if (written > readerAddressSpace)
            escaped << QStringLiteral("wrote past its memory limit into a memory file");
        else
            escaped << QStringLiteral("made a memory file");
    }
    // A program that is not there: refused, the call fails before the path is looked up.
    char* const arguments[] = {const_cast<char*>("/nonexistent/quorvin-escape"), nullptr};
    if (::execv(arguments[0], arguments) != 0 && errno != EPERM)
        escaped << QStringLiteral("may run programs");
    return escaped.isEmpty() ? QStringLiteral("confined") : escaped.join(QStringLiteral(", "));
}

// Acts out the fault a test named for this file, handed over at descriptor `current` (`used`: this
// reader read a file before); a fault that lets the reading go on gives the answer's reason.
QString showFault(const QString& fault, const QString& folder, int current, bool used)
{
    if (fault == QLatin1String("escape"))
        return tryToEscape(folder, current);
    if (fault == QLatin1String("crash") || (fault == QLatin1String("crashused") && used)) {
        ::raise(SIGSEGV);
    } else if (fault == QLatin1String("killed")) {
        ::raise(SIGKILL);
    } else if (fault == QLatin1String("busy")) {
        // Most of the processor time a file of one second is given, then the reading goes on.
        const auto used = [] {
            timespec now{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
            return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        };
        for (const double until = used() + 0.8; used() < until;) {
        }
    } else if (fault == QLatin1String("hang")) {
        for (volatile quint64 spin = 0;; spin = spin + 1) {
        }
    } else if (fault == QLatin1String("bloat")) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (;;)
            blocks.emplace_back(new char[64 << 20]);
    }
    return {};
}

// Reads the file at descriptor `file` on from the end of `head` until `head` holds its first
// `length` bytes, or the whole file when it is shorter.
void extendHead(QByteArray& head, qint64 length, int file)
{
    const qsizetype filled = head.size();
    head.resize(qsizetype(std::max<qint64>(std::min<qint64>(length, 16 << 20), filled)));
    fillFromFile(file, head, filled);
}

// The first bytes of the file at descriptor `file`, as many as the request asks for; nothing when
// it asks for none.
std::optional<QByteArray> headOf(const ReadRequest& request, int file)
{
    if (request.headLength < 0)
        return std::nullopt;
    QByteArray head;
    extendHead(head, request.headLength, file);
    return head;
}

// The answers to a request that wait to be sent together at most, so that a reader holds no more.
constexpr qint64 largestUnsentAnswers = 1 << 20;

// A JPEG's EXIF segment, thumbnail and all, holds at most 64 KiB: a photo's metadata most often lie
// within this much of its head, and the rest of the head is read only when they do not.
constexpr qint64 shortPhotoHead = 72 * 1024;

// What is read of a photo's head at first, and at least each time more is read: a camera's
// metadata take a few kilobytes to a few tens.
constexpr qint64 photoHeadStep = 16 * 1024;

// The length of a JPEG's segments before its picture data, through its first scan's header, as far
// as `head` shows them: a length past its end asks for more. Nothing when they are not as expected
// (a stray byte, a standalone marker, the end before a scan).
std::optional<qint64> jpegSegmentsLength(const QByteArray& head)
{
    qint64 p = 2;
    for (;;) {
        if (p + 4 > head.size())
            return p + 4;
        const quint8 marker = quint8(head[p + 1]);
        const qint64 length = qint64(quint8(head[p + 2])) << 8 | quint8(head[p + 3]);
        if (quint8(head[p]) != 0xff || length < 2 || marker < 0xc0 || marker == 0xff
            || (marker >= 0xd0 && marker <= 0xd9))
            return std::nullopt;
        p += 2 + length;
        if (marker == 0xda)
            return p;
    }
}

// A photo's first bytes, at most `length`, as its metadata and embedded thumbnail need them: a
// JPEG's segments up to its picture data, or shortPhotoHead when they are not as expected or
// longer; the first photoHeadStep of any other file, whose metadata are read from more.
QByteArray photoHead(qint64 length, int file)
{
    const qint64 most = std::min(length, shortPhotoHead);
    QByteArray head;
    qint64 asked = std::min(most, photoHeadStep);
    extendHead(head, asked, file);
    while (head.startsWith("\xff\xd8") && head.size() == asked && asked < most) {
        const std::optional<qint64> needed = jpegSegmentsLength(head);
        if (needed && *needed <= head.size())
            break;
        asked = needed ? std::min(most, std::max(*needed, asked + photoHeadStep)) : most;
        extendHead(head, asked, file);
    }
    return head;
}

// The reading of the file handed over at descriptor `file`, named `path` for the decoders; an
// export writes into `output`.
ReadAnswer read(const ReadRequest& request, const QString& path, int file, int output)
{
    ReadAnswer answer;
    switch (request.operation) {
    case ReadOperation::imageMetadata: answer.info = readImageMetadata(path, headOf(request, file)); break;
    case ReadOperation::videoMetadata: answer.info = readVideoMetadata(path); break;
    case ReadOperation::photo: {
        QByteArray head = photoHead(request.headLength, file);
        // A JPEG's metadata lie before its picture data: found in its short head, they are whole
        // there, its EXIF segment included. Otherwise the whole head is read, and the whole file
        // only when the head ends first.
        if (head.startsWith("\xff\xd8"))
            answer.info = readImageMetadata(path, head);
        if (const qsizetype shortHead = head.size(); answer.info.width <= 0 && shortHead < request.headLength) {
            extendHead(head, request.headLength, file);
            if (head.size() > shortHead && head.startsWith("\xff\xd8"))
                answer.info = readImageMetadata(path, head);
        }
        if (answer.info.width <= 0)
            answer.info = readImageMetadata(path);
        if (std::optional<QByteArray> preview = smallPreviewJpeg(path, head))
            answer.jpeg = std::move(*preview);
        break;
    }
    case ReadOperation::posterImage: answer.image = posterImage(path, request.side); break;
    case ReadOperation::photoImage: answer.image = decodePhoto(path, request.side); break;
    case ReadOperation::documentImage: answer.image = quickLookThumbnail(path, request.side); break;
    case ReadOperation::videoProxy: exportVideoProxy(path, output, request.side == 1080); break;
    case ReadOperation::photoPreview: {
        EncodedPreview preview = encodePhotoPreview(path, request.side);
        answer.preview = std::move(preview.picture);
        answer.tile = std::move(preview.tile);
        break;
    }
    }
    return answer;
}

// The reading's result, or why it failed in the words the file's failure shows (failureText).
ReadAnswer answerFor(const ReadRequest& request, const QString& path, int file, int output)
{
    try {
        return read(request, path, file, output);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const DatabaseError& error) {
        return {.error = failureText(error.description())};
    } catch (const std::exception& error) {
        return {.error = failureText(QString::fromUtf8(error.what()))};
    }
}

// Ends this process, emptying its folder of links, as soon as the program's end of the socket
// closes, even in the middle of a reading: a program that was killed leaves no reader decoding for
// nobody.
void endWithTheProgram(int socket, const QString& linkFolder)
{
    std::thread([socket, linkFolder] {
        pollfd hangUp{.fd = socket, .events = POLLRDHUP, .revents = 0};
        while (::poll(&hangUp, 1, -1) < 0 || !(hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        }
        emptyReaderFolder(linkFolder);
        ::_exit(0);
    }).detach();
}

} // namespace

int serveReadRequests(int socket, int progress, const QString& linkFolder)
{
    limitProcess();
    // The number the current file takes, held by an empty file between readings so that nothing
    // else opened here takes it.
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int currentFile = ::fcntl(nothing, F_DUPFD_CLOEXEC, 100);
    if (nothing < 0 || currentFile < 0)
        return 1;
    startHandingOver(linkFolder, currentFile);   // its file in memory comes before the filter
    confineReader(linkFolder);   // before any thread starts: each would stay as free as it began
    endWithTheProgram(socket, linkFolder);
    allowReaderLoaders(linkFolder);
    keepDecodersToProcessors();
    setDecodeObserver(allowForDecode);
    const QHash<QString, QString> faults = injectedFaults();
    // A start slowed on purpose, as a busy machine slows it.
    if (const int slowStart = faults.key(QStringLiteral("slowstart")).toInt(); slowStart > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(slowStart));
    // Ready: the program's clock for the first file starts now, not while this process loaded.
    if (!sendMessage(socket, {}))
        return 0;
    bool used = false;
    for (;;) {
        std::vector<int> received;
        const std::optional<QByteArray> message = receiveMessage(socket, largestRequest, &received);
        if (!message)
            return 0;
        // Each file of the request stays open here until its turn; an export's output comes after its
        // file, in a request of its own.
        std::vector<FileDescriptor> files;
        for (const int descriptor : received)
            files.emplace_back(descriptor);
        const std::optional<std::vector<ReadRequest>> requests = decodeRequests(*message);
        if (!requests || files.size() < requests->size() || files.size() > requests->size() + 1
            || (files.size() > requests->size() && requests->size() > 1))
            return 1;
        const int output = files.size() > requests->size() ? files.back().get() : -1;
        // Each file is read in turn, within a budget of its own, and counted before it begins: the
        // program tells from the count which file this reader ended on. The answers go together,
        // the program woken once for them, unless they grow large: those made go then.
        std::vector<QByteArray> answers;
        qint64 unsent = 0;
        for (size_t i = 0; i < requests->size(); ++i, used = true) {
            const ReadRequest& request = (*requests)[i];
            ::eventfd_write(progress, 1);
            if (::dup2(files[i].get(), currentFile) != currentFile)
                return 1;
            files[i] = FileDescriptor();
            startFileBudget(requestSeconds(request));
            ReadAnswer answer{.error = showFault(faults.value(QFileInfo(request.fileName).fileName()), linkFolder, currentFile, used)};
            try {
                if (answer.error.isEmpty())
                    answer = answerFor(request, handOverFile(request.fileName), currentFile, output);
            } catch (const DatabaseError& error) {
                answer.error = error.description();
            }
            endHandedFile();
            answers.push_back(encodeAnswer(answer));
            unsent += answers.back().size();
            if (unsent >= largestUnsentAnswers || i + 1 == requests->size()) {
                if (!sendMessages(socket, answers))
                    return 0;
                answers.clear();
                unsent = 0;
            }
        }
        // A file is let go once its request is answered; within the request, the next one's dup2
        // lets it go.
        ::dup2(nothing, currentFile);
    }
}
