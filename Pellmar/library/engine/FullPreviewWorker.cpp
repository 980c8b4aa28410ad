#include "Pellmar/library/engine/FullPreviewWorker.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/FullPreviewBuild.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/FanOut.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <utility>

#include <malloc.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 batchSize = 4;
constexpr int rendersAtOnce = 2;
// A wait asks for permission again after 20 polls of 0.25 s.
constexpr int pollsPerWait = 20;
constexpr auto pollInterval = 250ms;
// Tile images written for older proxies per job, between two looks at whether the run may go on.
constexpr qsizetype tileImagesPerJob = 8;

// Why the index took none of a batch's results or failures.
QString unrecordedReason(const QList<FullOutcome>& outcomes)
{
    for (const FullOutcome& outcome : outcomes) {
        if (outcome.unrecorded && !outcome.unrecorded->isEmpty())
            return QStringLiteral("Larger previews stopped: %1").arg(*outcome.unrecorded);
    }
    return QStringLiteral("Larger previews stopped: the index does not record them");
}

QCoro::Task<> renderWhileAllowed(WorkerInputs inputs, CancelToken token, std::shared_ptr<const FullRenderers> renderers)
{
    Library* const library = inputs.library.data();
    if (!library)
        co_return;
    const AliveGuard alive(library);
    // A sleep may end after the Library is gone, so the run keeps the clock alive itself.
    const std::shared_ptr<Clock> clock = library->sharedClock();
    IdleMonitor& idle = *inputs.idle;
    const FullBuild build{.index = inputs.index, .proxyDirectory = inputs.proxyDirectory,
                          .sources = inputs.sources, .defaults = &library->defaults(),
                          .renderers = std::move(renderers), .token = token,
                          .readingMarks = inputs.readingMarks, .recordedPictures = inputs.recordedPictures};
    // The items this run has rendered, which the queue passes over from then on, so that no few
    // items can hold back the rest. An item that only waits for its drive is not among them: the
    // queue offers it again once the drive is back.
    QSet<QString> tried;
    // Those whose reading was interrupted, read again one at a time once the others are tried; and
    // whether that second round has begun.
    QList<FullJob> interrupted;
    bool againAlone = false;
    bool allRendered = false;

    // Whether the queue was read since the run last rendered: before it waits for permission, a run
    // looks once whether anything is left, and ends at once when nothing is.
    bool lookedBeforeWaiting = false;

    // State is written only while the run is not cancelled: a stopped run leaves it to the next one.
    while (!token.isCancelled()) {
        const bool mayRun = idle.mayRunFull();
        if (!mayRun && lookedBeforeWaiting) {
            library->setFullWaiting(true);
            library->setFullInFlight({});
            for (int poll = 0; poll < pollsPerWait && !token.isCancelled() && !idle.userOverride(); ++poll)
                co_await alive(clock->sleep(pollInterval, token));
            continue;
        }

        const QStringList readable =
            co_await alive(library->pools().run(Priority::background, [build] { return renderableSources(build); }));
        QList<FullJob> batch;
        try {
            batch = co_await alive(build.index->run(
                [readable, tried](Index& index) { return index.fullPreviewQueue(batchSize, readable, tried); }));
        } catch (const DatabaseError&) {
            break;
        }
        if (token.isCancelled())
            break;
        if (!mayRun) {
            if (batch.isEmpty() && interrupted.isEmpty()) {
                allRendered = true;
                break;
            }
            lookedBeforeWaiting = true;
            continue;
        }
        lookedBeforeWaiting = false;
        int rendersNow = rendersAtOnce;
        if (batch.isEmpty()) {
            // Nothing untried is left: the interrupted items once more, alone, which the reading
            // marks see to; those interrupted again wait for the next run.
            if (againAlone || interrupted.isEmpty()) {
                allRendered = interrupted.isEmpty();
                break;
            }
            againAlone = true;
            batch = std::exchange(interrupted, {});
            rendersNow = 1;
        }

        QStringList names;
        for (const FullJob& job : batch)
            names.append(job.filename);
        library->setFullWaiting(false);
        library->setFullInFlight(names);
        const QList<FullOutcome> outcomes = co_await alive(fanOut(
            library->pools(), Priority::background, rendersNow, batch,
            [build](const FullJob& job) {
                const FullOutcome outcome = buildFullPreview(job, build);
                // A photo's decode and encode free their buffers into the allocator's arenas,
                // which keep them: with two renders at a time the arenas came to hold several
                // photos' worth. Given back after each item, the peak is that of two renders.
                ::malloc_trim(0);
                return outcome;
            }));
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (outcomes[i].interrupted)
                interrupted.append(batch[i]);
            if (!outcomes[i].waits)
                tried.insert(batch[i].itemID);
        }
        // An index that takes nothing of a whole batch (a full disk) would take nothing of the
        // next: the run ends and says why.
        const bool noneRecorded = std::all_of(outcomes.begin(), outcomes.end(),
                                              [](const FullOutcome& outcome) { return outcome.unrecorded.has_value(); });
        if (noneRecorded && !token.isCancelled()) {
            library->setLastError(unrecordedReason(outcomes));
            break;
        }
    }

    // Once every item has its previews, the proxies written before proxies came with a tile image
    // get theirs, a few at a time while the run may go on; the rest wait for the next run.
    if (!allRendered || token.isCancelled())
        co_return;
    QStringList missing = co_await alive(library->pools().run(
        Priority::background, [folder = build.proxyDirectory] { return proxiesWithoutTileImage(folder); }));
    while (!missing.isEmpty() && !token.isCancelled() && idle.mayRunFull()) {
        const QStringList some = missing.first(std::min(tileImagesPerJob, missing.size()));
        missing.remove(0, some.size());
        co_await alive(library->pools().run(Priority::background, [some, token, renderers = build.renderers] {
            for (const QString& proxy : some) {
                if (!token.isCancelled())
                    renderers->tileImage(proxy);
            }
        }));
    }
}

} // namespace

WorkerControl::Body fullPreviewWorker(std::shared_ptr<const FullRenderers> renderers)
{
    return [renderers](WorkerInputs inputs, CancelToken token) {
        return renderWhileAllowed(std::move(inputs), token, renderers);
    };
}
