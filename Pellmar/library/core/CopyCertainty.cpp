#include "Pellmar/library/Library.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Hashing.h"
#include "Pellmar/library/engine/CopySplit.h"
#include "Pellmar/library/frame/AliveGuard.h"

#include <QHash>

#include <tuple>
#include <utility>

namespace {

struct OtherCopy {
    qint64 fileID = 0;
    QString path;
};

// What comparing one copy with the others found: the other copies equal to it and whether any
// differs, and the digest of its whole content when one does.
struct Comparison {
    QList<qint64> equal;
    bool anyDiffers = false;
    QString digest;
};

Comparison compareCopies(const QString& path, const QList<OtherCopy>& others)
{
    Comparison found;
    for (const OtherCopy& other : others) {
        try {
            if (sameContent(path, other.path))
                found.equal.append(other.fileID);
            else
                found.anyDiffers = true;
        } catch (const FileError&) {
            // A copy that cannot be read now proves nothing either way.
        }
    }
    if (found.anyDiffers) {
        try {
            found.digest = contentHash(path);
        } catch (const FileError&) {
            found.anyDiffers = false;   // without its digest the copy cannot be keyed apart
        }
    }
    return found;
}

} // namespace

QCoro::Task<SettledCopy> Library::settleCopy(Item item, Location location)
{
    const AliveGuard alive(this);
    SettledCopy settled{.item = item};
    const std::optional<QString> path = location.local ? url(location) : std::nullopt;
    // A file the quick hash reads whole, or content that was never hashed, has no copy to doubt.
    if (!path || !outgrowsQuickHash(location.size) || item.quickHash.size() < 64
        || item.quickHash.startsWith(QStringLiteral("unhashed:")))
        co_return settled;
    QList<Location> locations;
    Item former = item;
    try {
        std::optional<Item> stored;
        std::tie(locations, stored) = co_await alive(readIndex().run([item](Index& ix) {
            return std::pair(Index::locationsOfItem(item.id, ix.database()), ix.itemByHash(item.quickHash));
        }));
        if (stored && stored->id == item.id)
            former = *stored;   // with every fact, which the split's parts start from
    } catch (const DatabaseError&) {
        co_return settled;   // nothing known of other copies: no claim is made on them
    }
    QList<OtherCopy> others;
    for (const Location& other : locations) {
        if (other.id == location.id || !other.local)
            continue;
        if (const std::optional<QString> otherPath = url(other))
            others.append(OtherCopy{other.id, *otherPath});
    }
    if (others.isEmpty())
        co_return settled;

    const Comparison found = co_await alive(
        pools_.run(Priority::userInitiated, [path = *path, others] { return compareCopies(path, others); }));
    settled.equalCopies = found.equal.size();
    if (!found.anyDiffers)
        co_return settled;

    // The copy and those equal to it leave the item for one of their own content.
    QList<Location> leaving{location};
    QList<Location> staying;
    for (const Location& other : locations) {
        if (found.equal.contains(other.id))
            leaving.append(other);
        else if (other.id != location.id)
            staying.append(other);
    }
    QHash<QString, Source> sources;
    for (const Source& source : sources_)
        sources.insert(source.id, source);
    const QString key = item.quickHash.left(64) + found.digest;
    const Index::CopySplit split = co_await alive(pools_.run(
        Priority::userInitiated, [former, key, leaving, staying, sources, proxies = proxyDirectory_] {
            return splitOff(former, key, leaving, staying, sources, proxies);
        }));
    Item separate = split.item;
    QString heldBy;
    try {
        heldBy = co_await alive(index().run([split](Index& ix) { return ix.separateCopies(split); }));
    } catch (const DatabaseError& error) {
        setLastError(error.description());
    }
    // Not stored, or another split made the item of this content before and holds the copies now.
    if (heldBy != separate.id) {
        co_await alive(pools_.run(Priority::userInitiated, [separate, proxies = proxyDirectory_] {
            removeSplitPictures(separate, proxies);
        }));
        if (heldBy.isEmpty())
            co_return settled;
        separate.id = heldBy;
    }
    settled.item = separate;
    settled.separated = true;
    co_await alive(refreshAfterFileChange());
    co_return settled;
}
