/*
 * Lists a camera card's media files through a name-sorted physical fts walk of each card root into
 * one CardListing, hashes listed files, and checks a copy by flushing it and comparing it byte for
 * byte with the card file past the page cache. The identity that verifyCopy returns is what
 * deleteWithCompanion takes, so a card file is deleted only after its copy was verified; the
 * delete re-checks that identity inside the opened folder before unlinking.
 */
#include "Pellmar/media/CardFiles.h"

#include "Pellmar/index/Hashing.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ScanningRules.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// fts comparator: siblings are visited in byte order of their names, so an unchanged card lists in
// the same order on every walk.
int byName(const FTSENT** a, const FTSENT** b)
{
    return std::strcmp((*a)->fts_name, (*b)->fts_name);
}

bool isCompanionName(const char* name)
{
    return name[0] == '.' && name[1] == '_';
}

void appendCardFiles(const QString& root, CardListing& listing)
{
    const QByteArray nativeRoot = QFile::encodeName(root);
    char* roots[] = {const_cast<char*>(nativeRoot.constData()), nullptr};
    // FTS_PHYSICAL: a symbolic link is reported as a link, which is not a regular file.
    FTS* tree = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, &byName);
    if (!tree)
        return;
    while (FTSENT* entry = fts_read(tree)) {
        // Level 0 is the walked root itself and FTS_DP the second, post-order visit of a folder;
        // neither can be a listed file.
        if (entry->fts_level == 0 || entry->fts_info == FTS_DP)
            continue;
        if (entry->fts_info == FTS_D && entry->fts_level > deepestWalkedFolderLevel) {
            qCInfo(logIndex) << "Left out a card folder more than" << deepestWalkedFolderLevel << "levels deep:"
                             << entry->fts_path;
            fts_set(tree, entry, FTS_SKIP);
            continue;
        }
        const bool hidden = entry->fts_name[0] == '.';
        // A hidden folder is skipped without a count, so its files are never seen; hidden files
        // still go on to the media-kind check below.
        if (hidden && entry->fts_info == FTS_D)
            fts_set(tree, entry, FTS_SKIP);
        if (entry->fts_info != FTS_F)
            continue;
        const QByteArray nativePath(entry->fts_path, entry->fts_pathlen);
        const QString path = QFile::decodeName(nativePath);
        // The extension is ASCII even where the rest of the name is not UTF-8.
        const auto kind = mediaKindForExtension(path);
        if (!kind)
            continue;
        if (hidden) {
            if (!isCompanionName(entry->fts_name))
                ++listing.leftOut.hiddenNames;
            continue;
        }
        // Decoding then encoding reproduces the bytes only for a name that decodes losslessly; a
        // mismatch means the QString path would not reach this file again.
        if (QFile::encodeName(path) != nativePath) {
            qCWarning(logIndex) << "Left a card file on the card, its name is not UTF-8:"
                                << nativePath.toPercentEncoding("/");
            ++listing.leftOut.unreadableNames;
            continue;
        }
        const struct stat& status = *entry->fts_statp;
        // The nanoseconds become a fraction of a second: st_mtim of 12 s and 500000000 ns gives
        // 12.5.
        listing.files.append(CardFile{path, qint64(status.st_size),
                                      double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9, *kind});
    }
    fts_close(tree);
}

FileDescriptor openFolder(const QString& path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool sameContents(int copy, int original, qint64 size)
{
    constexpr qsizetype chunk = 1 << 20;
    QByteArray copyBytes(chunk, Qt::Uninitialized);
    QByteArray originalBytes(chunk, Qt::Uninitialized);
    qint64 compared = 0;
    for (;;) {
        const qint64 fromCopy = readFully(copy, copyBytes);
        const qint64 fromOriginal = readFully(original, originalBytes);
        if (fromCopy < 0 || fromOriginal < 0 || fromCopy != fromOriginal)
            return false;
        // Both files ended together: equal only when the bytes compared add up to the listed size,
        // so a file that shrank or grew since its size was checked fails. Size 2.5 MiB: the loop
        // ends once the counts add to 2621440.
        if (fromCopy == 0)
            return compared == size;
        if (std::memcmp(copyBytes.constData(), originalBytes.constData(), size_t(fromCopy)) != 0)
            return false;
        compared += fromCopy;
    }
}

} // namespace

// DCIM is walked before PRIVATE, each appending to the same listing; the card root is walked only
// when neither exists.
CardListing scanCard(const QString& root)
{
    CardListing listing;
    QStringList cardRoots;
    for (const QString& name : {QStringLiteral("DCIM"), QStringLiteral("PRIVATE")}) {
        const QString candidate = QDir(root).filePath(name);
        if (QFileInfo::exists(candidate))
            cardRoots.append(candidate);
    }
    if (cardRoots.isEmpty())
        cardRoots.append(root);
    for (const QString& cardRoot : cardRoots)
        appendCardFiles(cardRoot, listing);
    return listing;
}

QHash<QString, QString> cardQuickHashes(const QList<CardFile>& files)
{
    QHash<QString, QString> hashes;
    for (const CardFile& file : files) {
        if (file.size < 1)
            continue;
        try {
            hashes.insert(file.url, quickHash(file.url, file.size));
        } catch (const FileError&) {
            // An unreadable file gets no hash.
        }
    }
    return hashes;
}

std::optional<FileIdentity> verifyCopy(const QString& copyPath, const CardFile& original)
{
    return verifyCopy(RegularFile(copyPath), copyPath, original);
}

std::optional<FileIdentity> verifyCopy(const RegularFile& copy, const QString& copyPath, const CardFile& original)
{
    const FileDescriptor folder = openFolder(QFileInfo(copyPath).absolutePath());
    const RegularFile card(original.url);
    // Equal identities mean copyPath names the card file itself, which would always compare equal
    // to itself.
    if (!copy.isOpen() || !folder.isOpen() || !card.isOpen() || copy.identity() == card.identity())
        return std::nullopt;
    if (copy.status().st_size != original.size || card.status().st_size != original.size)
        return std::nullopt;
    // On the disk for good, then read back from it rather than from the pages just written.
    if (::fsync(copy.descriptor()) != 0 || ::fsync(folder.get()) != 0)
        return std::nullopt;
    ::posix_fadvise(copy.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(card.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
    if (!sameContents(copy.descriptor(), card.descriptor(), original.size))
        return std::nullopt;
    // The identity comes from the descriptor that was compared, so deleteWithCompanion can unlink
    // just this file.
    return card.identity();
}

bool deleteWithCompanion(const QString& path, const FileIdentity& verified)
{
    const QFileInfo file(path);
    const FileDescriptor folder(
        ::open(QFile::encodeName(file.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const QByteArray name = QFile::encodeName(file.fileName());
    // With AT_SYMLINK_NOFOLLOW a link at the name is examined itself, so its identity never equals
    // the verified file's and it is left alone.
    struct stat status {};
    // Linux unlinks by name only: the name is looked at once more, in the folder it is unlinked from,
    // right before the unlink.
    if (!folder.isOpen() || ::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || FileIdentity::of(status) != verified || ::unlinkat(folder.get(), name.constData(), 0) != 0)
        return false;
    ::unlinkat(folder.get(), ("._" + name).constData(), 0);
    // The companion's unlink result is ignored: with none present the call still succeeds, since
    // the card file itself is gone.
    return true;
}
