#include "Pellmar/library/Library.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/index/WalkedFiles.h"
#include "Pellmar/library/engine/ReadingMarks.h"
#include "Pellmar/library/engine/UnreadableNamesCount.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Post.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosReading.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/media/Walkers.h"
#include "Pellmar/platform/PlaceWords.h"
#include "Pellmar/platform/VolumeService.h"

#include <QCoroFuture>

#include <chrono>
#include <tuple>
#include <utility>

namespace {

// About how long one step of a scan's merge holds the index's writer: what a write of the user's
// waits for the merge at most (bench/results/merge_wait.md).
constexpr std::chrono::milliseconds mergeStep{10};

QString notConnected(const Source& source)
{
    return source.name + QStringLiteral(" is not connected");
}

// Why a source cannot be scanned now: the photo library's access is off, the source is away, or its
// volume is in place but nothing tells it apart from another one mounted in its place.
QString unavailable(const Source& source, const std::optional<MountedVolume>& indistinct = std::nullopt)
{
    if (source.kind == SourceKind::photos && !hasPhotosAccess(*sharedPhotoLibrary()))
        return photoAccessOff();
    if (indistinct)
        return QStringLiteral("%1 is not scanned: no UUID can be read for its volume, and nothing else tells it apart "
                              "from another volume mounted from %2 in its place, whose files would read as its files "
                              "deleted.")
            .arg(source.name, indistinct->device);
    return notConnected(source);
}

// Whether a source can be scanned now, and when not, the volume in its place that nothing tells
// apart; stats the volume, off the GUI thread.
struct Reach {
    bool available = false;
    std::optional<MountedVolume> indistinct;
};

Reach reachOf(const Source& source, const Volumes& volumes)
{
    if (isSourceAvailable(source, volumes))
        return {true, std::nullopt};
    return {false, volumeToldApartByNothing(source, volumes)};
}

// A file read when the program ended twice in a row may have been read beside the one that ended
// it, one its reader failed may have failed for the machine's sake: a look at its folder gives it,
// and the larger previews that failed so, one more try.
QFuture<qint64> retryDoubtfulFailures(Index& index, const QString& sourceID)
{
    return index.run([sourceID](Index& ix) { return ReadingMarks::retryDoubtfulFailures(ix, sourceID); });
}

// Shows the walk's running count; callable from the walking thread. `library` was made on the GUI thread.
void reportScanProgress(const QPointer<Library>& library, qint64 count)
{
    postTo(library, [count](Library& target) { target.setScanFound(count); });
}

} // namespace

QCoro::Task<> Library::rememberMountPoints(QStringList found)
{
    const AliveGuard alive(this);
    QStringList added;
    for (const QString& path : std::as_const(found)) {
        if (!knownMountPoints.contains(path)) {
            knownMountPoints.insert(path);
            added.append(path);
        }
    }
    if (added.isEmpty())
        co_return;
    try {
        co_await alive(index().run([added](Index& index) { index.rememberMountPoints(added); }));
    } catch (const DatabaseError&) {
        // The next walk that finds them stores them again.
        for (const QString& path : std::as_const(added))
            knownMountPoints.remove(path);
    }
}

QCoro::Task<> Library::scan(Source source)
{
    const AliveGuard alive(this);
    const bool photos = source.kind == SourceKind::photos;
    if (photos) {
        // Asking waits for the user's answer when they have not decided yet.
        if (!hasPhotosAccess(*sharedPhotoLibrary())) {
            co_await alive(requestPhotosAuthorization(*sharedPhotoLibrary()));
            setOnline(co_await alive(pools_.run(Priority::userInitiated, [sources = sources_, volumes = volumes_] {
                return availableSources(sources, *volumes);
            })));
        }
    }
    const auto available = [this, source] {
        return pools_.run(Priority::userInitiated, [source, volumes = volumes_] { return isSourceAvailable(source, *volumes); });
    };
    if (const Reach reach = co_await alive(
            pools_.run(Priority::userInitiated, [source, volumes = volumes_] { return reachOf(source, *volumes); }));
        !reach.available) {
        // A photo library that was never made has nothing to index yet, and nothing to report.
        const bool nothingIndexedYet = photos && hasPhotosAccess(*sharedPhotoLibrary()) && !sourceProgress_.contains(source.id);
        if (!nothingIndexedYet)
            setLastError(unavailable(source, reach.indistinct));
        co_return;
    }

    // The files of a folder source never listed whole are read soon after its walk: their first
    // reader starts beside the walk, instead of once the first photos wait for it. A source without
    // file rows has nothing to compare its walk with: the merge inserts its files as they come.
    bool hasFileRows = true;
    if (!photos) {
        bool listed = true;
        try {
            std::tie(listed, hasFileRows) = co_await alive(readIndex().run([id = source.id](Index& index) {
                return std::pair(index.listedSources().contains(id), index.hasFileRows(id));
            }));
        } catch (const DatabaseError&) {
            // Unknown: the reader starts when the first photos need it, and the walk is compared.
        }
        if (!listed)
            pools_.run(Priority::utility, [] { ReaderPool::shared().startAhead(); });
    }
    setScanning(source.name);
    setScanFound(0);
    const QPointer<Library> self(this);
    const auto walkOptions = [self, mounts = knownMountPoints] {
        ScanOptions options;
        options.collectFolders = true;
        options.progress = [self](qint64 count) { reportScanProgress(self, count); };
        options.knownMountPoints = mounts;
        return options;
    };
    ScanResult walked;
    std::shared_ptr<SteppedFileSync> merge;
    if (photos) {
        walked = co_await alive(pools_.run(Priority::userInitiated, [source, walkOptions] {
            return scanSource(source, QString(), walkOptions());
        }));
    } else {
        // A folder source's walk packs its files in path order as it goes, a reader compares them
        // with the rows beside it, and the index merges those that differ once the walk has ended,
        // in short steps: the user's own changes never wait for a slow drive's walk, and wait for
        // one step of the merge at most. A walk that ended without the source's root writes nothing.
        const auto files = std::make_shared<WalkedFiles>();
        walked = co_await alive(pools_.run(Priority::userInitiated, [source, walkOptions, files, volumes = volumes_,
                                                                     indexPath = index().path(), hasFileRows] {
            if (hasFileRows)
                files->compareWith(indexPath, source.id);
            return walkPacked(source, *files, walkOptions(), [&] { return isSourceAvailable(source, *volumes); });
        }));
        if (!walked.gaps.rootVanished)
            merge = std::make_shared<SteppedFileSync>(*files, source.id);
    }
    co_await alive(rememberMountPoints(walked.mountPoints));
    try {
        // Each step is a job of its own, queued behind the writes the user asked for meanwhile. The
        // log is written back between steps on a connection of its own, so that those writes do
        // not wait for the disk either.
        while (merge && !co_await alive(index().run([merge](Index& index) { return merge->step(index, mergeStep); }))) {
            if (SteppedFileSync::logWantsWriteBack(index()))
                co_await alive(pools_.run(Priority::userInitiated, [path = index().path()] { Index::writeBackLogAside(path); }));
        }
        // A drive unplugged during the walk: its rows stay as they are, and the user learns why.
        if (walked.gaps.rootVanished || (photos && !co_await alive(available()))) {
            setLastError(walked.failure.isEmpty() ? unavailable(source) : walked.failure);
            setScanning(std::nullopt);
            co_return;
        }
        if (photos) {
            co_await alive(index().run([walked, id = source.id](Index& index) { index.syncFiles(walked.files, id, walked.gaps); }));
        } else {
            co_await alive(index().run([walked, id = source.id](Index& index) {
                index.replaceSourceFolderRows(walked.folders, id, walked.gaps);
            }));
            co_await alive(recordUnreadableNames(*this, source.id, walked.unreadableNamesSeen()));
        }
        co_await alive(retryDoubtfulFailures(index(), source.id));
    } catch (const DatabaseError& error) {
        setLastError(error.description());
        setScanning(std::nullopt);
        co_return;
    }
    try {
        co_await alive(index().run([id = source.id](Index& index) { index.markSourceListed(id); }));
    } catch (const DatabaseError& error) {
        // The next start lists the source again.
        qCWarning(logWatch, "%s could not be marked as listed: %s", qUtf8Printable(source.name), error.what());
    }
    co_await alive(refreshStatus());
    co_await alive(refreshTrees());
    workers().startWorker();
    setScanning(std::nullopt);
}

QCoro::Task<> Library::rescan(Source source)
{
    const AliveGuard alive(this);
    if (const Reach reach = co_await alive(
            pools_.run(Priority::userInitiated, [source, volumes = volumes_] { return reachOf(source, *volumes); }));
        !reach.available) {
        setLastError(reach.indistinct ? unavailable(source, reach.indistinct) : notConnected(source));
        co_return;
    }
    setScanning(source.name);
    const ScanResult walked = co_await alive(
        pools_.run(Priority::userInitiated, [source] { return scanSource(source, QString()); }));
    if (walked.gaps.rootVanished) {
        // Everything would count as missing.
        setLastError(notConnected(source));
    } else {
        try {
            const Verification result = co_await alive(index().run(
                [files = walked.files, id = source.id](Index& index) { return index.fileStamps(files, id); }));
            setVerification(SourceVerification{source.name, result});
            if (source.kind == SourceKind::folder)
                co_await alive(recordUnreadableNames(*this, source.id, walked.unreadableNamesSeen()));
            if (co_await alive(retryDoubtfulFailures(index(), source.id)) > 0)
                workers().startWorker();
        } catch (const DatabaseError&) {
        }
    }
    setScanning(std::nullopt);
}

