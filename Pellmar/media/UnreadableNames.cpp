#include "Pellmar/media/UnreadableNames.h"

#include "Pellmar/media/ScanningRules.h"

#include <QList>
#include <QString>

#include <sys/stat.h>

namespace {

// Counts by the rules of a walk, through one chain of folders opened relative to their parents.
class LeftOutCount {
public:
    explicit LeftOutCount(const std::function<bool()>& stopRequested)
        : stopRequested_(stopRequested)
    {
    }

    // The files for an entry of the chain's deepest folder.
    qint64 filesFor(FolderChain& chain, const FolderListing::Entry& entry, QByteArrayView name, int depth)
    {
        if (name.startsWith('.'))
            return 0;
        if (entry.kind != FolderListing::Kind::folder) {
            const bool file = entry.kind == FolderListing::Kind::regularFile || isRegularFile(chain.descriptor(), name);
            return file && name != QByteArrayView("Icon\r") ? 1 : 0;
        }
        // Where it is not UTF-8, the name is read with replacement characters: the rules look at its
        // ASCII parts only (a leading ".", an extension, the names of skipped folders).
        const QString readable = QString::fromUtf8(name);
        if (refusesFolderName(readable))
            return 0;
        if (isPackageName(readable))
            return 1;
        if (depth > deepestWalkedFolderLevel || lost_ || (stopRequested_ && stopRequested_()))
            return 0;
        if (chain.descend(name.toByteArray().constData(), false) != 0)
            return 0;
        const FolderListing listing = listFolder(chain.descriptor(), false);
        qint64 files = 0;
        if (!holdsProjectMarker(listing)) {
            for (const FolderListing::Entry& inner : listing.entries)
                files += filesFor(chain, inner, listing.nameOf(inner), depth + 1);
        }
        // A folder moved away meanwhile leaves the chain elsewhere: the count goes no further.
        lost_ = lost_ || !chain.ascend();
        return files;
    }

private:
    // A listing that did not look at its files gives them as other entries.
    static bool isRegularFile(int folder, QByteArrayView name)
    {
        struct stat status {};
        return ::fstatat(folder, name.toByteArray().constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode);
    }

    const std::function<bool()>& stopRequested_;
    bool lost_ = false;
};

} // namespace

bool holdsProjectMarker(const FolderListing& listing)
{
    static const QList<QByteArray> markers = [] {
        QList<QByteArray> names;
        for (const QString& marker : projectMarkers())
            names.append(marker.toUtf8());
        return names;
    }();
    for (const FolderListing::Entry& entry : listing.entries) {
        const QByteArrayView name = listing.nameOf(entry);
        for (const QByteArray& marker : markers) {
            if (name == marker)
                return true;
        }
    }
    return false;
}

qint64 filesLeftOutBelow(int folder, const FolderListing::Entry& entry, QByteArrayView name, int depth,
                         const std::function<bool()>& stopRequested)
{
    FolderChain chain;
    if (chain.start(folder, ".", false) != 0)
        return 0;
    return LeftOutCount(stopRequested).filesFor(chain, entry, name, depth);
}
