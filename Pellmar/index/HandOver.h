#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <utility>

// ThreadSanitizer cannot see the ordering that Qt's thread pools give (Qt is built without it): a
// job is made on one thread and runs, and is destroyed, on a pool thread after the pool's own lock
// has passed it over. startOnPool() tells it so; other builds compile only the start.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVIN_THREAD_SANITIZER
#endif
#endif

#ifdef QUORVIN_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// Runs `job` on `pool`. The runnable is ours, so the job's first step on the pool thread is where
// the hand-over is taken: nothing of the job is read there before it.
template <typename F>
void startOnPool(QThreadPool& pool, F job)
{
    class Job final : public QRunnable {
    public:
        explicit Job(F job) : job_(std::move(job)) {}
        void run() override
        {
#ifdef QUORVIN_THREAD_SANITIZER
            __tsan_acquire(this);
#endif
            job_();
        }

    private:
        F job_;
    };
    auto* runnable = new Job(std::move(job));
#ifdef QUORVIN_THREAD_SANITIZER
    __tsan_release(runnable);
#endif
    pool.start(runnable);
}
