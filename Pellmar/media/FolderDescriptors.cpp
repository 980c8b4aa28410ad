/*
 * Walks folders by descriptors relative to their parent. FolderChain keeps a stack of levels, each
 * with its descriptor and stat, closes the highest levels once more than sixteen are open, and
 * reopens one through ".." only if its device and inode still match. listFolder reads a whole
 * folder at once into entries whose names share one buffer, so callers can descend before the
 * listing ends. packageSizeAt and removeEntryAt recurse on these listings, neither following
 * symbolic links.
 */
#include "Pellmar/media/FolderDescriptors.h"

#include "Pellmar/media/ScanningRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {

// Descriptors a chain keeps open at most; trees deeper than this reopen their upper levels on the way back.
constexpr size_t openLevelLimit = 16;

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool sameFolder(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The listing is read whole before any descent, so this folder's descriptor may be closed by
// deeper pushes and reopened by ascend. A subfolder that cannot be opened, a link among them, is
// skipped. If ascend fails, the sum stops, since the chain no longer stands in this folder.
void sumPackage(FolderChain& chain, qint64& total)
{
    const FolderListing listing = listFolder(chain.descriptor(), true);
    for (const FolderListing::Entry& entry : listing.entries) {
        if (entry.kind == FolderListing::Kind::regularFile) {
            total += entry.size;
        } else if (entry.kind == FolderListing::Kind::folder) {
            // The view into names has no terminating zero, so a terminated copy is made for
            // openat.
            if (chain.descend(listing.nameOf(entry).toByteArray().constData(), false) != 0)
                continue;
            sumPackage(chain, total);
            if (!chain.ascend())
                return;
        }
    }
}

} // namespace

double secondsOf(const struct timespec& time)
{
    // For example, 10 seconds and 500000000 nanoseconds give 10.5.
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

FolderChain::~FolderChain()
{
    // Levels whose descriptors were closed hold -1 and are skipped.
    for (const Level& level : levels_) {
        if (level.descriptor >= 0)
            ::close(level.descriptor);
    }
}

int FolderChain::push(int descriptor)
{
    // The failed openat's errno is returned, so push must follow openat before anything else can
    // change errno.
    if (descriptor < 0)
        return errno;
    Level level;
    level.descriptor = descriptor;
    if (::fstat(descriptor, &level.status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    levels_.push_back(level);
    // Example: with lowestOpen_ at 0, the seventeenth push makes 17 - 0 > 16. Level 0 is then
    // closed and lowestOpen_ becomes 1, leaving sixteen open.
    if (levels_.size() - lowestOpen_ > openLevelLimit) {
        ::close(levels_[lowestOpen_].descriptor);
        levels_[lowestOpen_].descriptor = -1;
        ++lowestOpen_;
    }
    return 0;
}

int FolderChain::start(int folder, const char* path, bool followLink)
{
    return push(::openat(folder, path, folderFlags | (followLink ? 0 : O_NOFOLLOW)));
}

int FolderChain::descend(const char* name, bool followLink)
{
    if (levels_.empty() || levels_.back().descriptor < 0)
        return EBADF;
    return push(::openat(levels_.back().descriptor, name, folderFlags | (followLink ? 0 : O_NOFOLLOW)));
}

bool FolderChain::ascend()
{
    // The chain must not be empty: back() on an empty vector is undefined.
    Level child = levels_.back();
    levels_.pop_back();
    bool reopened = true;
    if (!levels_.empty() && levels_.back().descriptor < 0) {
        Level& parent = levels_.back();
        struct stat status {};
        // A child left at -1 by an earlier failed ascend cannot lead back, so the parent stays
        // closed.
        const int descriptor = child.descriptor < 0 ? -1 : ::openat(child.descriptor, "..", folderFlags);
        if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && sameFolder(status, parent.status)) {
            parent.descriptor = descriptor;
            // The reopened parent is now the lowest open level; the levels below it stay closed.
            lowestOpen_ = levels_.size() - 1;
        } else {
            if (descriptor >= 0)
                ::close(descriptor);
            // The parent keeps -1, so a later descend returns EBADF, though the chain can still
            // ascend.
            reopened = false;
        }
    }
    if (child.descriptor >= 0)
        ::close(child.descriptor);
    // After failed reopenings the chain can shrink below lowestOpen_. Clamping keeps the unsigned
    // difference in push from wrapping to a huge value that would close a level at once.
    if (lowestOpen_ > levels_.size())
        lowestOpen_ = levels_.size();
    return reopened;
}

FolderListing listFolder(int folder, bool statFiles)
{
    FolderListing listing;
    struct stat self {};
    // If the folder's own stat fails, its date stays distantPast.
    if (::fstat(folder, &self) == 0)
        listing.modified = secondsOf(self.st_mtim);
    // The stream gets a descriptor of its own, so that closing it leaves the caller's open.
    const int streamDescriptor = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* stream = streamDescriptor < 0 ? nullptr : ::fdopendir(streamDescriptor);
    if (!stream) {
        if (streamDescriptor >= 0)
            ::close(streamDescriptor);
        listing.complete = false;
        return listing;
    }
    ::rewinddir(stream);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                listing.complete = false;
            break;
        }
        const char* name = entry->d_name;
        // Skips "." and "..".
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        FolderListing::Entry item;
        // Names are appended with no separator, so offset and length are the only boundaries. For
        // "a" and "bc", names is "abc", with offsets 0 and 1 and lengths 1 and 2.
        item.nameOffset = listing.names.size();
        item.nameLength = qsizetype(std::strlen(name));
        listing.names.append(name, item.nameLength);
        // Without a stat, only the d_type decides. When statFiles is false, a regular file is
        // recorded as other, with size 0 and date distantPast.
        const bool needsStat = entry->d_type == DT_UNKNOWN || (statFiles && entry->d_type == DT_REG);
        if (!needsStat) {
            item.kind = entry->d_type == DT_DIR ? FolderListing::Kind::folder : FolderListing::Kind::other;
        } else {
            struct stat status {};
            if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the listing: nothing to record. Any other failure leaves the folder incomplete.
                if (errno != ENOENT)
                    listing.complete = false;
                continue;
            }
            // The stat does not follow links, so a symbolic link is always recorded as other.
            item.kind = S_ISREG(status.st_mode) ? FolderListing::Kind::regularFile
                : S_ISDIR(status.st_mode)       ? FolderListing::Kind::folder
                                                : FolderListing::Kind::other;
            item.size = qint64(status.st_size);
            item.modified = secondsOf(status.st_mtim);
        }
        listing.entries.push_back(std::move(item));
    }
    ::closedir(stream);
    return listing;
}

qint64 packageSizeAt(int folder, const char* name)
{
    FolderChain chain;
    // Opening with followLink false fails on a link, so a package that is a link counts 0.
    if (chain.start(folder, name, false) != 0)
        return 0;
    qint64 total = 0;
    sumPackage(chain, total);
    return total;
}

FileDescriptor openFolderAt(int parent, const QByteArray& name)
{
    // O_NOFOLLOW makes openat fail on a symbolic link, so a link is never entered as a folder.
    return FileDescriptor(::openat(parent, name.constData(), folderFlags | O_NOFOLLOW));
}

namespace {

// Removes the entry and what it holds down to `levelsLeft` folders below it; a folder at the last
// level is removed only when it is empty.
bool removeEntryWithin(int parent, const QByteArray& name, int levelsLeft)
{
    const FileDescriptor folder = openFolderAt(parent, name);
    if (!folder.isOpen())
        return ::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT;
    // Below this depth the folder is not listed, so the final rmdir succeeds only if it is empty.
    // The children's results are not checked; that rmdir alone reports.
    if (levelsLeft > 0) {
        const FolderListing listing = listFolder(folder.get(), false);
        for (const FolderListing::Entry& entry : listing.entries)
            removeEntryWithin(folder.get(), listing.nameOf(entry).toByteArray(), levelsLeft - 1);
    }
    // AT_REMOVEDIR fails on a folder that still holds something, so a tree left partly removed
    // reports false.
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

bool removeEntryAt(int parent, const QByteArray& name)
{
    return removeEntryWithin(parent, name, deepestWalkedFolderLevel);
}

bool remakeEmptyFolder(const QString& path)
{
    const QFileInfo folder(path);
    const FileDescriptor parent(::open(QFile::encodeName(folder.path()).constData(), folderFlags));
    // With no parent to open, mkpath makes the whole path, parents included.
    if (!parent.isOpen())
        return QDir().mkpath(path);   // nothing there yet to remove
    const QByteArray name = QFile::encodeName(folder.fileName());
    // A folder that could not be removed, such as one deeper than the walk limit, is not made
    // again, and false is returned.
    return removeEntryAt(parent.get(), name) && ::mkdirat(parent.get(), name.constData(), 0777) == 0;
}
