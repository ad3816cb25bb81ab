/*
 * Runs join and start tasks on a private thread pool and holds the counters, flags and slot set
 * through which the main thread cancels waits and stops new SDK calls. A task that needs the main
 * thread registers a slot, blocks on it and unregisters it afterwards. cancelWaits releases such
 * tasks and closeSdkCalls shuts the gate; drain also waits for the pool and then clears both
 * flags.
 */
#include "BackgroundRequests.h"

#include <QThreadPool>

#include <atomic>
#include <set>

namespace mivo::requests {

namespace {

QThreadPool& pool()
{
    static QThreadPool p;
    static const bool configured = [] {
        // A task blocked on a wait slot keeps its thread, so four such tasks hold up a fifth until
        // one returns.
        p.setMaxThreadCount(4);
        return true;
    }();
    (void)configured;
    return p;
}

std::atomic<int> pendingCount{0};
std::atomic<bool> cancellingFlag{false};
// Sequentially consistent, both: a task either sees the gate closed or is
// counted by the main thread that closes it.
std::atomic<bool> sdkCallsClosed{false};
std::atomic<int> sdkCallsRunning{0};

std::mutex& slotsMutex()
{
    static std::mutex m;
    return m;
}

std::set<std::shared_ptr<WaitSlot>>& waitSlots()
{
    static std::set<std::shared_ptr<WaitSlot>> s;
    return s;
}

} // namespace

void runInBackground(std::function<void()> fn)
{
    // Counted before queuing, so pending includes tasks still waiting for a thread.
    pendingCount.fetch_add(1);
    pool().start([fn = std::move(fn)] {
        fn();
        pendingCount.fetch_sub(1);
    });
}

int pending() { return pendingCount.load(); }

bool cancelling() { return cancellingFlag.load(); }

void registerSlot(const std::shared_ptr<WaitSlot>& slot)
{
    std::lock_guard lock(slotsMutex());
    waitSlots().insert(slot);
    // Checked under the lock because cancelWaits raises the flag before taking the same lock: a
    // slot is either in the set when that loop runs or sees the flag here. Otherwise a late slot
    // could wait uncancelled.
    if (cancellingFlag.load())
        slot->cancel();
}

void unregisterSlot(const std::shared_ptr<WaitSlot>& slot)
{
    std::lock_guard lock(slotsMutex());
    waitSlots().erase(slot);
}

void cancelWaits()
{
    cancellingFlag.store(true);
    std::lock_guard lock(slotsMutex());
    for (const auto& s : waitSlots())
        s->cancel();
}

void drain()
{
    cancelWaits();
    pool().waitForDone();
    cancellingFlag.store(false);
    sdkCallsClosed.store(false);
}

SdkCall::SdkCall()
{
    // The count goes up before the gate is read. In the other order a task could find the gate
    // open and still be missing from the number closeSdkCalls returns.
    sdkCallsRunning.fetch_add(1);
    admitted_ = !sdkCallsClosed.load();
    if (!admitted_)
        sdkCallsRunning.fetch_sub(1);
}

SdkCall::~SdkCall()
{
    if (admitted_)
        sdkCallsRunning.fetch_sub(1);
}

int closeSdkCalls()
{
    sdkCallsClosed.store(true);
    return sdkCallsRunning.load();
}

int sdkCallsInside() { return sdkCallsRunning.load(); }

} // namespace mivo::requests
