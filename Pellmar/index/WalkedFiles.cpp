#include "Pellmar/index/WalkedFiles.h"

#include "Pellmar/index/Database.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

void FileBatch::add(QByteArrayView folderPath, QByteArrayView name, qint64 size, double modified, bool local)
{
    File file{.pathStart = paths_.size(), .size = size, .modified = modified, .local = local};
    if (!folderPath.isEmpty()) {
        paths_.append(folderPath);
        paths_.append('/');
    }
    paths_.append(name);
    file.pathLength = paths_.size() - file.pathStart;
    files_.push_back(file);
}

// The comparison's thread and the runs waiting for it. The walk's thread only queues runs and ends
// the queue; what the thread found is read once it has been joined.
class WalkedFiles::Comparison {
public:
    Comparison(const QString& indexPath, const QString& sourceID)
        : thread_([this, indexPath, sourceID] { run(indexPath, sourceID); })
    {
    }

    ~Comparison() { end(true); }

    void queue(FileBatch batch)
    {
        {
            const std::lock_guard lock(mutex_);
            if (failure_)
                return;   // nothing more is compared; the merge will throw the failure
            waiting_.push_back(std::move(batch));
        }
        ready_.notify_one();
    }

    // Waits for the thread; `abandon` drops the runs not yet compared.
    void end(bool abandon)
    {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
            abandoned_ = abandon;
        }
        ready_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    // After end(): what the thread found.
    std::vector<FileBatch> differing;
    std::vector<UnseenRow> unseen;
    qint64 files = 0;
    std::exception_ptr failure() const { return failure_; }

private:
    void run(const QString& indexPath, const QString& sourceID)
    {
        try {
            Database db(indexPath, Database::Access::readOnly);
            RowComparison comparison(db, sourceID);
            while (std::optional<FileBatch> batch = next()) {
                FileBatch kept = comparison.differing(*batch);
                if (!kept.isEmpty())
                    differing.push_back(std::move(kept));
            }
            unseen = comparison.finish();
            files = comparison.files();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            waiting_.clear();
        }
    }

    // The next run to compare, or none once the walk has ended and every run is compared (or the
    // runs are abandoned).
    std::optional<FileBatch> next()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !waiting_.empty() || ended_; });
        if (abandoned_ || waiting_.empty())
            return std::nullopt;
        FileBatch batch = std::move(waiting_.front());
        waiting_.pop_front();
        return batch;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<FileBatch> waiting_;
    bool ended_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
    std::thread thread_;   // last: started once the members above are made
};

WalkedFiles::WalkedFiles()
{
    gaps_.rootVanished = true;
}

WalkedFiles::~WalkedFiles() = default;
WalkedFiles::WalkedFiles(WalkedFiles&&) noexcept = default;
WalkedFiles& WalkedFiles::operator=(WalkedFiles&&) noexcept = default;

void WalkedFiles::compareWith(const QString& indexPath, const QString& sourceID)
{
    comparison_ = std::make_unique<Comparison>(indexPath, sourceID);
}

void WalkedFiles::append(FileBatch batch)
{
    if (batch.isEmpty())
        return;
    if (comparison_)
        comparison_->queue(std::move(batch));
    else
        batches_.push_back(std::move(batch));
}

void WalkedFiles::finish(const Index::WalkGaps& gaps)
{
    gaps_ = gaps;
    if (!comparison_)
        return;
    // A walk that lost its root merges nothing: what is left to compare is dropped.
    comparison_->end(gaps.rootVanished);
    compared_ = true;
    batches_ = std::move(comparison_->differing);
    unseen_ = std::move(comparison_->unseen);
    filesCompared_ = comparison_->files;
    comparisonFailure_ = comparison_->failure();
    comparison_.reset();
}
