#pragma once

#include "Pellmar/index/HandOver.h"

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `fn` on the GUI thread at a later turn of its event loop, if `context` still exists then;
// otherwise `fn` is dropped unrun. Any thread may call it (a watcher's handler, a scan's progress
// callback); calls from one thread run in the order they were made. `fn` takes the context
// (`[n](Library& library) { library.setScanFound(n); }`) or nothing.
//
// The context is a QPointer made on the GUI thread, typically captured when the work started: a
// raw pointer turned into a QPointer on another thread could already dangle. The pointer is only
// tested on the GUI thread, where the context is destroyed.
template <typename Context, typename F>
void postTo(QPointer<Context> context, F fn)
{
    Q_ASSERT_X(QCoreApplication::instance(), "postTo", "needs the application object");
    queueCall(QCoreApplication::instance(), [context = std::move(context), fn = std::move(fn)]() mutable {
        if (!context)
            return;
        if constexpr (std::is_invocable_v<F&, Context&>)
            fn(*context);
        else
            fn();
    });
}

// Carries the latest of a stream of values from any thread to `apply` on the GUI thread: a value
// sent while the one before is still on its way takes its place, so the GUI thread applies at most
// one value per turn of its event loop however fast they come. Once closed (on the GUI thread),
// what is still on its way is dropped. Copies share one stream.
template <typename Context, typename T>
class LatestPost {
public:
    LatestPost(QPointer<Context> context, std::function<void(Context&, const T&)> apply)
        : state_(std::make_shared<State>(std::move(context), std::move(apply)))
    {
    }

    void send(T value) const
    {
        {
            const std::lock_guard lock(state_->mutex);
            state_->latest = std::move(value);
            if (std::exchange(state_->posted, true))
                return;
        }
        postTo(state_->context, [state = state_](Context& context) {
            std::optional<T> value;
            {
                const std::lock_guard lock(state->mutex);
                state->posted = false;
                if (state->closed)
                    return;
                value = std::exchange(state->latest, std::nullopt);
            }
            if (value)
                state->apply(context, *value);
        });
    }

    void close() const
    {
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }

private:
    struct State {
        State(QPointer<Context> c, std::function<void(Context&, const T&)> a)
            : context(std::move(c))
            , apply(std::move(a))
        {
        }
        const QPointer<Context> context;
        const std::function<void(Context&, const T&)> apply;
        std::mutex mutex;
        std::optional<T> latest;
        bool posted = false;
        bool closed = false;
    };
    std::shared_ptr<State> state_;
};
