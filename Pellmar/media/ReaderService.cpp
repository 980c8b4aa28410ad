#include "Pellmar/media/ReaderService.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DocumentThumbnails.h"
#include "Pellmar/media/ImageDecoding.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/Posters.h"
#include "Pellmar/media/ReaderProtocol.h"
#include "Pellmar/media/Thumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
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
    const rlimit space{rlim_t(readerAddressSpace), rlim_t(readerAddressSpace)};
    ::setrlimit(RLIMIT_AS, &space);
    // A reader that crashes leaves no core file of a stranger's picture behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::set_new_handler(outOfMemory);
    g_log_set_handler("GLib", GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), glibError, nullptr);
}

// The processor time this process may still use for the next file, on top of what it used so far:
// past it the kernel ends the process (SIGXCPU). The wall clock is the program's to watch; the
// alarm is for a reader whose program went away.
void startFileBudget(ReadOperation operation)
{
    const int seconds = readSeconds(operation);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = std::min<rlim_t>(used + rlim_t(seconds), cpu.rlim_max);
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::alarm(unsigned(2 * seconds));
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

void showFault(const QString& fault)
{
    if (fault == QLatin1String("crash")) {
        ::raise(SIGSEGV);
    } else if (fault == QLatin1String("hang")) {
        for (volatile quint64 spin = 0;; spin = spin + 1) {
        }
    } else if (fault == QLatin1String("bloat")) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (;;)
            blocks.emplace_back(new char[64 << 20]);
    }
}

// The name the decoders open the file by: a link to the descriptor, with the file's extension.
QString linkFor(const QString& linkFolder, const QString& fileName, int descriptor)
{
    QString extension = QFileInfo(fileName).suffix();
    extension.removeIf([](QChar c) { return !c.isLetterOrNumber() || c.unicode() > 127; });
    const QString link = linkFolder + QStringLiteral("/file") + (extension.isEmpty() ? QString() : u'.' + extension);
    const QByteArray name = QFile::encodeName(link);
    ::unlink(name.constData());
    const QByteArray target = "/proc/self/fd/" + QByteArray::number(descriptor);
    if (::symlink(target.constData(), name.constData()) != 0)
        throw DatabaseError(QStringLiteral("no decodable image"));
    return link;
}

ReadAnswer read(const ReadRequest& request, const QString& path)
{
    ReadAnswer answer;
    switch (request.operation) {
    case ReadOperation::imageMetadata: answer.info = readImageMetadata(path, request.head); break;
    case ReadOperation::videoMetadata: answer.info = readVideoMetadata(path); break;
    case ReadOperation::thumbnail:
        if (const auto thumbnail = embeddedThumbnail(path, request.head.value_or(QByteArray()))) {
            answer.jpeg = thumbnail->jpeg;
            answer.image = thumbnail->image;
        }
        break;
    case ReadOperation::posterImage: answer.image = posterImage(path, request.side); break;
    case ReadOperation::photoImage: answer.image = decodePhoto(path, request.side); break;
    case ReadOperation::documentImage: answer.image = quickLookThumbnail(path, request.side); break;
    }
    return answer;
}

ReadAnswer answerFor(const ReadRequest& request, const QString& path)
{
    try {
        return read(request, path);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const DatabaseError& error) {
        return {.error = error.description()};
    } catch (const std::exception& error) {
        return {.error = QString::fromUtf8(error.what())};
    }
}

// Ends this process as soon as the program's end of the socket closes, even in the middle of a
// reading: a program that was killed leaves no reader decoding for nobody.
void endWithTheProgram(int socket)
{
    std::thread([socket] {
        pollfd hangUp{.fd = socket, .events = POLLRDHUP, .revents = 0};
        while (::poll(&hangUp, 1, -1) < 0 || !(hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        }
        ::_exit(0);
    }).detach();
}

} // namespace

int serveReadRequests(int socket, const QString& linkFolder)
{
    limitProcess();
    endWithTheProgram(socket);
    initMediaLibraries();
    const QHash<QString, QString> faults = injectedFaults();
    for (;;) {
        int received = -1;
        const std::optional<QByteArray> message = receiveMessage(socket, &received);
        if (!message)
            return 0;
        const FileDescriptor descriptor(received);
        const std::optional<ReadRequest> request = decodeRequest(*message);
        if (!request || !descriptor.isOpen())
            return 1;
        startFileBudget(request->operation);
        showFault(faults.value(QFileInfo(request->fileName).fileName()));
        ReadAnswer answer;
        try {
            const QString link = linkFor(linkFolder, request->fileName, descriptor.get());
            answer = answerFor(*request, link);
            QFile::remove(link);
        } catch (const DatabaseError& error) {
            answer.error = error.description();
        }
        if (!sendMessage(socket, encodeAnswer(answer)))
            return 0;
        ::alarm(0);
    }
}
