/*
 * Opens and checks the library folder's own entries and walks stored paths down from an open
 * library descriptor, never following a link, so every open is relative to that descriptor.
 * FileLock serializes writers with flock on a lock file. Staged asset folders reach "originals" by
 * a rename that never replaces, and copies and folder entries are fsynced so a staged change
 * survives a crash before its rows commit. Failures surface as PhotoLibraryError, writeFailed
 * through storeFailed.
 */
#include "Pellmar/media/PhotosFolderStaging.h"

#include "Pellmar/media/FolderDescriptors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace photosfolder {

FileDescriptor openLibraryFolder(const QString& libraryPath)
{
    return FileDescriptor(::open(QFile::encodeName(libraryPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

QString layoutFault(int library, const QString& libraryPath)
{
    const struct {
        const QString& name;
        mode_t type;
    } entries[] = {{stagingName, S_IFDIR}, {originalsName, S_IFDIR}, {stampName, S_IFREG}};
    for (const auto& entry : entries) {
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW makes a link report as a link; any stat failure, not only absence,
        // counts as fine here.
        if (::fstatat(library, QFile::encodeName(entry.name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;   // absent: made when needed
        if ((status.st_mode & S_IFMT) == entry.type)
            continue;
        return QStringLiteral("The photo library %1 was not changed: its \"%2\" is %3, where the library keeps a "
                              "plain %4. Nothing it points at is read or changed.")
            .arg(QDir::toNativeSeparators(libraryPath), entry.name,
                 S_ISLNK(status.st_mode) ? QStringLiteral("a link") : QStringLiteral("a special file"),
                 entry.type == S_IFDIR ? QStringLiteral("folder") : QStringLiteral("file"));
    }
    return {};
}

std::optional<RegularFile> openOriginal(int library, const QString& storedPath)
{
    const QStringList parts = storedPath.split(QLatin1Char('/'));
    // E.g. "originals/ABC/photo.jpg" passes; "originals//x", "originals/../x", "/originals/x" and
    // a bare "originals" do not.
    const bool inside = parts.size() >= 2 && parts.first() == originalsName
        && std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
               return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
           });
    if (!inside)
        return std::nullopt;
    // Walks from a duplicate so reassigning folder in the loop leaves the caller's library
    // descriptor open.
    FileDescriptor folder(::fcntl(library, F_DUPFD_CLOEXEC, 0));
    // Opens every part but the last as a folder; the walk stops at the first one that fails to
    // open.
    for (qsizetype i = 0; i + 1 < parts.size() && folder.isOpen(); ++i)
        folder = openFolderAt(folder.get(), QFile::encodeName(parts[i]));
    return std::make_optional<RegularFile>(folder.get(), QFile::encodeName(parts.last()));
}

QString assetFolderName(const QString& assetIdentifier)
{
    // Everything before the first "/", e.g. "ABC/L0/001" gives "ABC"; an identifier with no "/" is
    // returned whole.
    return assetIdentifier.section(QLatin1Char('/'), 0, 0);
}

QString originalsFolder(const QString& folderName)
{
    return originalsName + QLatin1Char('/') + folderName;
}

QString safeFileName(const QString& name)
{
    // Keeps a name from naming the folder itself or its parent.
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ? QStringLiteral("original") : name;
}

FileLock::FileLock(int folder, const QByteArray& name, bool wait)
{
    // O_NOFOLLOW refuses a link as the last part, and O_NONBLOCK keeps opening a FIFO from hanging
    // before fstat rejects it.
    descriptor_ = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat status {};
    // A descriptor that opened but is not a regular file, or whose lock is busy without wait, is
    // closed so held() reports false.
    if (descriptor_ >= 0
        && (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)
            || ::flock(descriptor_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

FileLock::FileLock(const QString& path, bool wait)
    : FileLock(AT_FDCWD, QFile::encodeName(path), wait)
{
}

FileLock::~FileLock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

PhotoLibraryError storeFailed(const QString& what)
{
    return PhotoLibraryError(PhotoLibraryError::Code::writeFailed, QStringLiteral("The library could not store %1.").arg(what));
}

bool moveToOriginals(int library, int change, const QByteArray& assetFolder)
{
    const QByteArray originals = QFile::encodeName(originalsName);
    // An existing "originals" is fine; any other mkdir error fails the move.
    if (::mkdirat(library, originals.constData(), 0777) != 0 && errno != EEXIST)
        return false;
    const FileDescriptor folder = openFolderAt(library, originals);
    return folder.isOpen()
        && ::renameat2(change, assetFolder.constData(), folder.get(), assetFolder.constData(), RENAME_NOREPLACE) == 0;
}

void syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Either a failed open or a failed fsync throws, after closing any descriptor.
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    if (!synced)
        throw storeFailed(QStringLiteral("the files"));
}

void copyFile(const QString& from, const QString& to)
{
    const RegularFile original(from);
    QFile source;
    // Reads through the RegularFile's descriptor, so the source is checked as a regular file
    // before any copy is created.
    if (!original.isOpen() || !source.open(original.descriptor(), QIODevice::ReadOnly))
        throw PhotoLibraryError(PhotoLibraryError::Code::fileUnreadable,
                                QStringLiteral("The file %1 could not be read.").arg(from));
    QFile copy(to);
    if (!copy.open(QIODevice::WriteOnly))
        throw storeFailed(QFileInfo(from).fileName());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(dataChunkSize);
        // An empty chunk with no error is not a failure; the loop ends on atEnd.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            throw PhotoLibraryError(PhotoLibraryError::Code::fileUnreadable,
                                    QStringLiteral("The file %1 could not be read.").arg(from));
        if (copy.write(chunk) != chunk.size())
            throw storeFailed(QFileInfo(from).fileName());
    }
    // Flush moves Qt's buffer to the file and fsync moves it to disk; either failing throws.
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        throw storeFailed(QFileInfo(from).fileName());
}

} // namespace photosfolder
