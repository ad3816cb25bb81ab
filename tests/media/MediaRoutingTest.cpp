// Media flowing through the core while the main thread changes the routes:
// synthetic sources on threads of their own, counting sinks, re-routing and
// removal under load, and the replacement of an output's video and audio
// sinks in one publication. Only the core's public interface is used.

#include "core/media/MediaCore.h"
#include "core/media/Synthetic.h"
#include "support/RouteListOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::media;

namespace {

// Real threads deliver here, so real time bounds the waits (never a delay of the program's own).
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Delivers from a thread of its own until stopped.
class Pump {
public:
    template <class Fn>
    explicit Pump(Fn deliver)
        : thread_([deliver](std::stop_token st) {
              while (!st.stop_requested()) {
                  deliver();
                  std::this_thread::yield();
              }
          })
    {
    }

private:
    std::jthread thread_;
};

// Records on which thread each sink of a test is destroyed.
struct Destructions {
    std::thread::id main = std::this_thread::get_id();
    std::atomic<int> count{0};
    std::atomic<int> offMain{0};
    std::function<void()> hook()
    {
        return [this] {
            ++count;
            if (std::this_thread::get_id() != main)
                ++offMain;
        };
    }
};

EndpointDescriptor videoSink(const std::string& name) { return {"counting", Medium::Video, Role::Sink, name}; }
EndpointDescriptor audioSink(const std::string& name) { return {"device", Medium::Audio, Role::Sink, name}; }

} // namespace

TEST(MediaRouting, SyntheticSourcesReachCountingSinksThroughRoutesChangedWhileMediaFlows)
{
    MediaCore core;
    Destructions destroyed;
    auto video = std::make_unique<SyntheticVideoSource>(core, "bars", 160, 90);
    auto audio = std::make_unique<SyntheticAudioSource>(core, "tone", 1000);
    auto screenA = std::make_shared<CountingVideoSink>(destroyed.hook());
    auto screenB = std::make_shared<CountingVideoSink>(destroyed.hook());
    auto speakersA = std::make_shared<SyntheticAudioDevice>(destroyed.hook());
    auto speakersB = std::make_shared<SyntheticAudioDevice>(destroyed.hook());
    const EndpointId a = core.addSink(videoSink("A"), screenA);
    const EndpointId b = core.addSink(videoSink("B"), screenB);
    const EndpointId da = core.addSink(audioSink("A"), speakersA);
    const EndpointId db = core.addSink(audioSink("B"), speakersB);

    mivo::test::RouteListOwner routes(core);
    routes.video(video->id(), a).audio(audio->id(), da, {.gain = 0.5f, .pan = -1.0f});
    ASSERT_TRUE(routes.apply().ok());
    {
        Pump videoPump([&] { video->deliverNext(); });
        Pump audioPump([&] { audio->deliverNext(); });
        ASSERT_TRUE(eventually([&] { return screenA->frames() > 20 && speakersA->blocks() > 20; }));

        // Re-route both while they flow: from the publication on, the old
        // sinks get nothing more.
        routes.clear();
        routes.video(video->id(), b)
            .audio(audio->id(), db, {.gain = 1.0f, .pan = 1.0f, .delay = std::chrono::milliseconds(40)});
        ASSERT_TRUE(routes.apply().ok());
        const auto framesA = screenA->frames();
        const auto blocksA = speakersA->blocks();
        ASSERT_TRUE(eventually([&] { return screenB->frames() > 20 && speakersB->blocks() > 20; }));
        EXPECT_EQ(screenA->frames(), framesA);
        EXPECT_EQ(speakersA->blocks(), blocksA);

        // The first device heard the tone on the left at half level only;
        // the second on the right at full level only.
        EXPECT_GT(speakersA->leftSum(), 0);
        EXPECT_EQ(speakersA->rightSum(), 0);
        EXPECT_EQ(speakersB->leftSum(), 0);
        const double perBlock = 1000.0 * SyntheticAudioSource::kFramesPerBlock;
        EXPECT_NEAR(speakersA->leftSum() / double(blocksA), perBlock * 0.5, 1.0);
        // (The second device's level is read below, once the sources have
        // stopped: its sum and count cannot be read together mid-block.)

        // Removing the sinks in use: their routes go, published at once;
        // each sink dies here, on this thread, though the sources go on.
        screenA.reset();
        speakersA.reset();
        EXPECT_TRUE(core.remove(a));
        EXPECT_TRUE(core.remove(da));
        EXPECT_EQ(destroyed.count, 2);
        const auto framesB = screenB->frames();
        core.remove(b);
        core.remove(db);
        const auto framesAfter = screenB->frames();
        EXPECT_GE(framesAfter, framesB);
        ASSERT_TRUE(eventually([&] { return video->delivered() > 50; }));
        EXPECT_EQ(screenB->frames(), framesAfter) << "a removed sink was still given frames";
    }

    EXPECT_NEAR(speakersB->rightSum() / double(speakersB->blocks()), 1000.0 * SyntheticAudioSource::kFramesPerBlock, 1.0);

    // The figures agree with what the sinks saw.
    const auto vr = core.read(video->id());
    ASSERT_TRUE(vr);
    EXPECT_EQ(vr->in, video->delivered());
    EXPECT_LE(vr->out, vr->in);
    EXPECT_EQ(core.read(audio->id())->in, audio->delivered());
    EXPECT_FALSE(core.read(b)) << "removed endpoints are no longer read";

    // Removing the sources is just as quiet.
    video.reset();
    audio.reset();
    EXPECT_EQ(core.endpointCount(), 0u);
    EXPECT_EQ(core.routes()->video->size(), 0u);
    EXPECT_EQ(core.routes()->audio->size(), 0u);
    screenB.reset();
    speakersB.reset();
    EXPECT_EQ(destroyed.count, 4);
    EXPECT_EQ(destroyed.offMain, 0) << "a sink was destroyed on a media thread";
}

// An output fed by 16 sources of each medium has its video and its
// embedded-audio sink replaced again and again while they deliver.
TEST(MediaRouting, ReplacingAnOutputsSinksWhileSixteenSourcesDeliverMovesVideoAndAudioInOnePublication)
{
    constexpr int kSources = 16;
    constexpr int kReplacements = 40;
    MediaCore core;
    Destructions destroyed;
    std::vector<std::unique_ptr<SyntheticVideoSource>> videos;
    std::vector<std::unique_ptr<SyntheticAudioSource>> audios;
    for (int i = 0; i < kSources; ++i) {
        videos.push_back(std::make_unique<SyntheticVideoSource>(core, "participant " + std::to_string(i), 64, 36));
        audios.push_back(std::make_unique<SyntheticAudioSource>(core, "voice " + std::to_string(i), 100));
    }
    auto lane = std::make_shared<CountingVideoSink>(destroyed.hook());
    auto embedded = std::make_shared<SyntheticAudioDevice>(destroyed.hook());
    EndpointId laneId = core.addSink(videoSink("Output 1 lane"), lane);
    EndpointId audioId = core.addSink(audioSink("Output 1 embedded audio"), embedded);
    mivo::test::RouteListOwner feeds(core);
    for (int i = 0; i < kSources; ++i)
        feeds.video(videos[i]->id(), laneId).audio(audios[i]->id(), audioId);
    ASSERT_TRUE(feeds.apply().ok());
    // The output's own owner swaps its objects: the feeds' routes follow.
    const RouteOwner output = core.newOwner();

    {
        std::vector<std::unique_ptr<Pump>> pumps;
        for (int i = 0; i < kSources; ++i) {
            pumps.push_back(std::make_unique<Pump>([v = videos[i].get()] { v->deliverNext(); }));
            pumps.push_back(std::make_unique<Pump>([a = audios[i].get()] { a->deliverNext(); }));
        }
        for (int round = 0; round < kReplacements; ++round) {
            ASSERT_TRUE(eventually([&] { return lane->frames() > 32 && embedded->blocks() > 32; })) << round;
            auto nextLane = std::make_shared<CountingVideoSink>(destroyed.hook());
            auto nextAudio = std::make_shared<SyntheticAudioDevice>(destroyed.hook());
            const EndpointId nextLaneId = core.addSink(videoSink("Output 1 lane"), nextLane);
            const EndpointId nextAudioId = core.addSink(audioSink("Output 1 embedded audio"), nextAudio);

            const auto generation = core.routes()->generation;
            const ApplyReport moved = core.apply(output, {}, {{{laneId, nextLaneId}, {audioId, nextAudioId}}, {}});
            EXPECT_EQ(moved.touched.size(), std::size_t(2 * kSources));
            const PublishReport report = moved.publication;
            // One publication carried both media.
            EXPECT_EQ(report.generation, generation + 1);
            const auto set = core.routes();
            EXPECT_FALSE(set->video->feeds(laneId));
            EXPECT_FALSE(set->audio->feeds(audioId));
            EXPECT_TRUE(set->video->feeds(nextLaneId));
            EXPECT_TRUE(set->audio->feeds(nextAudioId));

            // Nothing reaches the retired pair once `publish` has returned.
            const auto framesAtSwitch = lane->frames();
            const auto blocksAtSwitch = embedded->blocks();
            ASSERT_TRUE(eventually([&] { return nextLane->frames() > 32 && nextAudio->blocks() > 32; }));
            EXPECT_EQ(lane->frames(), framesAtSwitch) << "round " << round;
            EXPECT_EQ(embedded->blocks(), blocksAtSwitch) << "round " << round;

            core.remove(laneId);
            core.remove(audioId);
            lane = std::move(nextLane);
            embedded = std::move(nextAudio);
            laneId = nextLaneId;
            audioId = nextAudioId;
        }
    }
    lane.reset();
    embedded.reset();
    videos.clear();
    audios.clear();
    core.remove(laneId);
    core.remove(audioId);
    EXPECT_EQ(destroyed.count, 2 * (kReplacements + 1));
    EXPECT_EQ(destroyed.offMain, 0);
}

namespace {

// Marks its bit in the delivering thread's mask: which sinks one delivery reached.
class MarkingSink final : public AudioSink {
public:
    MarkingSink(std::uint32_t bit, std::uint32_t& mask) : bit_(bit), mask_(mask) {}
    Delivery consumeAudio(const AudioBlock&, const AudioRouteSettings&) noexcept override
    {
        mask_ |= bit_;
        return Delivery::Taken;
    }

private:
    const std::uint32_t bit_;
    std::uint32_t& mask_;
};

} // namespace

// A plan that moves one source between two sets of four sinks while it and
// another source deliver: each delivery of the moved source reaches all of
// one set (the routes before or after, never a mix of both), and the other
// source, whose routes stay, is never turned away nor misses its sink.
TEST(MediaRouting, ASourceMovedBetweenSinksWhileDeliveringSeesItsOldRoutesOrItsNewOnesWhole)
{
    constexpr int kMoves = 300;
    constexpr std::uint32_t kFirst = 0x0F, kSecond = 0xF0;
    MediaCore core;
    const auto moved = core.addAudioSource({"audio-input", Medium::Audio, Role::Source, "moved"});
    const auto steady = core.addAudioSource({"audio-input", Medium::Audio, Role::Source, "steady"});
    std::uint32_t movedMask = 0, steadyMask = 0; // each written by its own delivering thread only
    std::vector<EndpointId> sinks;
    for (std::uint32_t i = 0; i < 8; ++i)
        sinks.push_back(core.addSink(audioSink("marking " + std::to_string(i)), std::make_shared<MarkingSink>(1u << i, movedMask)));
    const EndpointId steadySink = core.addSink(audioSink("steady"), std::make_shared<MarkingSink>(1u, steadyMask));

    std::int16_t samples[2 * 480] = {};
    const AudioBlock block{samples, 480, 2, 48000};
    std::atomic<std::uint64_t> movedDeliveries{0}, steadyDeliveries{0};
    std::atomic<int> mixed{0}, steadyMissed{0};
    mivo::test::RouteListOwner routes(core);
    const auto plan = [&](int move) {
        routes.clear();
        routes.audio(steady->id(), steadySink);
        for (std::uint32_t i = 0; i < 4; ++i)
            routes.audio(moved->id(), sinks[std::size_t(move % 2) * 4 + i]);
        return routes.apply();
    };
    ASSERT_TRUE(plan(0).ok());
    {
        Pump movedPump([&] {
            movedMask = 0;
            moved->deliver(block);
            if (movedMask != kFirst && movedMask != kSecond)
                ++mixed;
            ++movedDeliveries;
        });
        Pump steadyPump([&] {
            steadyMask = 0;
            if (steady->deliver(block) != 1 || steadyMask != 1u)
                ++steadyMissed;
            ++steadyDeliveries;
        });
        for (int move = 1; move <= kMoves; ++move) {
            const ApplyReport report = plan(move);
            ASSERT_TRUE(report.ok());
            EXPECT_EQ(report.touched, std::vector<EndpointId>{moved->id()}) << "only the moved source's routes, " << move;
            const auto seen = movedDeliveries.load();
            ASSERT_TRUE(eventually([&] { return movedDeliveries.load() > seen + 2; })) << move;
        }
        const auto seen = steadyDeliveries.load();
        ASSERT_TRUE(eventually([&] { return steadyDeliveries.load() > seen + 2; }));
    }
    EXPECT_EQ(mixed, 0) << "a delivery reached sinks of both sets, or only part of one";
    EXPECT_EQ(steadyMissed, 0) << "a source whose routes stayed was disturbed";
}
