#include "Pellmar/library/engine/FullDigestPass.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Hashing.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/CopySplit.h"
#include "Pellmar/library/engine/IdleMonitor.h"
#include "Pellmar/library/engine/SourceSweep.h"
#include "Pellmar/library/engine/WorkerControl.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosIndexing.h"
#include "Pellmar/media/PhotosReading.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/VolumeService.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>

namespace {

// Items looked at per read of the index, and files read per utility job.
constexpr qint64 itemsPerStep = 500;
constexpr qsizetype filesPerJob = 8;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct Read {
    QHash<qint64, QString> digests;   // by file id
    qint64 bytes = 0;
};

// The digest of one copy read now; nothing when it cannot be reached or read, or the pass stops.
// Blocks on the disk.
std::optional<QString> readDigest(const Index::FullCopy& copy, const Source& source, const StopFlag& stop)
{
    const auto stopRequested = [stop] { return stop->load(); };
    try {
        if (!copy.file.assetID.isEmpty()) {
            const std::shared_ptr<PhotoLibrary> photos = sharedPhotoLibrary();
            if (source.kind != SourceKind::photos || !hasPhotosAccess(*photos) || !photos->isReadable())
                return std::nullopt;
            return photosAssetDigest(*photos, copy.file.assetID, stopRequested);
        }
        return contentHash(source.rootPath + QLatin1Char('/') + copy.file.relativePath, stopRequested);
    } catch (const std::exception&) {
        return std::nullopt;   // unreadable now: it proves nothing either way
    }
}

// Reads the copies without a digest that are on this computer, on a source that is here now, until
// the pass stops. Blocks on the disk.
Read readDigests(const QList<Index::FullCopy>& copies, const QHash<QString, Source>& sources,
                 const QSet<QString>& available, const StopFlag& stop)
{
    Read read;
    for (const Index::FullCopy& copy : copies) {
        if (stop->load())
            break;
        if (copy.digest || !copy.file.local || !available.contains(copy.file.sourceID))
            continue;
        if (const std::optional<QString> digest = readDigest(copy, sources.value(copy.file.sourceID), stop)) {
            read.digests.insert(copy.file.id, *digest);
            read.bytes += copy.file.size;
        }
    }
    return read;
}

// The parts of one item by digest: the files whose digest differs from the one the item stays
// with, grouped by digest. The item stays with the content of the file it is named after (the one
// the user saw, and marked favorite), else of its first file read. Files without a digest stay.
struct ItemParts {
    QString itemID;
    QString itemKey;
    QList<Location> staying;
    QList<std::pair<QString, QList<Location>>> leaving;
};

QString nameOf(const Index::FullCopy& copy)
{
    return copy.file.relativePath.mid(copy.file.relativePath.lastIndexOf(u'/') + 1);
}

QList<ItemParts> partsOf(const QList<Index::FullCopy>& copies)
{
    QList<ItemParts> items;
    for (qsizetype first = 0, end = 0; first < copies.size(); first = end) {
        for (end = first; end < copies.size() && copies[end].itemID == copies[first].itemID; ++end) {
        }
        std::optional<QString> standing;
        for (qsizetype i = first; i < end; ++i) {
            const Index::FullCopy& copy = copies[i];
            if (copy.digest && (!standing || nameOf(copy) == copy.itemName))
                standing = copy.digest;
            if (standing && nameOf(copy) == copy.itemName)
                break;
        }
        ItemParts item{.itemID = copies[first].itemID, .itemKey = copies[first].itemKey};
        for (qsizetype i = first; i < end; ++i) {
            const Index::FullCopy& copy = copies[i];
            if (!copy.digest || *copy.digest == *standing) {
                item.staying.append(copy.file);
                continue;
            }
            auto group = std::find_if(item.leaving.begin(), item.leaving.end(),
                                      [&](const auto& part) { return part.first == *copy.digest; });
            if (group == item.leaving.end())
                item.leaving.append({*copy.digest, {copy.file}});
            else
                group->second.append(copy.file);
        }
        if (!item.leaving.isEmpty())
            items.append(item);
    }
    return items;
}

} // namespace

struct FullDigestPass::State {
    bool running = false;
    bool caughtUp = false;          // the last pass ended with nothing left to look at
    quint64 caughtUpAfterRuns = 0;  // quick-index runs started when it ended
    SourceSweep sweep;
    QSet<QString> unreachedItems;   // items with a file on a source here that could not be read
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    qint64 filesRead = 0;
    qint64 bytesRead = 0;
    qint64 itemsSplit = 0;
    QElapsedTimer elapsed;
};

namespace {

// Where the pass stands between starts: the sources whose items were all gone over, every copy
// that could be read read, and the last file row there was when that was so.
const QString checkedSourcesKey = QStringLiteral("fullDigestCheckedSources");
const QString checkedThroughKey = QStringLiteral("fullDigestCheckedThroughFileID");
// Files hashed again into an item since their source was gone over, whose items wait to be looked
// at; past this many, every source is gone over again instead.
const QString waitingFilesKey = QStringLiteral("fullDigestWaitingFileIDs");
constexpr qsizetype waitingFilesKept = 1000;

// Keeps the files hashed again that the index reports (`linked`, nothing when it kept too many)
// among those waiting: a file changed in place keeps its row, so that only the rows up to the last
// one gone over need keeping; rows added since are found by their id.
void keepLinkedFiles(Defaults& defaults, const std::optional<QList<qint64>>& linked, qint64 sweepFrom)
{
    const QStringList stored = defaults.stringList(waitingFilesKey);
    QStringList waiting = stored;
    const qint64 through = std::max(defaults.integer(checkedThroughKey), sweepFrom);
    for (const qint64 id : linked.value_or(QList<qint64>())) {
        if (id <= through)
            waiting.append(QString::number(id));
    }
    waiting.removeDuplicates();
    if (!linked || waiting.size() > waitingFilesKept) {
        defaults.set(checkedSourcesKey, QStringList());
        waiting.clear();
    }
    if (waiting != stored)
        defaults.set(waitingFilesKey, waiting);
}

} // namespace

void forgetDigestsGoneOver(Defaults& defaults, const QSet<QString>& sourceIDs)
{
    QStringList checked = defaults.stringList(checkedSourcesKey);
    if (checked.removeIf([&](const QString& id) { return sourceIDs.contains(id); }) > 0)
        defaults.set(checkedSourcesKey, checked);
}

namespace {

// Whether the pass may read now: as the other background workers, only while the user is away
// and the machine neither warm nor on battery (when the settings say so), and never beside quick
// indexing.
bool mayRead(Library& library)
{
    const IdleMonitor& idle = library.idle();
    const bool batteryBlocks = idle.onBattery() && library.defaults().boolean(QStringLiteral("notOnBattery"));
    return idle.isIdle() && !idle.isHot() && !batteryBlocks && !library.workers().quickIndexUnderWay();
}

struct Settled {
    qint64 split = 0;
    QSet<QString> unreachedSources;   // sources with a copy on this computer left without a digest
};

// Reads one window's missing digests on the sources here (`available`), keeps them, and splits the
// items whose files differ.
QCoro::Task<Settled> settleWindow(Library& library, FullDigestPass::State& state, QHash<QString, Source> sources,
                                  QSet<QString> available, QList<Index::FullCopy> copies)
{
    Settled settled;
    if (copies.isEmpty())
        co_return settled;
    const AliveGuard alive(&library);
    for (qsizetype start = 0; start < copies.size() && !state.stop->load(); start += filesPerJob) {
        const QList<Index::FullCopy> some = copies.mid(start, filesPerJob);
        const Read read = co_await alive(library.pools().run(
            Priority::utility, [some, sources, available, stop = state.stop] { return readDigests(some, sources, available, stop); }));
        if (!read.digests.isEmpty()) {
            co_await alive(library.index().run([some, digests = read.digests](Index& ix) {
                for (const Index::FullCopy& copy : some) {
                    if (digests.contains(copy.file.id))
                        ix.setContentDigest(copy.file.id, copy.file.size, copy.file.modified, digests.value(copy.file.id));
                }
            }));
        }
        for (qsizetype i = start; i < start + some.size(); ++i) {
            if (const auto digest = read.digests.constFind(copies[i].file.id); digest != read.digests.cend())
                copies[i].digest = *digest;
        }
        state.filesRead += read.digests.size();
        state.bytesRead += read.bytes;
    }
    if (!state.stop->load()) {
        for (const Index::FullCopy& copy : copies) {
            if (copy.digest || !copy.file.local)
                continue;
            settled.unreachedSources.insert(copy.file.sourceID);
            if (available.contains(copy.file.sourceID))
                state.unreachedItems.insert(copy.itemID);
        }
    }

    for (const ItemParts& parts : partsOf(copies)) {
        const std::optional<Item> former =
            co_await alive(library.readIndex().run([key = parts.itemKey](Index& ix) { return ix.itemByHash(key); }));
        if (!former || former->id != parts.itemID)
            continue;
        QList<Location> staying = parts.staying;
        for (const auto& [digest, leaving] : parts.leaving) {
            const QString key = former->quickHash.left(64) + digest;
            const Index::CopySplit copySplit = co_await alive(library.pools().run(
                Priority::utility, [former = *former, key, leaving, staying, sources, proxies = library.proxyDirectory()] {
                    return splitOff(former, key, leaving, staying, sources, proxies);
                }));
            const QString heldBy =
                co_await alive(library.index().run([copySplit](Index& ix) { return ix.separateCopies(copySplit); }));
            if (heldBy != copySplit.item.id) {
                co_await alive(library.pools().run(Priority::utility, [item = copySplit.item, proxies = library.proxyDirectory()] {
                    removeSplitPictures(item, proxies);
                }));
            }
            ++settled.split;
        }
    }
    // Favorites kept through a rebuild by a content digest return once their content's item is settled.
    if (!state.stop->load()) {
        QList<qint64> fileIDs;
        for (const Index::FullCopy& copy : copies)
            fileIDs.append(copy.file.id);
        if (co_await alive(library.index().run([fileIDs](Index& ix) { return ix.returnKeptFavorites(fileIDs); })) > 0)
            co_await alive(library.reloadFavorites());
    }
    co_return settled;
}

} // namespace

FullDigestPass::FullDigestPass(Library& library)
    : library_(library)
    , state_(std::make_shared<State>())
    , idleChanges_(QObject::connect(&library.idle(), &IdleMonitor::changed, &library, [this] { resume(); }))
    , workerChanges_(QObject::connect(&library, &Library::changed, &library, [this](Library::Prop property) {
        if (property == Library::Prop::worker)
            resume();   // a quick-index run that starts stops the reads
    }))
{
}

FullDigestPass::~FullDigestPass()
{
    QObject::disconnect(idleChanges_);
    QObject::disconnect(workerChanges_);
    state_->stop->store(true);
}

void FullDigestPass::afterQuickIndex()
{
    Tasks::start(keepLinkedThenResume());
}

QCoro::Task<> FullDigestPass::keepLinkedThenResume()
{
    const AliveGuard alive(&library_);
    try {
        const std::optional<QList<qint64>> linked =
            co_await alive(library_.index().run([](Index& ix) { return ix.takeLinkedFiles(); }));
        keepLinkedFiles(library_.defaults(), linked, state_->sweep.fromFileID);
    } catch (const DatabaseError& error) {
        qCInfo(logIndex, "the files hashed again could not be noted for the full digest pass: %s",
               qUtf8Printable(error.description()));
    }
    resume();
}

void FullDigestPass::resume()
{
    // The user may be away before the index has its tables: the start-up starts the pass once
    // they are there.
    if (!library_.indexMigrated)
        return;
    if (!mayRead(library_)) {
        state_->stop->store(true);
        return;
    }
    if (state_->running) {
        state_->stop->store(false);   // a stop asked for a moment ago no longer holds
        return;
    }
    // Nothing can have changed for the pass but what a quick-index run writes.
    if (state_->caughtUp && library_.workers().quickRunsStarted() == state_->caughtUpAfterRuns
        && state_->unreachedItems.isEmpty())
        return;
    state_->running = true;
    state_->stop->store(false);
    Tasks::start(pass(library_, state_));
}

QCoro::Task<> FullDigestPass::pass(Library& library, std::shared_ptr<State> state)
{
    const AliveGuard alive(&library);
    if (!state->elapsed.isValid())
        state->elapsed.start();
    const quint64 runsBefore = library.workers().quickRunsStarted();
    const auto goesOn = [&] { return !state->stop->load() && mayRead(library); };
    Defaults& defaults = library.defaults();
    qint64 split = 0;
    bool caughtUp = false;
    try {
        // Which sources can be read is asked once a pass, of the volume monitor's list: copies on the
        // others are passed over by the queries, never one by one.
        const QList<Source> all = library.sources();
        QHash<QString, Source> sources;
        for (const Source& source : all)
            sources.insert(source.id, source);
        const QSet<QString> available = co_await alive(library.pools().run(
            Priority::utility, [all, volumes = &library.volumes()] { return availableSources(all, *volumes); }));
        // Files hashed again since the last pass, a file changed in place among them.
        const std::optional<QList<qint64>> linked =
            co_await alive(library.index().run([](Index& ix) { return ix.takeLinkedFiles(); }));
        keepLinkedFiles(defaults, linked, state->sweep.fromFileID);
        const QStringList stored = defaults.stringList(checkedSourcesKey);
        QSet<QString> checked(stored.cbegin(), stored.cend());
        const auto forget = [&](const QSet<QString>& unreached) {
            if (checked.intersects(unreached)) {
                checked -= unreached;
                defaults.set(checkedSourcesKey, QStringList(checked.cbegin(), checked.cend()));
            }
        };

        if (const QStringList waiting = defaults.stringList(waitingFilesKey); !waiting.isEmpty() && goesOn()) {
            QList<qint64> ids;
            for (const QString& id : waiting)
                ids.append(id.toLongLong());
            const QList<Index::FullCopy> copies =
                co_await alive(library.readIndex().run([ids](Index& ix) { return ix.undigestedCopiesOfFiles(ids); }));
            const Settled settled = co_await settleWindow(library, *state, sources, available, copies);
            split += settled.split;
            if (!state->stop->load()) {
                forget(settled.unreachedSources);
                QStringList still = defaults.stringList(waitingFilesKey);
                still.removeIf([&](const QString& id) { return waiting.contains(id); });
                defaults.set(waitingFilesKey, still);
            }
        }
        // Favorites that a rebuild kept by the digest of their content wait for a file of it, which
        // may now be alone in its item and so in no item the pass reads otherwise.
        if (goesOn()) {
            const QList<Index::FullCopy> copies =
                co_await alive(library.readIndex().run([](Index& ix) { return ix.undigestedKeptFavoriteCopies(); }));
            split += (co_await settleWindow(library, *state, sources, available, copies)).split;
        }
        if (!state->unreachedItems.isEmpty() && goesOn()) {
            const QStringList ids = std::exchange(state->unreachedItems, {}).values();
            const QList<Index::FullCopy> copies =
                co_await alive(library.readIndex().run([ids](Index& ix) { return ix.undigestedCopiesOf(ids); }));
            split += (co_await settleWindow(library, *state, sources, available, copies)).split;
        }
        // Items that gained a file since the sources gone over were: one query.
        if (!checked.isEmpty() && goesOn()) {
            const qint64 through = defaults.integer(checkedThroughKey);
            const qint64 last = co_await alive(library.readIndex().run([](Index& ix) { return ix.lastFileID(); }));
            if (last > through) {
                const QList<Index::FullCopy> copies =
                    co_await alive(library.readIndex().run([through](Index& ix) { return ix.undigestedCopiesSince(through); }));
                const Settled settled = co_await settleWindow(library, *state, sources, available, copies);
                split += settled.split;
                if (!state->stop->load()) {
                    forget(settled.unreachedSources);
                    defaults.set(checkedThroughKey, last);
                }
            }
        }
        // The sources here not gone over yet, one after the other.
        QStringList toSweep = (available - checked).values();
        toSweep.sort();
        state->sweep.follow(toSweep);
        while (state->sweep.sourcesDone < toSweep.size() && goesOn()) {
            if (state->sweep.sourcesDone == 0 && state->sweep.afterItemID.isEmpty())
                state->sweep.fromFileID = co_await alive(library.readIndex().run([](Index& ix) { return ix.lastFileID(); }));
            const Index::UndigestedCopies step = co_await alive(library.readIndex().run(
                [sourceID = toSweep.at(state->sweep.sourcesDone), after = state->sweep.afterItemID](Index& ix) {
                    return ix.undigestedCopies(sourceID, after, itemsPerStep);
                }));
            const Settled settled = co_await settleWindow(library, *state, sources, available, step.copies);
            split += settled.split;
            if (state->stop->load())
                continue;   // stopped inside the window: its items are looked at again from its start
            state->sweep.unreached.unite(settled.unreachedSources);
            state->sweep.afterItemID = step.lastItemID;
            qCInfo(logIndex, "full digests: %lld files read (%lld bytes) in %lld ms, %lld items split so far",
                   state->filesRead, state->bytesRead, qint64(state->elapsed.elapsed()), state->itemsSplit + split);
            if (!step.lastItemID.isEmpty() || ++state->sweep.sourcesDone < toSweep.size())
                continue;
            // Files added while the sweep went on are the next pass's to look at.
            const qint64 through = checked.isEmpty() ? state->sweep.fromFileID
                                                     : std::min(state->sweep.fromFileID, defaults.integer(checkedThroughKey));
            checked.unite(QSet<QString>(toSweep.cbegin(), toSweep.cend()));
            checked -= state->sweep.unreached;
            defaults.set(checkedSourcesKey, QStringList(checked.cbegin(), checked.cend()));
            defaults.set(checkedThroughKey, through);
            state->sweep.sources.clear();
            break;
        }
        caughtUp = goesOn() && state->sweep.sources.isEmpty() && defaults.stringList(waitingFilesKey).isEmpty()
                   && library.workers().quickRunsStarted() == runsBefore;
    } catch (const DatabaseError& error) {
        qCInfo(logIndex, "the full digest pass stopped: %s", qUtf8Printable(error.description()));
    }
    state->itemsSplit += split;
    state->running = false;
    state->caughtUp = caughtUp;
    state->caughtUpAfterRuns = runsBefore;
    if (caughtUp && state->filesRead > 0)
        qCInfo(logIndex, "full digests done: %lld files read (%lld bytes) in %lld ms, %lld items split, %lld items wait "
                         "to be read again",
               state->filesRead, state->bytesRead, qint64(state->elapsed.elapsed()), state->itemsSplit,
               qint64(state->unreachedItems.size()));
    if (split > 0)
        co_await alive(library.refreshAfterFileChange());
}
