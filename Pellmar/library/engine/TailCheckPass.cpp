#include "Pellmar/library/engine/TailCheckPass.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/ContentKeys.h"

#include <algorithm>

namespace {

// Items looked at per read of the index, and tails read per background job, so that neither the
// views' reads nor the user's disk wait long behind the pass.
constexpr qint64 itemsPerStep = 500;
constexpr qsizetype tailsPerJob = 16;

// The tails read now of the copies whose tail is unknown, by file id; copies that cannot be reached
// are left out. Blocks on the disk.
QHash<qint64, QString> readTails(const QList<Index::ContentCopy>& copies, const QHash<QString, Source>& sources)
{
    QHash<qint64, QString> tails;
    for (const Index::ContentCopy& copy : copies) {
        if (!copy.tailHash) {
            if (const std::optional<QString> tail = readCopyTail(copy, sources))
                tails.insert(copy.fileID, *tail);
        }
    }
    return tails;
}

struct Settled {
    qint64 reset = 0;                // files reset to be hashed again
    QSet<QString> unreachedItems;    // items with a file whose tail could not be read
};

// Reads the unknown tails of one window's copies, a few files to a background job, and settles
// their items.
QCoro::Task<Settled> settleWindow(Library& library, QHash<QString, Source> sources, QList<Index::ContentCopy> copies)
{
    if (copies.isEmpty())
        co_return Settled{};
    const AliveGuard alive(&library);
    QHash<qint64, QString> tails;
    for (qsizetype start = 0; start < copies.size(); start += tailsPerJob) {
        const QList<Index::ContentCopy> some = copies.mid(start, tailsPerJob);
        tails.insert(co_await alive(
            library.pools().run(Priority::background, [some, sources] { return readTails(some, sources); })));
    }
    Settled settled;
    QList<std::pair<QString, QString>> items;   // id and key, in the order of the copies
    for (const Index::ContentCopy& copy : copies) {
        if (items.isEmpty() || items.last().first != copy.itemID)
            items.append({copy.itemID, copy.itemKey});
        if (!copy.tailHash && !tails.contains(copy.fileID))
            settled.unreachedItems.insert(copy.itemID);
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
    bool swept = false;
    QString afterItemID;           // where the sweep goes on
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
    if (state_->swept && state_->unreachedItems.isEmpty())
        return;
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
    qint64 reset = 0;
    do {
        state->askedAgain = false;
        runsBefore = library.workers().quickRunsStarted();
        QHash<QString, Source> sources;
        for (const Source& source : library.sources())
            sources.insert(source.id, source);
        try {
            if (!state->unreachedItems.isEmpty()) {
                const QStringList ids = std::exchange(state->unreachedItems, {}).values();
                const QList<Index::ContentCopy> copies =
                    co_await alive(library.readIndex().run([ids](Index& ix) { return ix.uncheckedCopiesOf(ids); }));
                const Settled settled = co_await settleWindow(library, sources, copies);
                reset += settled.reset;
                state->unreachedItems.unite(settled.unreachedItems);
            }
            while (!state->swept && !givesWay()) {
                const Index::UncheckedCopies step = co_await alive(library.readIndex().run(
                    [after = state->afterItemID](Index& ix) { return ix.uncheckedCopies(after, itemsPerStep); }));
                const Settled settled = co_await settleWindow(library, sources, step.copies);
                reset += settled.reset;
                state->unreachedItems.unite(settled.unreachedItems);
                state->afterItemID = step.lastItemID;
                state->swept = step.lastItemID.isEmpty();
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
