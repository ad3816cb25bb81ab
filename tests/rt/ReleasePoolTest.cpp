/*
 * Tests that an object retired into a pool is destroyed on the pool's owner thread, even when
 * another thread still holds it or does the retiring. Probe logs the thread its destructor runs
 * on, and Holder keeps a second reference on a worker until the test asks for its release. The
 * usual path is to move the test's own reference into the pool, drop the worker's, collect on the
 * owner thread, and then check where and how often the destructor ran.
 */
#include "core/rt/ReleasePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace mivo;

namespace {

// Records the thread its destructor ran on.
struct Probe {
    explicit Probe(std::vector<std::thread::id>* log) : log(log) {}
    ~Probe() { log->push_back(std::this_thread::get_id()); }
    std::vector<std::thread::id>* log;
};

// Holds a copy on another thread until told to drop it.
class Holder {
public:
    explicit Holder(std::shared_ptr<const void> p)
        : thread_([p = std::move(p), this]() mutable {
              held_.set_value();
              release_.get_future().wait();
              p.reset(); // the worker lets go; the pool must still hold a reference
              // Set after the reset, so once drop() returns the worker's reference is gone and the
              // next collect() can count on that.
              dropped_.set_value();
          })
    {
        held_.get_future().wait();
    }
    // The worker waits for release_, so drop() must have been called by now or the join never
    // returns. A second drop() would throw, as a promise can be set only once.
    ~Holder() { thread_.join(); }
    void drop()
    {
        release_.set_value();
        dropped_.get_future().wait();
    }

private:
    // Declared before thread_ so that the promises exist when the thread starts, since its first
    // statement already uses one.
    std::promise<void> held_, release_, dropped_;
    std::thread thread_;
};

} // namespace

TEST(ReleasePoolTest, ObjectNobodyElseHoldsIsDestroyedAtOnceOnTheOwnerThread)
{
    ReleasePool pool;
    std::vector<std::thread::id> destroyed;
    pool.retire(std::make_shared<Probe>(&destroyed));
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0], std::this_thread::get_id());
    EXPECT_EQ(pool.pending(), 0u);
}

TEST(ReleasePoolTest, ObjectAWorkerHoldsIsDestroyedOnTheOwnerThreadAfterTheWorkerLetsGo)
{
    ReleasePool pool;
    std::vector<std::thread::id> destroyed;
    auto object = std::make_shared<Probe>(&destroyed);
    Holder worker(object);
    pool.retire(std::move(object));
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(pool.collect(), 0u); // still held
    worker.drop();
    EXPECT_TRUE(destroyed.empty()); // the worker's drop was not the last one
    EXPECT_EQ(pool.collect(), 1u);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0], std::this_thread::get_id());
}

TEST(ReleasePoolTest, RetiringOnAnotherThreadDefersTheDestructionToTheOwner)
{
    ReleasePool pool;
    std::vector<std::thread::id> destroyed;
    // Starts at a value collect() cannot return here, so the 0 checked below must come from the
    // call.
    std::size_t collectedThere = 99;
    std::thread([&] {
        pool.retire(std::make_shared<Probe>(&destroyed));
        collectedThere = pool.collect(); // not the owner: frees nothing
    }).join();
    EXPECT_EQ(collectedThere, 0u);
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(pool.pending(), 1u);
    EXPECT_EQ(pool.collect(), 1u);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0], std::this_thread::get_id());
}

TEST(ReleasePoolTest, DestructorThatRetiresMoreIsServedInTheSameCollection)
{
    ReleasePool pool;
    std::vector<std::thread::id> destroyed;
    // An owner that hands its part to the pool when it goes (a service owning a snapshot).
    struct Owner {
        ReleasePool* pool;
        std::shared_ptr<Probe> part;
        ~Owner() { pool->retire(std::move(part)); }
    };
    auto owner = std::make_shared<Owner>(&pool, std::make_shared<Probe>(&destroyed));
    Holder worker(owner);
    pool.retire(std::move(owner));
    worker.drop();
    // Destroying Owner retires its part while the collection is running. The part has no other
    // holder, so this one call must free both.
    pool.collect();
    EXPECT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(pool.pending(), 0u);
}

TEST(ReleasePoolTest, ManyWorkersDroppingInAnyOrderNeverRunADestructor)
{
    ReleasePool pool;
    const auto owner = std::this_thread::get_id();
    std::atomic<int> offOwner{0};
    std::atomic<int> alive{0};
    struct Counted {
        std::atomic<int>* offOwner;
        std::atomic<int>* alive;
        std::thread::id owner;
        ~Counted()
        {
            if (std::this_thread::get_id() != owner)
                offOwner->fetch_add(1);
            alive->fetch_sub(1);
        }
    };
    constexpr int kObjects = 2000;
    std::vector<std::shared_ptr<Counted>> forWorkers;
    for (int i = 0; i < kObjects; ++i) {
        alive.fetch_add(1);
        forWorkers.push_back(std::make_shared<Counted>(&offOwner, &alive, owner));
    }
    // Two workers each hold every object and drop them while the owner retires and collects.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto worker = [start](std::vector<std::shared_ptr<Counted>> mine) {
        start.wait();
        for (auto& p : mine)
            p.reset();
    };
    std::thread a(worker, forWorkers);
    // The second worker goes backwards, so which thread lets go first differs from object to
    // object.
    std::thread b(worker, std::vector<std::shared_ptr<Counted>>(forWorkers.rbegin(), forWorkers.rend()));
    go.set_value();
    for (auto& p : forWorkers) {
        pool.retire(std::move(p));
        pool.collect();
    }
    a.join();
    b.join();
    // Objects a worker still held when the loop passed them stay pending. After the joins the pool
    // is their last holder, so one more collection frees them.
    pool.collect();
    EXPECT_EQ(offOwner.load(), 0);
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(pool.pending(), 0u);
}

TEST(ReleasePoolTest, ObjectRetiredAgainAfterBeingPutBackIsDestroyedOnce)
{
    ReleasePool pool;
    std::vector<std::thread::id> destroyed;
    auto service = std::make_shared<Probe>(&destroyed);
    pool.retire(service); // replaced while the caller still holds it...
    pool.retire(service); // ...put back in service, and replaced again
    // Both calls passed a copy of the same pointer, so the pool must recognise the object and keep
    // one entry for it.
    EXPECT_EQ(pool.pending(), 1u);
    service.reset();
    pool.collect();
    EXPECT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(pool.pending(), 0u);
}
