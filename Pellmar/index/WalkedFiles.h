#pragma once

// A folder walk's files on their way to the index. The walk packs them in runs, in byte order of
// their UTF-8 paths, a few allocations per run; a reader may compare each run with the rows while
// the walk goes on, and the index merges what is left with its rows once the walk has ended, so
// that the index's writer is not held while a slow drive is walked.

#include "Pellmar/index/Index.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

class Database;
struct FileMergeState;

// A run of files, their paths packed one after the other so that a run costs a few allocations.
class FileBatch {
public:
    struct File {
        qsizetype pathStart = 0;
        qsizetype pathLength = 0;
        qint64 size = 0;
        double modified = 0;
        bool local = true;
    };

    // Adds the file `name` of the folder `folderPath` ("" for the source's root).
    void add(QByteArrayView folderPath, QByteArrayView name, qint64 size, double modified, bool local);

    const std::vector<File>& files() const { return files_; }
    QByteArrayView pathOf(const File& file) const { return QByteArrayView(paths_).sliced(file.pathStart, file.pathLength); }
    qsizetype size() const { return qsizetype(files_.size()); }
    bool isEmpty() const { return files_.empty(); }

private:
    QByteArray paths_;
    std::vector<File> files_;
};

// A row of the index that the files of a walk went past without naming it.
struct UnseenRow {
    qint64 id = 0;
    QByteArray path;
};

// Compares the runs of a walk, in their order, with the source's rows read in path order on the
// given connection (made for a read-only one), and keeps only what the index's writer must see.
class RowComparison {
public:
    RowComparison(Database& db, const QString& sourceID);
    ~RowComparison();
    RowComparison(const RowComparison&) = delete;
    RowComparison& operator=(const RowComparison&) = delete;

    // The files of the run that have no row or whose row's stamp differs, and every file out of
    // order (the writer looks those up), in the run's order.
    FileBatch differing(const FileBatch& batch);
    // Notes the rows after the last file as unseen; every row the files went past without naming it.
    std::vector<UnseenRow> finish();
    // The files compared so far.
    qint64 files() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The runs of one walk and what it could not see. The walk fills it, then the sync reads it, one
// after the other. Until the walk has ended it counts as a walk whose root was gone, so that a walk
// cut short leaves nothing that a sync would take for deleted files.
class WalkedFiles {
public:
    WalkedFiles();
    ~WalkedFiles();
    WalkedFiles(WalkedFiles&&) noexcept;
    WalkedFiles& operator=(WalkedFiles&&) noexcept;

    // Called before the walk: each run is compared with the source's rows as soon as the walk hands
    // it over, on a thread and a read-only connection to the index at `indexPath` of their own, so
    // that the comparison runs beside the walk and only the files that differ are kept; the rows the
    // walk went past are kept as unseen. The index's writer then sees only what changed.
    void compareWith(const QString& indexPath, const QString& sourceID);

    void append(FileBatch batch);
    // Ends the walk with what it could not see, after the comparison, if any, has ended.
    void finish(const Index::WalkGaps& gaps);

    // Hands the runs over, leaving none.
    std::vector<FileBatch> takeBatches() { return std::exchange(batches_, {}); }
    const Index::WalkGaps& gaps() const { return gaps_; }

    // What a comparison beside the walk found, once the walk has ended.
    bool compared() const { return compared_; }
    std::vector<UnseenRow> takeUnseen() { return std::exchange(unseen_, {}); }
    qint64 filesCompared() const { return filesCompared_; }
    // Why the comparison could not end (the index could not be read), or null.
    std::exception_ptr comparisonFailure() const { return comparisonFailure_; }

private:
    class Comparison;

    std::vector<FileBatch> batches_;
    Index::WalkGaps gaps_;
    std::unique_ptr<Comparison> comparison_;
    bool compared_ = false;
    std::vector<UnseenRow> unseen_;
    qint64 filesCompared_ = 0;
    std::exception_ptr comparisonFailure_;
};

// The merge of a folder walk with its source's rows (Index::syncFiles), taken in steps: each step is
// one transaction that ends soon after its time is up, so that a write the user asks for meanwhile
// waits for one step at most. The rows deleted come last, each only while it still has the path it
// had when the merge passed it. A merge left between steps (stopped, or failed in a step) has written
// only rows it compared, and has deleted nothing unless it was deleting.
class SteppedFileSync {
public:
    // Takes the walk's runs. A walk that ended with the root gone, or did not end, merges nothing;
    // one whose comparison failed merges nothing either, and its first step throws the failure.
    SteppedFileSync(WalkedFiles& walked, QString sourceID);
    ~SteppedFileSync();
    SteppedFileSync(const SteppedFileSync&) = delete;
    SteppedFileSync& operator=(const SteppedFileSync&) = delete;

    // One step, inside a job of the index; true once the merge has ended.
    bool step(Index& index, std::chrono::nanoseconds budget);
    // After a step, outside the index's jobs: true when the merge should have the log written back
    // (Index::writeBackLogAside) before its next step. The writer would otherwise write it back in
    // the commit of a step, which waits for the disk while the user's writes queue behind it.
    static bool logWantsWriteBack(const Index& index) { return index.logPages() >= logPagesBeforeWriteBack; }

    // Half of what makes the writer write the log back itself, leaving room for the writes of others.
    static constexpr int logPagesBeforeWriteBack = Database::logPagesToWriteBack / 2;
    // What the steps so far compared and wrote.
    const Index::SyncCounts& counts() const;

private:
    std::unique_ptr<FileMergeState> state_;
    std::exception_ptr comparisonFailure_;
    bool done_ = false;
};
