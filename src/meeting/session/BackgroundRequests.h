#pragma once
// The background executor of join and start requests, and the way a
// background request waits for work that must run on the main thread
// (the access-key fetch, a link redirect).

#include "core/MainThread.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace mivo::requests {

// Runs `fn` on the background executor.
void runInBackground(std::function<void()> fn);
// Background tasks started and not finished yet.
int pending();
// Cancels every wait for the main thread, then waits until every task has
// finished, and lets requests start again (tests). Main thread.
void drain();

// Cancels every wait for the main thread (the waiting tasks then finish
// with their cancelled value). Main thread.
void cancelWaits();

// A background task's call that starts a join or a meeting in the SDK.
// Once the quit sequence has closed the gate, no such call starts any more;
// `closeSdkCalls` tells whether one is still inside.
class SdkCall {
public:
    SdkCall();
    ~SdkCall();
    SdkCall(const SdkCall&) = delete;
    SdkCall& operator=(const SdkCall&) = delete;
    // False once the gate is closed: the task must not call the SDK.
    bool admitted() const { return admitted_; }

private:
    bool admitted_;
};
// Closes the gate; returns how many tasks are inside an SDK call right now
// (each is either counted here or refused). Main thread.
int closeSdkCalls();
// Tasks inside an SDK call now.
int sdkCallsInside();

// A cancellable one-shot result slot shared by a waiting task and the main thread.
class WaitSlot {
public:
    virtual ~WaitSlot() = default;
    virtual void cancel() = 0;
};
void registerSlot(const std::shared_ptr<WaitSlot>& slot);
void unregisterSlot(const std::shared_ptr<WaitSlot>& slot);
bool cancelling();

// Starts `start` on the main thread and blocks the calling background task
// until it delivers a value (or the wait is cancelled, giving `cancelled`).
// Never call it on the main thread: it then gives `cancelled` at once.
template <class T>
T awaitOnMainThread(std::function<void(std::function<void(T)>)> start, T cancelled)
{
    struct Slot : WaitSlot {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> value;
        T cancelledValue;
        explicit Slot(T c) : cancelledValue(std::move(c)) {}
        void deliver(T v)
        {
            std::lock_guard lock(m);
            if (!value)
                value.emplace(std::move(v));
            cv.notify_all();
        }
        void cancel() override { deliver(cancelledValue); }
    };
    if (isMainThread() || cancelling())
        return cancelled;
    auto slot = std::make_shared<Slot>(cancelled);
    registerSlot(slot);
    runOnMainThread([slot, start = std::move(start)] {
        if (cancelling()) {
            slot->cancel();
            return;
        }
        start([slot](T v) { slot->deliver(std::move(v)); });
    });
    T result = [&] {
        std::unique_lock lock(slot->m);
        slot->cv.wait(lock, [&] { return slot->value.has_value(); });
        return *slot->value;
    }();
    unregisterSlot(slot);
    return result;
}

} // namespace mivo::requests
