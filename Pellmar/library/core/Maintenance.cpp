#include "Pellmar/library/Library.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/library/engine/FullDigestPass.h"
#include "Pellmar/library/engine/TailCheckPass.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/media/FolderDescriptors.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/platform/VolumeService.h"

QCoro::Task<> Library::stopWorkers()
{
    const AliveGuard alive(this);
    // A worker in the middle of a batch writes preview files and rows when the batch ends: only
    // once neither runs can the files and rows be dropped together. Quick indexing goes first,
    // since its end may start larger previews.
    co_await alive(workers_->stopWorker());
    co_await alive(workers_->stopFullWorker());
}

QCoro::Task<> Library::emptyProxies()
{
    const AliveGuard alive(this);
    co_await alive(pools_.run(Priority::userInitiated, [folder = proxyDirectory_] { remakeEmptyFolder(folder); }));
}

QCoro::Task<> Library::resetPreviews()
{
    const AliveGuard alive(this);
    // No worker may start between its stop and the end of the index write: it would write
    // preview files or rows that the repair then drops or leaves dangling.
    std::optional<WorkerControl::Hold> hold = workers_->holdStarts();
    co_await alive(stopWorkers());
    // The previews go once no item names them: a Quit or a kill in between leaves files that the
    // next pictures replace, and an index that refuses the write keeps every picture it names.
    try {
        co_await alive(index().run([](Index& index) { index.forgetPreviews(); }));
        co_await alive(emptyProxies());
    } catch (const DatabaseError& error) {
        setLastError(error.description());
    }
    hold.reset();
    co_await alive(refreshAfterFileChange());
    workers_->startWorker();
}

QCoro::Task<> Library::clearIndex()
{
    const AliveGuard alive(this);
    std::optional<WorkerControl::Hold> hold = workers_->holdStarts();
    co_await alive(stopWorkers());
    QSet<QString> sourceIDs;
    for (const Source& source : std::as_const(sources_))
        sourceIDs.insert(source.id);
    forgetDigestsGoneOver(*defaults_, sourceIDs);
    forgetTailsChecked(*defaults_);
    // Emptying the index also forgets that its sources were listed: whatever ends the walks
    // below, the next start lists again every source they did not finish.
    try {
        co_await alive(index().run([](Index& index) { index.clearAll(); }));
    } catch (const DatabaseError& error) {
        setLastError(error.description());
    }
    // The previews go once no item names them: a Quit or a kill before the index is emptied would
    // leave its items without their pictures, one after it only files that the sweep of "Proxies" removes.
    co_await alive(emptyProxies());
    hold.reset();
    select(std::nullopt);
    co_await alive(refreshAfterFileChange());
    // A source that is not there now is walked when it comes back.
    for (const Source& source : QList<Source>(sources_)) {
        if (co_await alive(pools_.run(Priority::userInitiated, [source, volumes = volumes_] { return isSourceAvailable(source, *volumes); })))
            co_await alive(scan(source));
    }
}
