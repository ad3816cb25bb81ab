// The real-time building blocks on their hot paths: what a frame or audio
// thread pays per item, alone and with the other side running on a second
// thread. Figures to compare run to run; nothing here touches Qt.

#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"
#include "core/rt/RtLog.h"
#include "core/rt/SeqLockValue.h"
#include "core/rt/SpscRing.h"
#include "core/rt/WakeEvent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace mivo::rt;

namespace {

struct Block64 {
    std::array<std::uint64_t, 8> words{};
};

// ---- SpscRing ----

template <class T>
void BM_SpscRing_PushPop(benchmark::State& state)
{
    auto ring = std::make_unique<SpscRing<T, 1024>>();
    T value{};
    for (auto _ : state) {
        ring->tryPush(value);
        ring->tryPop(value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_SpscRing_PushPop, std::uint64_t);
BENCHMARK_TEMPLATE(BM_SpscRing_PushPop, Block64);

// Burst of 512 pushes then 512 pops: the ring's positions move a long way
// before the other side looks, as when a consumer wakes up late.
void BM_SpscRing_Burst512(benchmark::State& state)
{
    auto ring = std::make_unique<SpscRing<std::uint64_t, 1024>>();
    std::uint64_t v = 0;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i)
            ring->tryPush(v + std::uint64_t(i));
        for (int i = 0; i < 512; ++i)
            ring->tryPop(v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_SpscRing_Burst512);

// Producer here, consumer on its own thread: items per second through the
// ring when both sides run flat out (the producer retries on full so that
// every item crosses).
template <class T>
void BM_SpscRing_CrossThread(benchmark::State& state)
{
    auto ring = std::make_unique<SpscRing<T, 1024>>();
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        T v{};
        while (!stop.load(std::memory_order_relaxed))
            while (ring->tryPop(v))
                benchmark::DoNotOptimize(v);
    });
    T value{};
    for (auto _ : state) {
        while (!ring->tryPush(value)) {
        }
    }
    stop = true;
    consumer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_SpscRing_CrossThread, std::uint64_t)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SpscRing_CrossThread, Block64)->UseRealTime();

// ---- FramePool ----

void BM_FramePool_AcquireRelease(benchmark::State& state)
{
    FramePool pool(6);
    pool.resize(1920, 1080);
    for (auto _ : state) {
        FrameRef f = pool.acquire();
        benchmark::DoNotOptimize(f.dataY());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FramePool_AcquireRelease);

// The road of a frame without the copy: acquired here, handed through a ring
// to another thread that drops it (the buffer returns from that thread).
void BM_FramePool_AcquireHandOffRelease(benchmark::State& state)
{
    FramePool pool(8);
    pool.resize(1920, 1080);
    auto ring = std::make_unique<SpscRing<FrameRef, 4>>();
    std::atomic<bool> stop{false};
    std::thread lane([&] {
        FrameRef f;
        while (!stop.load(std::memory_order_relaxed))
            while (ring->tryPop(f))
                f.reset();
    });
    std::uint64_t exhausted = 0;
    for (auto _ : state) {
        FrameRef f = pool.acquire();
        if (!f) {
            ++exhausted;
            continue;
        }
        while (!ring->tryPush(std::move(f))) {
        }
    }
    stop = true;
    lane.join();
    state.SetItemsProcessed(state.iterations());
    state.counters["exhausted"] = double(exhausted);
}
BENCHMARK(BM_FramePool_AcquireHandOffRelease)->UseRealTime();

// Copying a 1080p I420 picture into a pooled buffer: the one copy out of the
// SDK's callback, for scale.
void BM_FramePool_AcquireAndCopy1080p(benchmark::State& state)
{
    FramePool pool(4);
    pool.resize(1920, 1080);
    std::vector<std::uint8_t> y(1920 * 1080, 90), u(960 * 540, 100), v(960 * 540, 110);
    for (auto _ : state) {
        FrameRef f = pool.acquire();
        for (int r = 0; r < 1080; ++r)
            std::memcpy(f.dataY() + std::ptrdiff_t(r) * f.strideY(), y.data() + r * 1920, 1920);
        for (int r = 0; r < 540; ++r) {
            std::memcpy(f.dataU() + std::ptrdiff_t(r) * f.strideU(), u.data() + r * 960, 960);
            std::memcpy(f.dataV() + std::ptrdiff_t(r) * f.strideV(), v.data() + r * 960, 960);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (1920 * 1080 * 3 / 2));
}
BENCHMARK(BM_FramePool_AcquireAndCopy1080p);

// ---- SeqLockValue ----

struct LaneStatus {
    std::uint64_t frame;
    std::int64_t lastNs;
    std::int64_t maxNs;
    std::int32_t width;
    std::int32_t height;
    double level;
};

void BM_SeqLock_Load(benchmark::State& state)
{
    SeqLockValue<LaneStatus> value(LaneStatus{1, 2, 3, 1920, 1080, 0.5});
    for (auto _ : state)
        benchmark::DoNotOptimize(value.load());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeqLock_Load);

void BM_SeqLock_Store(benchmark::State& state)
{
    SeqLockValue<LaneStatus> value;
    LaneStatus s{1, 2, 3, 1920, 1080, 0.5};
    for (auto _ : state) {
        ++s.frame;
        value.store(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeqLock_Store);

// A reader here while another thread stores as fast as it can: the worst
// case for retries (a real writer stores once per frame).
void BM_SeqLock_LoadWhileWriting(benchmark::State& state)
{
    SeqLockValue<LaneStatus> value;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        LaneStatus s{0, 2, 3, 1920, 1080, 0.5};
        while (!stop.load(std::memory_order_relaxed)) {
            ++s.frame;
            value.store(s);
        }
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(value.load());
    stop = true;
    writer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeqLock_LoadWhileWriting)->UseRealTime();

// ---- RtLog ----

// One record per iteration, the ring drained every 512 (the drain's share
// is included, as the main thread pays it).
void BM_RtLog_Write(benchmark::State& state)
{
    RtLog log(1024);
    std::size_t n = 0;
    for (auto _ : state) {
        log.write(3, "lane 4: frame late, dropped");
        if (++n % 512 == 0)
            log.drain([](const RtLogRecord& r) { benchmark::DoNotOptimize(r.level); });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtLog_Write);

void BM_RtLog_Writef(benchmark::State& state)
{
    RtLog log(1024);
    std::size_t n = 0;
    for (auto _ : state) {
        log.writef(3, "lane %d: frame %zu late by %.1f ms", 4, n, 12.5);
        if (++n % 512 == 0)
            log.drain([](const RtLogRecord& r) { benchmark::DoNotOptimize(r.level); });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtLog_Writef);

// A flood into a full ring: the drop path a misbehaving thread takes.
void BM_RtLog_WriteIntoFullRing(benchmark::State& state)
{
    RtLog log(16);
    for (int i = 0; i < 16; ++i)
        log.write(3, "fill");
    for (auto _ : state)
        benchmark::DoNotOptimize(log.write(3, "dropped"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtLog_WriteIntoFullRing);

// Several writers at once (Google Benchmark's threads) with a drain running
// on its own thread: contention on the shared claim position. Lines the
// drain could not keep up with are counted as dropped.
void BM_RtLog_WriteContended(benchmark::State& state)
{
    static RtLog* log = nullptr;
    static std::atomic<bool> stop{false};
    static std::thread* drain = nullptr;
    if (state.thread_index() == 0) {
        log = new RtLog(4096);
        stop = false;
        drain = new std::thread([] {
            while (!stop.load(std::memory_order_relaxed))
                log->drain([](const RtLogRecord& r) { benchmark::DoNotOptimize(r.level); });
        });
    }
    for (auto _ : state)
        log->write(3, "contended");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        stop = true;
        drain->join();
        delete drain;
        state.counters["dropped"] = double(log->dropped());
        delete log;
    }
}
BENCHMARK(BM_RtLog_WriteContended)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// ---- MediaCadence ----

void BM_MediaCadence_Due(benchmark::State& state)
{
    const auto cadence = MediaCadence::frames(30000, 1001);
    const MediaTimePoint t0{};
    std::int64_t n = 1'000'000;
    for (auto _ : state)
        benchmark::DoNotOptimize(cadence.due(t0, ++n));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MediaCadence_Due);

// ---- Waking an encoder ----

// What the producing (lane) thread pays to hand one slot to a consumer that
// is asleep waiting for it, as an encoder is between pictures at 30 a second:
// the push and the wake, timed on the producer alone. `Cv` is a mutex and
// condition variable (the lock passed on every push so the wake cannot fall
// between the consumer's check and its wait); `Event` is rt::WakeEvent.
struct CvWake {
    std::mutex mutex;
    std::condition_variable cv;
    using Ticket = int;
    Ticket ticket() { return 0; }
    void notify()
    {
        { std::lock_guard lock(mutex); }
        cv.notify_one();
    }
    template <class Ready>
    void wait(Ticket, Ready ready)
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::milliseconds(10), ready);
    }
};

struct EventWake {
    WakeEvent event;
    using Ticket = WakeEvent::Ticket;
    Ticket ticket() { return event.ticket(); }
    void notify() { event.notify(); }
    template <class Ready>
    void wait(Ticket t, Ready)
    {
        event.waitFor(t, std::chrono::milliseconds(10));
    }
};

template <class Wake>
void BM_EncoderHandOver(benchmark::State& state)
{
    SpscRing<int, 8> ring;
    Wake wake;
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        while (!stop.load(std::memory_order_acquire)) {
            const auto t = wake.ticket();
            int slot;
            if (ring.tryPop(slot)) {
                taken.fetch_add(1, std::memory_order_release);
                continue;
            }
            wake.wait(t, [&] { return stop.load(std::memory_order_acquire) || !ring.emptyApprox(); });
        }
    });
    int handed = 0;
    double longest = 0;
    for (auto _ : state) {
        // Let the consumer empty the ring and go back to sleep first.
        while (taken.load(std::memory_order_acquire) != handed)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto start = std::chrono::steady_clock::now();
        ring.tryPush(handed);
        wake.notify();
        const auto end = std::chrono::steady_clock::now();
        ++handed;
        const double seconds = std::chrono::duration<double>(end - start).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    stop.store(true, std::memory_order_release);
    wake.notify();
    consumer.join();
    state.SetItemsProcessed(state.iterations());
    state.counters["longest_us"] = longest * 1e6;
}
BENCHMARK_TEMPLATE(BM_EncoderHandOver, CvWake)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_EncoderHandOver, EventWake)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
