#include "Pellmar/library/engine/FullDigestPass.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Hashing.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/CopySplit.h"
#include "Pellmar/library/engine/IdleMonitor.h"
#include "Pellmar/library/engine/WorkerControl.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosIndexing.h"
#include "Pellmar/media/PhotosReading.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/platform/Defaults.h"

#include <QElapsedTimer>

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
    bool swept = false;
    quint64 sweptAfterRuns = 0;    // quick-index runs started when the sweep ended
    QString afterItemID;           // where the sweep goes on
    QSet<QString> unreachedItems;  // items with a file that could not be read
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    qint64 filesRead = 0;
    qint64 bytesRead = 0;
    qint64 itemsSplit = 0;
    QElapsedTimer elapsed;
};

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

// Reads one window's missing digests, keeps them, and splits the items whose files differ.
QCoro::Task<qint64> settleWindow(Library& library, FullDigestPass::State& state, QList<Index::FullCopy> copies)
{
    if (copies.isEmpty())
        co_return 0;
    const AliveGuard alive(&library);
    QHash<QString, Source> sources;
    for (const Source& source : library.sources())
        sources.insert(source.id, source);
    // A drive that is away is never read: its files wait for a later run.
    const QSet<QString> available = co_await alive(library.pools().run(
        Priority::utility, [sources = sources.values()] { return availableSources(sources); }));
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
    for (const Index::FullCopy& copy : copies) {
        if (!copy.digest)
            state.unreachedItems.insert(copy.itemID);
    }

    qint64 split = 0;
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
            ++split;
        }
    }
    co_return split;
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

void FullDigestPass::resume()
{
    if (!mayRead(library_)) {
        state_->stop->store(true);
        return;
    }
    if (state_->running) {
        state_->stop->store(false);   // a stop asked for a moment ago no longer holds
        return;
    }
    // Files indexed since the sweep ended may have joined items: the items are gone over again,
    // and only files without a current digest are read.
    if (state_->swept && library_.workers().quickRunsStarted() != state_->sweptAfterRuns) {
        state_->swept = false;
        state_->afterItemID.clear();
    }
    if (state_->swept && state_->unreachedItems.isEmpty())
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
    const auto goesOn = [&] { return !state->stop->load() && mayRead(library); };
    qint64 split = 0;
    try {
        if (state->swept) {
            // Started again for the items with a file that could not be read, a drive away maybe.
            const QStringList ids = std::exchange(state->unreachedItems, {}).values();
            const QList<Index::FullCopy> copies =
                co_await alive(library.readIndex().run([ids](Index& ix) { return ix.undigestedCopiesOf(ids); }));
            split += co_await settleWindow(library, *state, copies);
        }
        // goesOn is asked again after each window: a stop asked for and taken back (resume) while
        // a window was read leaves the pass going on.
        while (!state->swept && goesOn()) {
            const Index::UndigestedCopies step = co_await alive(library.readIndex().run(
                [after = state->afterItemID](Index& ix) { return ix.undigestedCopies(after, itemsPerStep); }));
            split += co_await settleWindow(library, *state, step.copies);
            if (state->stop->load())
                continue;   // stopped inside the window: its items are looked at again from its start
            state->afterItemID = step.lastItemID;
            state->swept = step.lastItemID.isEmpty();
            state->sweptAfterRuns = library.workers().quickRunsStarted();
            qCInfo(logIndex, "full digests: %lld files read (%lld bytes) in %lld ms, %lld items split so far",
                   state->filesRead, state->bytesRead, qint64(state->elapsed.elapsed()), state->itemsSplit + split);
        }
    } catch (const DatabaseError& error) {
        qCInfo(logIndex, "the full digest pass stopped: %s", qUtf8Printable(error.description()));
    }
    state->itemsSplit += split;
    state->running = false;
    if (state->swept)
        qCInfo(logIndex, "full digests done: %lld files read (%lld bytes) in %lld ms, %lld items split, %lld items wait "
                         "for a drive",
               state->filesRead, state->bytesRead, qint64(state->elapsed.elapsed()), state->itemsSplit,
               qint64(state->unreachedItems.size()));
    if (split > 0)
        co_await alive(library.refreshAfterFileChange());
}
