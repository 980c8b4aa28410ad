#include "Pellmar/media/DecoderInput.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/media/VipsImages.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest file copied into memory for a loader that opens files by name: as much as a reader
// may address.
constexpr qint64 largestCopy = qint64(1) << 30;

// Names in a folder that lead to a descriptor number, one per extension, made once (making and
// deleting one for each file made every file the program writes on the same disk slower to create).
class NumberLinks {
public:
    NumberLinks(QString stem, int number) : stem_(std::move(stem)), number_(number) {}

    QString forName(const QString& fileName)
    {
        QString extension = QFileInfo(fileName).suffix().toLower();
        extension.removeIf([](QChar c) { return !c.isLetterOrNumber() || c.unicode() > 127; });
        const QString link = stem_ + (extension.isEmpty() ? QString() : u'.' + extension);
        if (made_.contains(link))
            return link;
        // A folder of many odd extensions keeps only the latest few.
        if (made_.size() >= 64) {
            for (const QString& old : std::as_const(made_))
                QFile::remove(old);
            made_.clear();
        }
        const QByteArray target = "/proc/self/fd/" + QByteArray::number(number_);
        if (::symlink(target.constData(), QFile::encodeName(link).constData()) != 0 && errno != EEXIST)
            throw DatabaseError(QStringLiteral("no decodable image"));
        made_.insert(link);
        return link;
    }

private:
    QString stem_;
    int number_;
    QSet<QString> made_;
};

// What the reader was handed, for the decoders of this process.
struct Handing {
    QMutex mutex;
    QString folder;
    int current = -1;          // the number each handed file takes
    int copyNumber = -1;       // the file in memory that holds each copy; empty between files
    std::optional<NumberLinks> fileLinks;
    std::optional<NumberLinks> copyLinks;
    QString handed;            // the name the current file was given; empty between files
    QString copy;              // the name of its copy, once made
    bool copyIsFile = false;   // the copy is a file of the folder, not one in memory
};

Handing& handing()
{
    static Handing state;
    return state;
}

[[noreturn]] void failWithErrno()
{
    throw DatabaseError(QString::fromLocal8Bit(std::strerror(errno)));
}

// Copies the whole file at `from` into `to`; how many bytes. Throws DatabaseError.
qint64 copyWhole(int from, int to)
{
    struct stat status {};
    if (::fstat(from, &status) != 0 || !S_ISREG(status.st_mode))
        throw DatabaseError(QString::fromLatin1(notRegularFileText));
    if (status.st_size > largestCopy)
        throw DatabaseError(QStringLiteral("file larger than 1 GiB"));
    off_t offset = 0;
    while (offset < status.st_size) {
        const ssize_t sent = ::sendfile(to, from, &offset, size_t(status.st_size - offset));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            failWithErrno();
        if (sent == 0)
            break;   // the file was cut short meanwhile: the decoder sees where it ends
    }
    return offset;
}

// Counts a copy of `bytes` against this process's address-space limit until it goes: the copy is
// memory the reader holds, which its mappings alone would not count.
void countCopy(qint64 bytes)
{
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_max == RLIM_INFINITY)
        return;
    space.rlim_cur = space.rlim_max - std::min<rlim_t>(space.rlim_max, rlim_t(bytes));
    ::setrlimit(RLIMIT_AS, &space);
}

void endCountedCopy()
{
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) != 0)
        return;
    space.rlim_cur = space.rlim_max;
    ::setrlimit(RLIMIT_AS, &space);
}

// ImageMagick reads only files whose names resolve to a place in a file system, which a file in
// memory has not: the formats it reads are copied into the reader's folder instead.
bool readByImageMagick(const QString& path)
{
    return !magickSource(QFile::encodeName(path)).isEmpty();
}

} // namespace

void startHandingOver(const QString& folder, int current)
{
    Handing& state = handing();
    const QMutexLocker lock(&state.mutex);
    state.folder = folder;
    state.current = current;
    const int memory = ::memfd_create("copies", MFD_CLOEXEC);
    state.copyNumber = ::fcntl(memory, F_DUPFD_CLOEXEC, current + 1);
    ::close(memory);
    state.fileLinks.emplace(folder + QStringLiteral("/file"), current);
    state.copyLinks.emplace(folder + QStringLiteral("/copy"), state.copyNumber);
}

QString handOverFile(const QString& fileName)
{
    Handing& state = handing();
    const QMutexLocker lock(&state.mutex);
    state.handed = state.fileLinks->forName(fileName);
    state.copy.clear();
    return state.handed;
}

void endHandedFile()
{
    Handing& state = handing();
    const QMutexLocker lock(&state.mutex);
    state.handed.clear();
    if (state.copy.isEmpty())
        return;
    if (state.copyIsFile)
        QFile::remove(state.copy);
    else
        ::ftruncate(state.copyNumber, 0);
    state.copy.clear();
    endCountedCopy();
}

FileDescriptor openDecoderInput(const QString& path)
{
    Handing& state = handing();
    FileDescriptor file;
    {
        const QMutexLocker lock(&state.mutex);
        if (!state.handed.isEmpty() && path == state.handed)
            file = FileDescriptor(::fcntl(state.current, F_DUPFD_CLOEXEC, 0));
    }
    if (!file.isOpen())
        file = FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.isOpen() && (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        errno = EINVAL;
        return FileDescriptor();
    }
    return file;
}

void fillFromFile(int file, QByteArray& bytes, qsizetype from)
{
    qsizetype filled = from;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(file, bytes.data() + filled, size_t(bytes.size() - filled), filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
}

QByteArray readFileHead(const FileDescriptor& file, qint64 count)
{
    QByteArray head(qsizetype(std::max<qint64>(count, 0)), Qt::Uninitialized);
    fillFromFile(file.get(), head, 0);
    return head;
}

MappedInput::MappedInput(const QString& path)
{
    const FileDescriptor file = openDecoderInput(path);
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || status.st_size <= 0
        || status.st_size > std::numeric_limits<qsizetype>::max())
        return;
    void* mapped = ::mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped != MAP_FAILED) {
        data_ = static_cast<const char*>(mapped);
        size_ = qsizetype(status.st_size);
        mapped_ = true;
        return;
    }
    // A file system that cannot map files (some network and user-space ones): read into memory.
    if (status.st_size > largestCopy)
        return;
    read_.resize(qsizetype(status.st_size));
    for (qsizetype filled = 0; filled < read_.size();) {
        const ssize_t got = ::pread(file.get(), read_.data() + filled, size_t(read_.size() - filled), filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            read_.clear();
            return;
        }
        filled += got;
    }
    data_ = read_.constData();
    size_ = read_.size();
}

MappedInput::~MappedInput()
{
    if (mapped_)
        ::munmap(const_cast<char*>(data_), size_t(size_));
}

QString copyForNamedLoader(const QString& path)
{
    Handing& state = handing();
    const QMutexLocker lock(&state.mutex);
    if (state.handed.isEmpty() || path != state.handed)
        return path;
    if (!state.copy.isEmpty())
        return state.copy;
    if (readByImageMagick(path)) {
        const QString copy = state.folder + QStringLiteral("/copy.") + QFileInfo(path).suffix();
        const FileDescriptor file(::open(QFile::encodeName(copy).constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        state.copy = copy;
        state.copyIsFile = true;
        if (!file.isOpen())
            failWithErrno();
        countCopy(copyWhole(state.current, file.get()));
        return state.copy;
    }
    if (state.copyNumber < 0 || ::lseek(state.copyNumber, 0, SEEK_SET) != 0)
        failWithErrno();
    state.copy = state.copyLinks->forName(path);
    state.copyIsFile = false;
    countCopy(copyWhole(state.current, state.copyNumber));
    return state.copy;
}
