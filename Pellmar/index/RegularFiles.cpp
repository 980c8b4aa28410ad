#include "Pellmar/index/RegularFiles.h"

#include "Pellmar/index/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FileError::FileError(const QString& path, int errorNumber)
    : std::runtime_error((path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber))).toStdString())
    , path_(path)
    , errorNumber_(errorNumber)
{
}

FileError::FileError(const QString& path, const QString& reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString())
    , path_(path)
    , errorNumber_(0)
{
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

int FileDescriptor::release()
{
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

RegularFile::RegularFile(const QString& path)
    : path_(path)
{
    open(AT_FDCWD, QFile::encodeName(path), 0);
}

RegularFile::RegularFile(int folder, const QByteArray& name)
    : path_(QFile::decodeName(name))
{
    open(folder, name, O_NOFOLLOW);
}

void RegularFile::open(int folder, const QByteArray& path, int flags)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    FileDescriptor opened(::openat(folder, path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
    if (!opened.isOpen() || ::fstat(opened.get(), &status_) != 0) {
        errorNumber_ = errno;
        errorText_ = QString::fromLocal8Bit(std::strerror(errorNumber_));
        return;
    }
    if (!S_ISREG(status_.st_mode)) {
        errorText_ = QString::fromLatin1(notRegularFileText);
        return;
    }
    // Reads of a regular file do not block anyway; clear the flag so that nothing downstream sees it.
    // It is the only status flag the opening set, so clearing them all needs no look at them first.
    ::fcntl(opened.get(), F_SETFL, 0);
    descriptor_ = std::move(opened);
}

void RegularFile::require() const
{
    if (isOpen())
        return;
    if (errorNumber_ != 0)
        throw FileError(path_, errorNumber_);
    throw FileError(path_, errorText_);
}

QByteArray RegularFile::readHead(qint64 count) const
{
    require();
    QByteArray head(count, Qt::Uninitialized);
    const qint64 filled = readFully(descriptor(), head);
    if (filled < 0)
        throw FileError(path_, errno);
    head.resize(filled);
    return head;
}

QByteArray RegularFile::readAll(qint64 limit) const
{
    require();
    if (status_.st_size > limit)
        throw FileError(path_, QString::fromLatin1(tooLargeFileText));
    // The file may grow after the look at its size: one byte past the limit tells.
    QByteArray data = readHead(limit + 1);
    if (data.size() > limit)
        throw FileError(path_, QString::fromLatin1(tooLargeFileText));
    return data;
}

namespace {

// Writes all of `bytes` at the descriptor's position: 0, or the error that stopped it.
int writeWhole(int descriptor, QByteArrayView bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, size_t(bytes.size() - written));
        if (count > 0)
            written += count;
        else if (count == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

ReplacingFile::ReplacingFile(int folder, const QByteArray& name)
    : folder_(folder)
    , name_(name)
{
    create();
}

ReplacingFile::ReplacingFile(const QString& path)
{
    const QFileInfo file(path);
    ownFolder_ = FileDescriptor(::open(QFile::encodeName(file.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!ownFolder_.isOpen())
        throw FileError(path, errno);
    folder_ = ownFolder_.get();
    name_ = QFile::encodeName(file.fileName());
    create();
}

void ReplacingFile::create()
{
    // A folder at the name is never replaced: better said now than after the content is written.
    struct stat status {};
    if (::fstatat(folder_, name_.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
        throw FileError(QFile::decodeName(name_), EISDIR);
    // A file without a name until its content is complete: a process killed while it writes leaves
    // nothing behind.
    file_ = FileDescriptor(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file_.isOpen())
        return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw FileError(QFile::decodeName(name_), errno);
    // A file system without unnamed files: a named one, like the program's other partial outputs.
    for (int attempt = 0; attempt < 100 && !file_.isOpen(); ++attempt) {
        temporary_ = partialName();
        file_ = FileDescriptor(
            ::openat(folder_, temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file_.isOpen() && errno != EEXIST)
            throw FileError(QFile::decodeName(name_), errno);
    }
    if (!file_.isOpen())
        throw FileError(QFile::decodeName(name_), EEXIST);
}

QByteArray ReplacingFile::partialName() const
{
    return '.' + name_ + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0')
        + ".partial";
}

// Puts the unnamed file in place: linked in under the target's name when nothing stands there, so
// that no other name ever holds it; otherwise given a name of its own beside the target, for the
// rename over it (temporary_ says which).
int ReplacingFile::nameUnnamedFile()
{
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(file_.get());
    if (::linkat(AT_FDCWD, opened.constData(), folder_, name_.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = partialName();
        if (::linkat(AT_FDCWD, opened.constData(), folder_, temporary_.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    temporary_.clear();
    return error;
}

ReplacingFile::~ReplacingFile()
{
    if (file_.isOpen() && !temporary_.isEmpty())
        ::unlinkat(folder_, temporary_.constData(), 0);
}

void ReplacingFile::commit(QByteArrayView bytes, FileSync sync)
{
    int error = file_.isOpen() ? writeWhole(file_.get(), bytes) : EBADF;
    if (error == 0 && sync == FileSync::beforeRename && ::fsync(file_.get()) != 0)
        error = errno;
    if (error == 0 && temporary_.isEmpty())
        error = nameUnnamedFile();
    if (error == 0 && !temporary_.isEmpty()
        && ::renameat(folder_, temporary_.constData(), folder_, name_.constData()) != 0)
        error = errno;
    if (error != 0)
        throw FileError(QFile::decodeName(name_), error);
    file_ = FileDescriptor();
}

void syncFileSystem(const QString& folder)
{
    const FileDescriptor opened(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen() || ::syncfs(opened.get()) != 0)
        throw FileError(folder, errno);
}

void replaceFileAt(int folder, const QByteArray& name, QByteArrayView bytes)
{
    ReplacingFile(folder, name).commit(bytes);
}

bool createNewFileAt(int folder, const QByteArray& name, QByteArrayView bytes)
{
    FileDescriptor file(::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isOpen())
        return false;
    if (const int error = writeWhole(file.get(), bytes); error != 0) {
        ::unlinkat(folder, name.constData(), 0);
        throw FileError(QFile::decodeName(name), error);
    }
    return true;
}

bool isSpecialFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

void refuseSpecialFile(const QString& path)
{
    if (isSpecialFile(path))
        throw DatabaseError(QString::fromLatin1(notRegularFileText));
}

qint64 readFully(int descriptor, QByteArray& buffer)
{
    qint64 filled = 0;
    while (filled < buffer.size()) {
        const ssize_t count = ::read(descriptor, buffer.data() + filled, size_t(buffer.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        filled += count;
    }
    return filled;
}
