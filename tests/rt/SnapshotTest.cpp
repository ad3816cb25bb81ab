/*
 * Checks a published value that readers load as shared pointers while one owner replaces it. Table
 * counts its live copies and the destructions that happen away from its home thread; the fixture
 * supplies those counters and the release pool. The tests follow a value from publish through load
 * to the pool's collect: with a reader still holding it, with the snapshot itself gone, and with a
 * reader thread loading during 20000 publishes.
 */
#include "core/rt/Snapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace mivo;

namespace {

// A routing table stand-in: every slot carries the generation, so a reader
// can tell a torn or half-built value from a whole one.
struct Table {
    Table(int generation, std::atomic<int>* alive, std::atomic<int>* offMain, std::thread::id main)
        : generation(generation), alive(alive), offMain(offMain), main(main)
    {
        cells.fill(generation);
        alive->fetch_add(1);
    }
    ~Table()
    {
        if (std::this_thread::get_id() != main)
            offMain->fetch_add(1);
        alive->fetch_sub(1);
    }
    bool whole() const
    {
        for (int s : cells)
            if (s != generation)
                return false;
        return true;
    }
    int generation;
    std::array<int, 16> cells;
    std::atomic<int>* alive;
    std::atomic<int>* offMain;
    std::thread::id main;
};

class SnapshotTest : public ::testing::Test {
protected:
    // Records the calling thread as the value's home, so it has to be called on the thread that
    // later collects.
    std::shared_ptr<const Table> make(int generation)
    {
        return std::make_shared<const Table>(generation, &alive, &offMain, std::this_thread::get_id());
    }
    ReleasePool pool;
    std::atomic<int> alive{0};
    std::atomic<int> offMain{0};
};

} // namespace

TEST_F(SnapshotTest, ReaderKeepsWhatItLoadedUntilItLetsGoAndTheOwnerDestroysIt)
{
    Snapshot<Table> snapshot(pool);
    EXPECT_EQ(snapshot.load(), nullptr);
    snapshot.publish(make(1));
    auto held = snapshot.load();
    snapshot.publish(make(2));
    EXPECT_EQ(snapshot.load()->generation, 2);
    EXPECT_EQ(held->generation, 1); // still whole
    // Generation 2 is in the snapshot, generation 1 is kept by held and the pool.
    EXPECT_EQ(alive.load(), 2);

    std::thread([h = std::move(held)]() mutable { h.reset(); }).join(); // a reader drops it
    EXPECT_EQ(alive.load(), 2); // the pool still holds generation 1
    EXPECT_EQ(pool.collect(), 1u);
    EXPECT_EQ(alive.load(), 1);
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(SnapshotTest, DestroyingTheSnapshotRetiresItsValue)
{
    std::shared_ptr<const Table> held;
    {
        Snapshot<Table> snapshot(make(7), pool);
        held = snapshot.load();
    }
    EXPECT_EQ(held->generation, 7);
    held.reset();
    pool.collect();
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(SnapshotTest, ReaderThreadSeesWholeValuesInOrderWhileTheOwnerPublishes)
{
    constexpr int kGenerations = 20000;
    Snapshot<Table> snapshot(make(0), pool);
    std::atomic<bool> stop{false};
    std::promise<void> started;
    // Plain ints are enough: the reader writes them, and the main thread reads them only after
    // join.
    struct Seen {
        int loads = 0;
        int torn = 0;
        int backwards = 0;
    } seen;
    std::thread reader([&] {
        // Keeps the last few values it loaded, so most releases by the
        // reader happen after the owner has moved on.
        std::array<std::shared_ptr<const Table>, 8> recent;
        int last = -1;
        bool signalled = false;
        while (!stop.load(std::memory_order_acquire)) {
            auto t = snapshot.load();
            ++seen.loads;
            if (!t->whole())
                ++seen.torn;
            if (t->generation < last)
                ++seen.backwards;
            last = t->generation;
            // loads is already incremented, so the first value goes to slot 1 and the eighth to
            // slot 0; the ninth overwrites slot 1 and releases the first.
            recent[std::size_t(seen.loads) % recent.size()] = std::move(t);
            if (!signalled) {
                // A promise can be set only once; a second set_value would throw, hence the flag.
                started.set_value();
                signalled = true;
            }
        }
    });
    // Without this wait the owner could finish publishing before the reader's first load.
    started.get_future().wait();
    for (int g = 1; g <= kGenerations; ++g) {
        snapshot.publish(make(g));
        // Collects 312 times; the last 32 publishes are left to the collect after the join.
        if (g % 64 == 0)
            pool.collect();
    }
    stop.store(true, std::memory_order_release);
    reader.join();
    pool.collect();

    EXPECT_GT(seen.loads, 0);
    EXPECT_EQ(seen.torn, 0);
    EXPECT_EQ(seen.backwards, 0);
    EXPECT_EQ(snapshot.load()->generation, kGenerations);
    EXPECT_EQ(alive.load(), 1); // only the current value is left
    EXPECT_EQ(offMain.load(), 0);
}
