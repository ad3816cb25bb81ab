// Events from a media thread to the main thread: a bounded queue per
// producer, drained on the main thread when it is woken.

#include "core/MediaEventDrain.h"

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace mivo;

namespace {

class MediaEventsTest : public test::CoreFixture {};

} // namespace

// An audio thread posts 10,000 events while the main thread is held: it
// never waits (all are posted before the main thread is back),
// what does not fit is counted and logged once, and what was kept arrives
// in order when the main thread turns again.
TEST_F(MediaEventsTest, AFloodWhileTheMainThreadStallsDropsTheOverflowAndKeepsTheOrder)
{
    std::vector<std::int64_t> keys;
    MediaEventDrain drain([&](const media::MediaEvent& e) { keys.push_back(e.key); }, QStringLiteral("Test gate"));
    const auto queue = drain.queue();
    constexpr int kEvents = 10'000;
    std::promise<void> done;
    std::atomic<int> kept{0};
    std::thread producer([&] {
        for (int i = 0; i < kEvents; ++i)
            kept += queue->post({i % 2 ? media::MediaEventKind::VoiceEnded : media::MediaEventKind::VoiceStarted,
                                 media::EndpointId{7}, i, 0, {}})
                        ? 1
                        : 0;
        done.set_value();
    });
    // The main thread stalls (turns no event loop) until the producer is
    // done, or ten seconds: a producer waiting for the main thread never is.
    const bool postedWhileStalled = done.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    producer.join();
    EXPECT_TRUE(postedWhileStalled) << "the producer waited for the main thread";
    EXPECT_EQ(kept.load(), int(media::MediaEventQueue::kCapacity));
    EXPECT_EQ(queue->dropped(), std::uint64_t(kEvents) - media::MediaEventQueue::kCapacity);
    EXPECT_TRUE(keys.empty()) << "nothing is handed over off the main thread's turn";

    test::LogTap log;
    ASSERT_TRUE(test::waitUntil([&] { return keys.size() == media::MediaEventQueue::kCapacity; }));
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(keys[i], std::int64_t(i)) << "the oldest are kept, in order";
    EXPECT_EQ(test::LogTap::count(log.take(), 2, QStringLiteral("Test gate: media events dropped (queue full): 8976")), 1);

    // With room again, events flow; a second overflow within a second is
    // reported when the second is up, not before.
    queue->post({media::MediaEventKind::DeviceLost, media::EndpointId{7}, 99, 0, {}});
    ASSERT_TRUE(test::waitUntil([&] { return keys.size() == media::MediaEventQueue::kCapacity + 1; }));
    EXPECT_EQ(keys.back(), 99);
    for (std::size_t i = 0; i < media::MediaEventQueue::kCapacity + 5; ++i)
        queue->post({media::MediaEventKind::VoiceStarted, media::EndpointId{7}, 1000, 0, {}});
    drain.drainNow();
    EXPECT_EQ(test::LogTap::count(log.take(), 2, QStringLiteral("media events dropped")), 0);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(test::LogTap::count(log.take(), 2, QStringLiteral("media events dropped (queue full): 5")), 1);
}
