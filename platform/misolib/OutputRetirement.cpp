/*
 * Runs the joins of retiring outputs on one process-wide set of tracked workers and lets each
 * output wait for its own. An output's shared state turns busy before its worker starts, so a
 * `wait` straight after `start` cannot miss it; the worker clears it and wakes the waiters once
 * the joins have returned.
 */
#include "misolib/OutputRetirement.h"

#include "core/ServiceRegistry.h"
#include "core/TrackedWorkers.h"

namespace mivo {

namespace {

TrackedWorkers& retirements()
{
    static TrackedWorkers workers(MISOLibOutputRetirement::kBound);
    static const bool reset = ServiceRegistry::registerStateReset(
        "retired outputs", [] { workers.waitAll(MISOLibOutputRetirement::kBound); });
    (void)reset;
    return workers;
}

} // namespace

void MISOLibOutputRetirement::start(std::function<void()> joins)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->busy = true;
    }
    retirements().start([state = state_, joins = std::move(joins)] {
        // Runs without the lock, so `busy` answers at once however long the joins take.
        joins();
        std::lock_guard lock(state->mutex);
        state->busy = false;
        state->done.notify_all();
    });
}

void MISOLibOutputRetirement::wait() const
{
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return !state_->busy; });
}

bool MISOLibOutputRetirement::busy() const
{
    std::lock_guard lock(state_->mutex);
    return state_->busy;
}

std::size_t MISOLibOutputRetirement::waitForRetirements(std::chrono::nanoseconds bound)
{
    return retirements().waitAll(bound);
}

} // namespace mivo
