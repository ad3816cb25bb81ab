// Outputs added, replaced and removed at random on the main thread while
// sixteen sources hand them frames from their own threads, the way streams
// publish their output to the SDK's frame threads. Meant to run under
// ThreadSanitizer as well as AddressSanitizer.

#include "OutputTestSupport.h"

#include "misolib/OutputLane.h"

#include "core/rt/ReleasePool.h"
#include "core/rt/Snapshot.h"

#include <random>
#include <thread>

using namespace mivo;
using namespace mivo::test;

namespace {

constexpr int kSources = 16;

// What a source's frame thread reads once per frame: the output it feeds.
using Route = MISOLibStreamOutputPtr;

class OutputRemovalStressTest : public OutputFixture {};

} // namespace

TEST_F(OutputRemovalStressTest, OutputsComeAndGoWhileSixteenSourcesDeliverFrames)
{
    MISOLib::sharedManager().propertiesModel().defaultResolution.set(
        namedResolution(QStringLiteral("small"), 320, 180, 60));
    std::vector<std::unique_ptr<Snapshot<Route>>> routes;
    for (int i = 0; i < kSources; ++i)
        routes.push_back(std::make_unique<Snapshot<Route>>(
            std::make_shared<const Route>(MISOLibStreamOutput::create())));

    std::atomic<std::uint64_t> delivered{0};
    {
        std::vector<std::jthread> sources;
        for (int i = 0; i < kSources; ++i)
            sources.emplace_back([&, i](std::stop_token st) {
                // Sizes vary, odd ones too, and now and then one too short.
                const PackedFrame frames[] = {PackedFrame::flat(320, 180, kGreen), PackedFrame::flat(321, 181, kRed),
                                              PackedFrame::flat(640, 360, kBlue)};
                std::uint32_t n = std::uint32_t(i);
                while (!st.stop_requested()) {
                    const auto route = routes[std::size_t(i)]->load();
                    if (route && *route) {
                        const PackedFrame& f = frames[n % 3];
                        const std::uint64_t length = n % 17 == 0 ? f.bytes.size() - 1 : f.bytes.size();
                        (*route)->onYUV420RawDataReceived(length, f.height, f.width, f.y(), f.u(), f.v(),
                                                          int(n % 4) * 90, n);
                        delivered.fetch_add(1, std::memory_order_relaxed);
                    }
                    ++n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                }
            });

        std::mt19937 random(20240611);
        std::vector<std::pair<std::shared_ptr<MISOLibStreamOutput>, std::uint64_t>> destroyed;
        constexpr int kOperations = 100;
        int operations = 0;
        for (; operations < kOperations; ++operations) {
            const std::size_t i = random() % kSources;
            const auto current = routes[i]->load();
            std::shared_ptr<MISOLibStreamOutput> old = current ? *current : nullptr;
            switch (random() % 3) {
            case 0: // replace
                routes[i]->publish(std::make_shared<const Route>(MISOLibStreamOutput::create()));
                break;
            case 1: // remove
                routes[i]->publish(nullptr);
                break;
            default: // add where there is none, restart where there is one
                if (!old)
                    routes[i]->publish(std::make_shared<const Route>(MISOLibStreamOutput::create()));
                else
                    old->restartStream();
                old.reset();
                break;
            }
            if (old) {
                // The route is published first; then the output stops taking frames.
                old->destroy();
                destroyed.emplace_back(old, old->stats().framesIn);
            }
            if (destroyed.size() > 8) // let some go while sources still run
                destroyed.erase(destroyed.begin());
            ReleasePool::shared().collect();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A destroyed output took no frame after its destroy returned.
        for (const auto& [out, taken] : destroyed)
            EXPECT_EQ(out->stats().framesIn, taken);
        destroyed.clear();
    }
    EXPECT_GT(delivered.load(), 1000u);
    for (auto& r : routes) {
        if (const auto route = r->load(); route && *route)
            (*route)->destroy();
    }
    routes.clear();
    ReleasePool::shared().collect();
    // Every pooled buffer came back.
    EXPECT_EQ(MISOLibOutputLane::pooledFramesOutstanding(), 0);
}
