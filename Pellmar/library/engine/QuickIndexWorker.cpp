#include "Pellmar/library/engine/QuickIndexWorker.h"

#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/index/WalkedFiles.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/QuickIndexFile.h"
#include "Pellmar/library/engine/QuickIndexLookups.h"
#include "Pellmar/library/frame/FanOut.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosIndexing.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/platform/MountTable.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <variant>
#include <vector>

namespace {

constexpr qint64 batchSize = 24;

// A batch is shared among a thread for each processor (at most 8), each reading its share of the
// files together, their photos handed to a reader in one request: a reader, and the thread that
// waits for it, are woken once for the share. Larger shares on fewer processors cost less for
// each file; smaller ones on more keep them all busy.
int threadsAtOnce()
{
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

// A reader serves two threads in turn, reading one's photos while the other hashes and writes: a
// reader reads a photo in about the time a thread takes for the rest of its file, and each
// reader's start costs as much as indexing a few hundred photos.
int readersAtOnce()
{
    return (threadsAtOnce() + 1) / 2;
}
// The files read are written together, in one transaction, once this many wait: a commit costs
// about as much for one file as for many.
constexpr qint64 filesPerWrite = 96;
// ... or at the latest once the first of them has waited this long, so that slow files still show
// up as ready one by one.
constexpr qint64 longestWriteDelayMs = 150;
// A write that is due while the one before is still under way (its flush of the small previews
// waits for the disk) is left to gather more files, up to this many, instead of holding up the
// reading: the next write then takes them all at once.
constexpr qint64 mostFilesAwaitingWrite = 4 * filesPerWrite;

// A job as it was handed out: the same file comes back with another key once its row changed.
using JobKey = std::tuple<qint64, qint64, double, qint64>;

JobKey keyOf(const Job& job)
{
    return {job.fileID, job.size, job.modified, rawValue(job.state)};
}

// The ids of the sources available now. Telling that reads the mount table and looks at each
// source's volume, which costs more than a batch's lookup: it is done again only once a mount or an
// unmount changed the table, or a while went by (a folder source's root may also go without either;
// the reads of its files then find them gone and leave them waiting).
class AvailableSources {
public:
    explicit AvailableSources(const QHash<QString, Source>& sources) : sources_(sources) {}

    QStringList now()
    {
        std::lock_guard locker(lock_);
        if (mountTable_.changed() || !lookedAt_.isValid() || lookedAt_.elapsed() >= lookAgainMs) {
            const QSet<QString> available = availableSources(sources_.values());
            ids_ = QStringList(available.cbegin(), available.cend());
            lookedAt_.start();
        }
        return ids_;
    }

private:
    static constexpr qint64 lookAgainMs = 1000;

    const QHash<QString, Source>& sources_;
    std::mutex lock_;
    MountTableChanges mountTable_;
    QElapsedTimer lookedAt_;
    QStringList ids_;
};

void notePictures(const WorkerInputs& inputs, const QStringList& itemIDs)
{
    if (inputs.recordedPictures)
        inputs.recordedPictures->note(itemIDs);
}

// The files that are read and wait for their writes, written in one transaction when enough wait
// or the first has waited long enough. Shared by the jobs of the batches that fill it.
class PendingWrites {
public:
    PendingWrites(const WorkerInputs& inputs, LookupConnections& lookups, const PictureFolder& pictures)
        : inputs_(inputs), lookups_(lookups), pictures_(pictures)
    {
    }

    bool due()
    {
        std::lock_guard locker(lock_);
        return reads_.size() >= filesPerWrite || (!reads_.isEmpty() && firstAdded_.elapsed() >= longestWriteDelayMs);
    }

    qsizetype size()
    {
        std::lock_guard locker(lock_);
        return reads_.size();
    }

    void add(ReadFile read)
    {
        QList<ReadFile> due;
        {
            std::lock_guard locker(lock_);
            if (reads_.isEmpty())
                firstAdded_.start();
            reads_.append(std::move(read));
            if (firstAdded_.elapsed() >= longestWriteDelayMs)
                due.swap(reads_);
        }
        record(due);
    }

    void writeAll()
    {
        QList<ReadFile> due;
        {
            std::lock_guard locker(lock_);
            due.swap(reads_);
        }
        record(due);
    }

private:
    // Files that another file of their quick hash overtook are read once more, now comparing their
    // tails with its item; should that happen again they wait for the next run.
    void record(const QList<ReadFile>& due)
    {
        const RecordedFiles recorded = recordFolderFiles(due, *inputs_.index, inputs_.proxyDirectory);
        notePictures(inputs_, recorded.pictured);
        QList<ReadFile> again;
        for (const Job& job : recorded.deferred) {
            try {
                if (std::optional<ReadFile> read =
                        readFolderFile(job, inputs_.sources, *inputs_.index, lookups_, pictures_))
                    again.append(std::move(*read));
            } catch (const ReaderFailure& failure) {
                qCInfo(logIndex, "%s waits: %s", qUtf8Printable(job.relativePath), qUtf8Printable(failure.text()));
            }
        }
        notePictures(inputs_, recordFolderFiles(again, *inputs_.index, inputs_.proxyDirectory).pictured);
    }

    const WorkerInputs& inputs_;   // outlives the writes: the loop waits for them before it returns
    LookupConnections& lookups_;   // as long as `inputs_`
    const PictureFolder& pictures_;   // as long as `inputs_`
    std::mutex lock_;
    QList<ReadFile> reads_;
    QElapsedTimer firstAdded_;
};

// A file whose reader ended for a reason not shown to be the file's is read again, alone.
void noteReaderFailure(const Job& job, const ReaderFailure& failure, ReadingMarks::Mark& mark)
{
    qCInfo(logIndex, "%s waits: %s", qUtf8Printable(job.relativePath), qUtf8Printable(failure.text()));
    if (failure.kind() == ReaderFailure::Kind::interrupted)
        mark.readAgainAlone();
}

void indexOne(const Job& job, const WorkerInputs& inputs, LookupConnections& lookups, const PictureFolder& pictures,
              const CancelToken& token, PendingWrites& writes)
{
    // Files of a stopped run that have not begun wait for the next run.
    if (token.isCancelled())
        return;
    // Marked while it is read: a file that ends the process here is read again alone after the
    // next start, and fails if it ends that one too.
    ReadingMarks::Mark mark = inputs.readingMarks ? inputs.readingMarks->markFile(job.fileID) : ReadingMarks::Mark();
    // Shown as "Working on …" while it is read: a folder's file goes from found to ready in one
    // transaction, so the index never holds it in between.
    const QString name = job.relativePath.section(u'/', -1);
    inputs.inFlight->add(name);
    const auto done = qScopeGuard([&] { inputs.inFlight->remove(name); });
    const Source source = inputs.sources.value(job.sourceID);
    if (source.kind == SourceKind::photos) {
        if (const std::optional<QString> itemID = identifyPhotosFile(job, inputs.sources, *inputs.index,
                                                                     inputs.proxyDirectory, *sharedPhotoLibrary()))
            notePictures(inputs, {*itemID});
    } else {
        try {
            if (std::optional<ReadFile> read =
                    readFolderFile(job, inputs.sources, *inputs.index, lookups, pictures))
                writes.add(std::move(*read));
        } catch (const ReaderFailure& failure) {
            noteReaderFailure(job, failure, mark);
        }
    }
}

// A thread's few files: those of folder sources read together, as indexOne reads each; the files
// of a photo library, and those that wait to be read alone, one by one.
void indexFew(const QList<Job>& jobs, const WorkerInputs& inputs, LookupConnections& lookups,
              const PictureFolder& pictures, const CancelToken& token, PendingWrites& writes)
{
    if (token.isCancelled())
        return;
    QList<Job> together;
    QList<Job> byThemselves;
    for (const Job& job : jobs)
        (inputs.sources.value(job.sourceID).kind == SourceKind::photos ? byThemselves : together).append(job);
    if (!together.isEmpty()) {
        QList<qint64> fileIDs;
        for (const Job& job : together)
            fileIDs.append(job.fileID);
        std::vector<std::optional<ReadingMarks::Mark>> taken;
        if (inputs.readingMarks) {
            taken = inputs.readingMarks->markFiles(fileIDs);
        } else {
            for (qsizetype i = 0; i < together.size(); ++i)
                taken.emplace_back(std::in_place);
        }
        QList<Job> marked;
        std::vector<ReadingMarks::Mark> marks;
        QStringList names;
        for (qsizetype i = 0; i < together.size(); ++i) {
            if (!taken[size_t(i)]) {
                byThemselves.append(together[i]);
                continue;
            }
            marked.append(together[i]);
            marks.push_back(std::move(*taken[size_t(i)]));
            names.append(together[i].relativePath.section(u'/', -1));
        }
        for (const QString& name : names)
            inputs.inFlight->add(name);
        const auto done = qScopeGuard([&] {
            for (const QString& name : names)
                inputs.inFlight->remove(name);
        });
        QList<FolderFileReading> readings =
            readFolderFiles(marked, inputs.sources, *inputs.index, lookups, pictures, readersAtOnce());
        for (qsizetype i = 0; i < marked.size(); ++i) {
            if (auto* read = std::get_if<std::optional<ReadFile>>(&readings[i]); read && *read)
                writes.add(std::move(**read));
            else if (const auto* failure = std::get_if<ReaderFailure>(&readings[i]))
                noteReaderFailure(marked[i], *failure, marks[size_t(i)]);
        }
        if (inputs.readingMarks)
            inputs.readingMarks->releaseTogether(marks);
    }
    for (const Job& job : byThemselves)
        indexOne(job, inputs, lookups, pictures, token, writes);
}

// The next batch of waiting files on the sources available now, less those whose writes are still
// under way (their rows stay waiting until that transaction commits). Nothing when the loop ends:
// no source is available, the index cannot be read, or no file of the batch is new to this run.
// Files whose outcome the index could not take come back unchanged: a run that met only those
// would go round for ever. Looked up on a read-only connection, which sees what was committed:
// on the writer it would wait for the write under way.
std::optional<QList<Job>> nextBatch(LookupConnections& lookups, AvailableSources& sources,
                                    const QList<Job>& beingWritten, std::set<JobKey>& handedOut)
{
    // Files of sources that are unplugged or newly added wait in their rows for a later run.
    const QStringList available = sources.now();
    if (available.isEmpty())
        return std::nullopt;
    QList<qint64> leftOut;
    leftOut.reserve(beingWritten.size());
    for (const Job& job : beingWritten)
        leftOut.append(job.fileID);
    QList<Job> batch;
    try {
        batch = lookups.run([&available, &leftOut](Index& ix) { return ix.pendingFiles(batchSize, available, leftOut); });
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
    bool fresh = false;
    for (const Job& job : batch)
        fresh |= handedOut.insert(keyOf(job)).second;
    if (!fresh)
        return std::nullopt;
    return batch;
}

// Whether the log is due to be written back aside. The writer writes back at most the whole file:
// for an index no larger than the longest log, that is soon done inside a commit, and a write-back
// aside, which comes twice as often, would write back each time the pages that every write changes
// again (those of copies, of the counts).
bool writeBackAsidePays(const Index& index)
{
    constexpr qint64 smallIndexBytes = qint64(Database::logPagesToWriteBack) * 4096;
    return SteppedFileSync::logWantsWriteBack(index) && QFileInfo(index.path()).size() > smallIndexBytes;
}

void indexPendingFiles(const WorkerInputs& inputs, const CancelToken& token, TaskPools& pools)
{
    std::set<JobKey> handedOut;
    // The files read are written on the index writer while the next batches are read, each write
    // after the one before it (a write that comes due while the one before is under way gathers
    // more files meanwhile); the next batch is looked up while one is read, so that the readers
    // wait for neither. A file read stays waiting in its row until its write commits: the lookups
    // leave out the files read since the last write began and those of that write.
    QFuture<void> writing = QtFuture::makeReadyFuture();
    QFuture<void> writingBack = QtFuture::makeReadyFuture();
    int logPagesWrittenBack = 0;
    QList<Job> beingWritten;
    QList<Job> readSince;
    LookupConnections lookups(*inputs.index);
    const PictureFolder pictures(inputs.proxyDirectory);
    auto writes = std::make_shared<PendingWrites>(inputs, lookups, pictures);
    AvailableSources sources(inputs.sources);
    std::optional<QList<Job>> batch = nextBatch(lookups, sources, {}, handedOut);
    while (batch && !token.isCancelled()) {
        QFuture<std::optional<QList<Job>>> lookup = pools.runLoop(
            Priority::utility, [&lookups, &sources, &handedOut, unavailable = beingWritten + readSince + *batch] {
                return nextBatch(lookups, sources, unavailable, handedOut);
            });
        const int threads = threadsAtOnce();
        const qsizetype share = (batch->size() + threads - 1) / threads;
        QList<QList<Job>> shares;
        for (qsizetype from = 0; from < batch->size(); from += share)
            shares.append(batch->mid(from, share));
        waitFor(fanOut(pools, Priority::utility, threads, shares,
                       [&](const QList<Job>& share) { indexFew(share, inputs, lookups, pictures, token, *writes); }));
        readSince.append(*batch);
        std::optional<QList<Job>> next = waitFor(lookup);
        // The log of a large index is written back on a connection of its own beside the reading
        // and the writes, one write-back at a time, before it grows to the length at which the
        // writer would write it back itself: inside a commit, all over the file and waiting for the
        // disk, while the files read wait for the writer. A log that has not grown since the last
        // write-back began is not written back again: until the writer's next write, a whole
        // write-back leaves the log as long as it was.
        if (writingBack.isFinished() && writeBackAsidePays(*inputs.index)
            && inputs.index->logPages() != logPagesWrittenBack) {
            logPagesWrittenBack = inputs.index->logPages();
            writingBack = pools.runLoop(Priority::utility, [path = inputs.index->path()] { Index::writeBackLogAside(path); });
        }
        if (writes->due() && (writing.isFinished() || writes->size() >= mostFilesAwaitingWrite)) {
            waitFor(writing);
            writing = pools.runLoop(Priority::utility, [writes] { writes->writeAll(); });
            writes = std::make_shared<PendingWrites>(inputs, lookups, pictures);
            beingWritten = std::exchange(readSince, {});
        }
        batch = std::move(next);
    }
    waitFor(writing);
    // Also after a stop: the files that were read are not read again.
    writes->writeAll();
    waitFor(writingBack);
}

} // namespace

QCoro::Task<> quickIndexWorker(WorkerInputs inputs, CancelToken token)
{
    if (!inputs.library)
        co_return;
    // The pools outlive their jobs: destroying the Library waits for this loop.
    TaskPools& pools = inputs.library->pools();
    co_await pools.runLoop(Priority::utility, [inputs, token, &pools] { indexPendingFiles(inputs, token, pools); });
}
