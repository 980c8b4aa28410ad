#include "Pellmar/library/engine/TailCheckPass.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/SourceSweep.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/ContentKeys.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/VolumeService.h"

#include <algorithm>

namespace {

// Items looked at per read of the index, and tails read per background job, so that neither the
// views' reads nor the user's disk wait long behind the pass.
constexpr qint64 itemsPerStep = 500;
constexpr qsizetype tailsPerJob = 16;

// Where the pass stands between starts: the sources whose items were all gone over, every tail
// that could be read read, and the last file row there was when that was so.
const QString checkedSourcesKey = QStringLiteral("tailCheckedSources");
const QString checkedThroughKey = QStringLiteral("tailCheckedThroughFileID");

// The tails read now of the copies on the available sources (`sources`) whose tail is unknown, by
// file id; copies that cannot be read are left out. Blocks on the disk.
QHash<qint64, QString> readTails(const QList<Index::ContentCopy>& copies, const QHash<QString, Source>& sources,
                                 const Volumes& volumes)
{
    QHash<qint64, QString> tails;
    for (const Index::ContentCopy& copy : copies) {
        if (!copy.tailHash && sources.contains(copy.sourceID)) {
            if (const std::optional<QString> tail = readCopyTail(copy, sources, nullptr, volumes))
                tails.insert(copy.fileID, *tail);
        }
    }
    return tails;
}

struct Settled {
    qint64 reset = 0;                // files reset to be hashed again
    QSet<QString> unreachedItems;    // items with a file on an available source whose tail could not be read
    QSet<QString> unreachedSources;  // the sources of those files
};

// Reads the unknown tails of one window's copies on the available sources (`sources`), a few files
// to a background job, and settles their items.
QCoro::Task<Settled> settleWindow(Library& library, QHash<QString, Source> sources, QList<Index::ContentCopy> copies)
{
    if (copies.isEmpty())
        co_return Settled{};
    const AliveGuard alive(&library);
    QHash<qint64, QString> tails;
    for (qsizetype start = 0; start < copies.size(); start += tailsPerJob) {
        const QList<Index::ContentCopy> some = copies.mid(start, tailsPerJob);
        tails.insert(co_await alive(library.pools().run(
            Priority::background, [some, sources, volumes = &library.volumes()] { return readTails(some, sources, *volumes); })));
    }
    Settled settled;
    QList<std::pair<QString, QString>> items;   // id and key, in the order of the copies
    for (const Index::ContentCopy& copy : copies) {
        if (items.isEmpty() || items.last().first != copy.itemID)
            items.append({copy.itemID, copy.itemKey});
        if (!copy.tailHash && sources.contains(copy.sourceID) && !tails.contains(copy.fileID)) {
            settled.unreachedItems.insert(copy.itemID);
            settled.unreachedSources.insert(copy.sourceID);
        }
    }
    settled.reset = co_await alive(library.index().run([items, tails](Index& ix) {
        qint64 reset = 0;
        for (const auto& [itemID, key] : items)
            reset += ix.settleTails(itemID, key, tails);
        return reset;
    }));
    co_return settled;
}

} // namespace

struct TailCheckPass::State {
    bool running = false;
    bool askedAgain = false;       // a run ended while the pass was under way
    SourceSweep sweep;
    QSet<QString> unreachedItems;  // items with a file that could not be read
};

TailCheckPass::TailCheckPass(Library& library)
    : library_(library)
    , state_(std::make_shared<State>())
{
}

TailCheckPass::~TailCheckPass() = default;

void TailCheckPass::afterQuickIndex()
{
    if (library_.workers().quickIndexUnderWay())
        return;
    // A drive may have come back meanwhile: the pass under way looks again once it is done.
    if (state_->running) {
        state_->askedAgain = true;
        return;
    }
    state_->running = true;
    Tasks::start(pass(library_, state_));
}

QCoro::Task<> TailCheckPass::pass(Library& library, std::shared_ptr<State> state)
{
    const AliveGuard alive(&library);
    quint64 runsBefore = 0;
    const auto givesWay = [&library, &runsBefore] {
        return library.workers().quickIndexUnderWay() || library.workers().quickRunsStarted() != runsBefore;
    };
    Defaults& defaults = library.defaults();
    qint64 reset = 0;
    do {
        state->askedAgain = false;
        runsBefore = library.workers().quickRunsStarted();
        // Which sources can be read is asked once a pass, of the volume monitor's list: copies on the
        // others are passed over by the queries, never one by one.
        const QList<Source> all = library.sources();
        const QSet<QString> availableIDs = co_await alive(library.pools().run(
            Priority::background, [all, volumes = &library.volumes()] { return availableSources(all, *volumes); }));
        QHash<QString, Source> available;
        for (const Source& source : all) {
            if (availableIDs.contains(source.id))
                available.insert(source.id, source);
        }
        const QStringList stored = defaults.stringList(checkedSourcesKey);
        QSet<QString> checked(stored.cbegin(), stored.cend());
        QStringList toSweep = (availableIDs - checked).values();
        toSweep.sort();
        state->sweep.follow(toSweep);
        try {
            if (!state->unreachedItems.isEmpty() && !available.isEmpty()) {
                const QStringList ids = std::exchange(state->unreachedItems, {}).values();
                const QList<Index::ContentCopy> copies =
                    co_await alive(library.readIndex().run([ids](Index& ix) { return ix.uncheckedCopiesOf(ids); }));
                const Settled settled = co_await settleWindow(library, available, copies);
                reset += settled.reset;
                state->unreachedItems.unite(settled.unreachedItems);
            }
            // Items of the sources gone over that gained a file since: one query.
            const QStringList goneOver = (availableIDs & checked).values();
            if (!goneOver.isEmpty() && !givesWay()) {
                const qint64 through = defaults.integer(checkedThroughKey);
                const qint64 last = co_await alive(library.readIndex().run([](Index& ix) { return ix.lastFileID(); }));
                if (last > through) {
                    const QList<Index::ContentCopy> copies = co_await alive(library.readIndex().run(
                        [through, goneOver](Index& ix) { return ix.uncheckedCopiesSince(through, goneOver); }));
                    const Settled settled = co_await settleWindow(library, available, copies);
                    reset += settled.reset;
                    state->unreachedItems.unite(settled.unreachedItems);
                    // A source with a file that could not be read is gone over again at a later start.
                    checked -= settled.unreachedSources;
                    defaults.set(checkedSourcesKey, QStringList(checked.cbegin(), checked.cend()));
                    defaults.set(checkedThroughKey, last);
                }
            }
            // The sources not gone over yet, one after the other.
            while (state->sweep.sourcesDone < toSweep.size() && !givesWay()) {
                if (state->sweep.sourcesDone == 0 && state->sweep.afterItemID.isEmpty())
                    state->sweep.fromFileID = co_await alive(library.readIndex().run([](Index& ix) { return ix.lastFileID(); }));
                const Index::UncheckedCopies step = co_await alive(library.readIndex().run(
                    [sourceID = toSweep.at(state->sweep.sourcesDone), after = state->sweep.afterItemID](Index& ix) {
                        return ix.uncheckedCopies(sourceID, after, itemsPerStep);
                    }));
                const Settled settled = co_await settleWindow(library, available, step.copies);
                reset += settled.reset;
                state->unreachedItems.unite(settled.unreachedItems);
                state->sweep.unreached.unite(settled.unreachedSources);
                state->sweep.afterItemID = step.lastItemID;
                if (!step.lastItemID.isEmpty())
                    continue;
                if (++state->sweep.sourcesDone < toSweep.size())
                    continue;
                // Files added while the sweep went on are the next pass's to look at.
                const QSet<QString> swept = QSet<QString>(toSweep.cbegin(), toSweep.cend()) - state->sweep.unreached;
                const qint64 through = checked.isEmpty() ? state->sweep.fromFileID
                                                         : std::min(state->sweep.fromFileID, defaults.integer(checkedThroughKey));
                checked.unite(swept);
                defaults.set(checkedSourcesKey, QStringList(checked.cbegin(), checked.cend()));
                defaults.set(checkedThroughKey, through);
                state->sweep.sources.clear();
            }
        } catch (const DatabaseError& error) {
            qCInfo(logIndex, "the check of items that share a quick hash stopped: %s", qUtf8Printable(error.description()));
        }
    } while (state->askedAgain && reset == 0 && !library.workers().quickIndexUnderWay());
    state->running = false;
    if (reset > 0) {
        qCInfo(logIndex, "%lld files differ from the copies of their item in their last 64 KiB; hashing them again", reset);
        library.workers().startWorker();
    }
}

void forgetTailsChecked(Defaults& defaults)
{
    defaults.remove(checkedSourcesKey);
    defaults.remove(checkedThroughKey);
}
