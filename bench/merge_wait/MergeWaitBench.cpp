// How long a write of the user's waits while a scan merges a large walk with the index: the merge
// runs on the index's writer in steps (SteppedFileSync, on a walk compared with the rows beside it,
// with the log written back between steps on a connection of its own, as the scan runs it), or in
// one job (as Index::syncFiles runs it), while another thread submits a small write every 20 ms
// and times it from submission to its end. Each wait over 100 ms is shown with what it was made of.
//
// Usage: merge_wait_bench DATABASE [FILES] [STEP_MS]   (default 1,000,000 files and the scan's step;
// DATABASE is made anew)

#include "Pellmar/index/Index.h"
#include "Pellmar/index/WalkedFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The step the scan uses (Scan.cpp), unless another is given.
milliseconds mergeStep{10};
constexpr double base = 1700000000.0;

// A walk of `files` files in folders of 100, in byte order of their paths, in runs of 4,096; with
// `comparedOn`, compared with the rows of that index beside the walk, as the scan compares them.
WalkedFiles walkOf(qint64 files, double modified, const QString& comparedOn = {})
{
    WalkedFiles walked;
    if (!comparedOn.isEmpty())
        walked.compareWith(comparedOn, QStringLiteral("S"));
    FileBatch batch;
    char folder[16];
    char name[16];
    for (qint64 i = 0; i < files; ++i) {
        std::snprintf(folder, sizeof folder, "d%06lld", static_cast<long long>(i / 100));
        std::snprintf(name, sizeof name, "f%03lld.jpg", static_cast<long long>(i % 100));
        batch.add(folder, name, 1000 + i % 5000, modified, true);
        if (batch.size() == 4096)
            walked.append(std::exchange(batch, FileBatch()));
    }
    walked.append(std::move(batch));
    walked.finish({});
    return walked;
}

struct Figures {
    double mergeSeconds = 0;
    qint64 writes = 0;
    double longestWait = 0;   // ms
    double p99Wait = 0;       // ms
    double medianWait = 0;    // ms
    qint64 writeBacks = 0;    // of the log, between steps, off the writer
    double writeBackMs = 0;
    double longestWriteBack = 0;   // ms
    qint64 writerWriteBacks = 0;   // steps after which the writer had written the log back itself
    // How late the user's thread woke from its sleeps of 20 ms: what the machine delays a thread
    // by, with no index in the way.
    double longestOversleep = 0;   // ms
    qint64 oversleepsOver100 = 0;
    std::vector<std::string> longWaits;   // of a merge in steps, what each wait over 100 ms was made of
};

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// When a job of the writer ran, and when its submitter had it back.
struct Job {
    Clock::time_point submitted, began, ended, returned;
};

// The jobs of one measured merge: the user's writes and the merge's steps.
struct Jobs {
    std::mutex lock;
    std::vector<Job> writes;
    std::vector<Job> steps;
    std::vector<Job> writeBacks;   // of the log, between steps (began and ended only)

    void add(std::vector<Job>& to, const Job& job)
    {
        const std::lock_guard guard(lock);
        to.push_back(job);
    }
};

// What each wait over 100 ms was made of: its time in the queue and the longest step that ran
// meanwhile, its own run, and the time its thread took to run again once the job had ended.
std::vector<std::string> explainLongWaits(const Jobs& jobs)
{
    std::vector<std::string> lines;
    for (const Job& write : jobs.writes) {
        if (msBetween(write.submitted, write.returned) <= 100)
            continue;
        const auto longestMeanwhile = [&](const std::vector<Job>& others) {
            double longest = 0;
            for (const Job& other : others) {
                if (other.ended > write.submitted && other.began < write.returned)
                    longest = std::max(longest, msBetween(other.began, other.ended));
            }
            return longest;
        };
        char line[240];
        std::snprintf(line, sizeof line,
                      "wait %.1f ms: queued %.1f ms, ran %.1f ms, its thread ran again %.1f ms after; "
                      "longest step meanwhile %.1f ms, longest write-back of the log %.1f ms",
                      msBetween(write.submitted, write.returned), msBetween(write.submitted, write.began),
                      msBetween(write.began, write.ended), msBetween(write.ended, write.returned),
                      longestMeanwhile(jobs.steps), longestMeanwhile(jobs.writeBacks));
        lines.emplace_back(line);
    }
    return lines;
}

// Runs `merge` on a thread of its own (it submits jobs to the index and waits for them) while the
// user's writes are submitted every 20 ms.
template <typename Merge>
Figures measure(Index& index, Merge merge)
{
    std::atomic<bool> merging = true;
    Jobs jobs;
    std::vector<double> oversleeps;
    std::thread user([&] {
        qint64 n = 0;
        while (merging) {
            Job job{.submitted = Clock::now()};
            waitFor(index.run([n, &job](Index& ix) {
                job.began = Clock::now();
                ix.database().run(QStringLiteral("UPDATE sources SET name = ? WHERE id = 'S'"), {QString::number(n)});
                job.ended = Clock::now();
            }));
            job.returned = Clock::now();
            jobs.add(jobs.writes, job);
            ++n;
            const Clock::time_point asleep = Clock::now();
            std::this_thread::sleep_for(milliseconds(20));
            oversleeps.push_back(msBetween(asleep, Clock::now()) - 20);
        }
    });
    const Clock::time_point started = Clock::now();
    Figures figures;
    merge(figures, jobs);
    figures.mergeSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    merging = false;
    user.join();
    std::vector<double> waits;
    for (const Job& write : jobs.writes)
        waits.push_back(msBetween(write.submitted, write.returned));
    std::sort(waits.begin(), waits.end());
    figures.writes = qint64(waits.size());
    for (double oversleep : oversleeps) {
        figures.longestOversleep = std::max(figures.longestOversleep, oversleep);
        figures.oversleepsOver100 += oversleep > 100 ? 1 : 0;
    }
    if (!waits.empty()) {
        figures.longestWait = waits.back();
        figures.p99Wait = waits[std::min(waits.size() - 1, size_t(double(waits.size()) * 0.99))];
        figures.medianWait = waits[waits.size() / 2];
    }
    if (!jobs.steps.empty())
        figures.longWaits = explainLongWaits(jobs);
    return figures;
}

void print(const char* what, const Figures& f)
{
    std::printf("%-44s merge %7.2f s   user writes %5lld   wait median %7.1f ms   p99 %7.1f ms   longest %7.1f ms\n",
                what, f.mergeSeconds, static_cast<long long>(f.writes), f.medianWait, f.p99Wait, f.longestWait);
    std::printf("    the user's thread woke from its sleeps late by up to %.1f ms (%lld times by over 100 ms)\n",
                f.longestOversleep, static_cast<long long>(f.oversleepsOver100));
    if (f.writeBacks > 0 || f.writerWriteBacks > 0)
        std::printf("    log written back between steps %lld times, %.0f ms in all, longest %.1f ms; by the writer itself %lld times\n",
                    static_cast<long long>(f.writeBacks), f.writeBackMs, f.longestWriteBack,
                    static_cast<long long>(f.writerWriteBacks));
    for (const std::string& line : f.longWaits)
        std::printf("    %s\n", line.c_str());
    std::fflush(stdout);
}

// As the scan merges: a job per step, and the log written back between steps when it asks.
Figures stepped(Index& index, WalkedFiles walked)
{
    return measure(index, [&](Figures& figures, Jobs& jobs) {
        SteppedFileSync sync(walked, QStringLiteral("S"));
        for (;;) {
            Job job{.submitted = Clock::now()};
            const bool done = waitFor(index.run([&](Index& ix) {
                job.began = Clock::now();
                const bool ended = sync.step(ix, mergeStep);
                job.ended = Clock::now();
                return ended;
            }));
            job.returned = Clock::now();
            jobs.add(jobs.steps, job);
            if (done)
                break;
            if (index.logPages() >= Database::logPagesToWriteBack)
                ++figures.writerWriteBacks;
            if (SteppedFileSync::logWantsWriteBack(index)) {
                const Clock::time_point began = Clock::now();
                Index::writeBackLogAside(index.path());
                const Clock::time_point ended = Clock::now();
                jobs.add(jobs.writeBacks, Job{.began = began, .ended = ended});
                const double took = msBetween(began, ended);
                ++figures.writeBacks;
                figures.writeBackMs += took;
                figures.longestWriteBack = std::max(figures.longestWriteBack, took);
            }
        }
    });
}

Figures oneJob(Index& index, WalkedFiles walked)
{
    return measure(index, [&](Figures&, Jobs&) {
        waitFor(index.run([&walked](Index& ix) { ix.syncFiles(walked, QStringLiteral("S")); }));
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: merge_wait_bench DATABASE [FILES]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qint64 files = argc > 2 ? std::atoll(argv[2]) : 1000000;
    if (argc > 3)
        mergeStep = milliseconds(std::atoll(argv[3]));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));

    Index index(path);
    waitFor(index.run([](Index& ix) {
        ix.migrate();
        ix.database().run(QStringLiteral("INSERT INTO sources (id, name, root_path, volume_uuid, volume_name, added_at, kind) "
                                         "VALUES ('S', 'S', '/S', '', '', 0, 0)"));
    }));
    std::printf("%lld files, steps of %lld ms\n", static_cast<long long>(files), static_cast<long long>(mergeStep.count()));
    // Each rescan gives the files new times, so that each writes every row, as the first one does.
    // The scan's merges take walks compared beside the walk; the merges in one job take every file.
    print("first scan, in steps (every row inserted)", stepped(index, walkOf(files, base, path)));
    print("rescan, all changed, in steps", stepped(index, walkOf(files, base + 10, path)));
    print("rescan, all changed, in one job", oneJob(index, walkOf(files, base + 20)));
    print("rescan, unchanged, in steps", stepped(index, walkOf(files, base + 20, path)));
    print("rescan, unchanged, in one job", oneJob(index, walkOf(files, base + 20)));
    return 0;
}
