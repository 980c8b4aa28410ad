#pragma once

#include "Pellmar/index/Sanitizers.h"

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <utility>

// ThreadSanitizer cannot see the ordering that Qt's thread pools and event queues give (Qt is built
// without it): a job or a queued call is made on one thread and runs, and is destroyed, on another
// after Qt's own lock has passed it over. startOnPool() and queueCall() tell it so; other builds
// compile only the start.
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

// A call queued for another thread. Qt moves it into its event before posting the event, so the
// hand-over is noted wherever it is moved to and taken before the call reads any of itself.
template <typename F>
class QueuedCall {
public:
    explicit QueuedCall(F call) : call_(std::move(call)) { noteHandedOver(); }
    QueuedCall(QueuedCall&& other) : call_(std::move(other.call_)) { noteHandedOver(); }
    QueuedCall(const QueuedCall& other) : call_(other.call_) { noteHandedOver(); }
    QueuedCall& operator=(const QueuedCall&) = delete;

    void operator()()
    {
#ifdef QUORVIN_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
        call_();
    }

private:
    void noteHandedOver()
    {
#ifdef QUORVIN_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }

    F call_;
};

// Runs `call` on the thread of `context` at a later turn of its event loop, unless `context` is
// gone by then (a queued QMetaObject::invokeMethod). Everything the calling thread did before is
// seen by the call, which is what a call from a pool thread to the GUI thread counts on.
template <typename F>
void queueCall(QObject* context, F call)
{
    QMetaObject::invokeMethod(context, QueuedCall<F>(std::move(call)), Qt::QueuedConnection);
}
