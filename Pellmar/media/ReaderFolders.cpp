#include "Pellmar/media/ReaderFolders.h"

#include "Pellmar/index/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char lockName[] = "lock";
// A folder left empty for this long is no longer being made: a lock follows within a moment.
constexpr std::chrono::seconds abandonedAfter(60);

constexpr QDir::Filters anyEntry = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

QString namePattern()
{
    return QStringLiteral("quorvin-reader-");
}

// The folder's lock file opened without following a link or waiting on a FIFO a reader taken
// over might have put in its place; not open when there is none that is a regular file.
FileDescriptor openLock(const QByteArray& folder)
{
    FileDescriptor lock(::open((folder + '/' + lockName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (lock.isOpen() && (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        errno = EINVAL;
        return FileDescriptor();
    }
    return lock;
}

} // namespace

std::optional<ReaderFolder> makeReaderFolder()
{
    for (;;) {
        QByteArray folder = QFile::encodeName(QDir::tempPath() + u'/' + namePattern() + QStringLiteral("XXXXXX"));
        if (!::mkdtemp(folder.data()))
            return std::nullopt;
        FileDescriptor lock(
            ::open((folder + '/' + lockName).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Another start took the folder, still empty, for one a gone program left: a new one is made.
        if (!lock.isOpen() && errno == ENOENT)
            continue;
        if (!lock.isOpen()) {
            const int error = errno;
            ::rmdir(folder.constData());
            errno = error;
            return std::nullopt;
        }
        // Another start may have found the folder before it was locked, taken it for a gone
        // reader's and removed it: the lock is then on a file no longer in any folder.
        struct stat status {};
        while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(lock.get(), &status) == 0 && status.st_nlink > 0)
            return ReaderFolder{QFile::decodeName(folder), std::move(lock)};
    }
}

void removeGoneReaderFolders()
{
    const QDir temporary(QDir::tempPath());
    const QStringList names = temporary.entryList({namePattern() + u'*'}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = temporary.filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const FileDescriptor lock = openLock(encoded);
        if (lock.isOpen()) {
            if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
                continue;   // its reader, or the program that made it, lives
        } else if (errno != ENOENT) {
            continue;   // a lock that is no file is a taken-over reader's, which may live
        } else if (QDir(path).isEmpty(anyEntry)) {
            // A folder with no lock and nothing in it is being made now, its lock coming before
            // anything else, unless it was left long ago by a program that ended in between.
            // rmdir removes it only while it is still empty.
            if (::time(nullptr) - status.st_mtime > abandonedAfter.count())
                ::rmdir(encoded.constData());
            continue;
        }
        // Removed while locked, so that a start that made the folder just now sees it gone.
        if (!QDir(path).removeRecursively())
            qCWarning(logIndex, "could not remove all of a gone reader's folder %s", encoded.constData());
    }
}

void emptyReaderFolder(const QString& path)
{
    for (const QFileInfo& entry : QDir(path).entryInfoList(anyEntry)) {
        if (entry.fileName() == QLatin1String(lockName))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}
