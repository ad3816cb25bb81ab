// Snapshot load and publish, and holding a service for a call: what a frame
// or audio thread pays once per frame or block, and what the main thread
// pays per change.

#include "core/Clock.h"
#include "core/rt/Snapshot.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

using namespace mivo;

namespace {

// About the size of a small routing table.
struct Routes {
    explicit Routes(int g) { cells.fill(g); }
    std::array<int, 64> cells;
};

// A publisher that keeps replacing the value on a thread of its own (the
// pool's owner), as the main thread does while the operator edits.
class BusyPublisher {
public:
    explicit BusyPublisher(bool enabled)
    {
        if (!enabled)
            return;
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            pool_.emplace(std::this_thread::get_id());
            snapshot_.emplace(std::make_shared<const Routes>(0), *pool_);
            ready.set_value();
            for (int g = 1; !stop_.load(std::memory_order_relaxed); ++g) {
                snapshot_->publish(std::make_shared<const Routes>(g));
                published_.fetch_add(1, std::memory_order_relaxed);
            }
            snapshot_.reset();
            pool_->collect();
        });
        ready.get_future().wait();
    }
    ~BusyPublisher()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    Snapshot<Routes>& snapshot() { return *snapshot_; }
    long published() const { return published_.load(); }

private:
    std::optional<ReleasePool> pool_;
    std::optional<Snapshot<Routes>> snapshot_;
    std::atomic<bool> stop_{false};
    std::atomic<long> published_{0};
    std::thread thread_;
};

} // namespace

static void BM_SnapshotLoad(benchmark::State& state)
{
    ReleasePool pool;
    Snapshot<Routes> snapshot(std::make_shared<const Routes>(1), pool);
    for (auto _ : state) {
        auto routes = snapshot.load();
        benchmark::DoNotOptimize(routes->cells[0]);
    }
}
BENCHMARK(BM_SnapshotLoad);

static void BM_SnapshotLoadWhilePublishing(benchmark::State& state)
{
    BusyPublisher publisher(true);
    const long before = publisher.published();
    for (auto _ : state) {
        auto routes = publisher.snapshot().load();
        benchmark::DoNotOptimize(routes->cells[0]);
    }
    state.counters["publishes"] = double(publisher.published() - before);
}
BENCHMARK(BM_SnapshotLoadWhilePublishing)->UseRealTime();

static void BM_SnapshotPublish(benchmark::State& state)
{
    ReleasePool pool;
    Snapshot<Routes> snapshot(std::make_shared<const Routes>(0), pool);
    int g = 0;
    for (auto _ : state)
        snapshot.publish(std::make_shared<const Routes>(++g));
}
BENCHMARK(BM_SnapshotPublish);

// A reader that keeps the previous value while the owner publishes: every
// publish leaves one object for the pool to destroy later.
static void BM_SnapshotPublishWithHeldValue(benchmark::State& state)
{
    ReleasePool pool;
    Snapshot<Routes> snapshot(std::make_shared<const Routes>(0), pool);
    int g = 0;
    for (auto _ : state) {
        auto held = snapshot.load();
        snapshot.publish(std::make_shared<const Routes>(++g));
        held.reset();
        pool.collect();
    }
}
BENCHMARK(BM_SnapshotPublishWithHeldValue);

// A service held for one call from any thread, against the main thread's plain reference.
static void BM_ServiceHeldForACall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Clock::currentTime());
}
BENCHMARK(BM_ServiceHeldForACall);

static void BM_ServiceByReference(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Clock::shared().now());
}
BENCHMARK(BM_ServiceByReference);

int main(int argc, char** argv)
{
    ReleasePool::shared();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
