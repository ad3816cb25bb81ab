// How soon the operator's voice acts, on the real clock (release build), in
// one run of a talkback session on the simulated meeting: an input's channel
// 1 routed to output 2's talkback channel, latched, with the operator's
// meeting microphone on (ducking allowed).
//
// A thread of its own feeds the input as a capture would, one 10 ms block of
// the simulated talker every 10 ms: silence, then speech, then silence long
// enough for the voice to end and the ducking to be restored. It first asks
// for real-time scheduling, as the program's audio device threads do
// (MIVO_REALTIME=0 to measure without; counter `realtime` is the share of
// rounds whose feeding thread got it): at normal priority on a busy machine
// other work takes its processor in the middle of the opening block for
// milliseconds. The main thread stays at normal priority, as in the
// program. Each round
// times, from the moment the block that starts the voice is handed to the
// core:
//
//   ducking_us     until the background-volume call reaches the simulated
//                  controller (the gate's voice start, the main thread's
//                  drain, the ducking manager, the SDK command queue);
//   idle_call_us   beside it, the same call queued from the main thread with
//                  nothing else going on, until it reaches the controller;
//                  x_idle_call = ducking / idle call (target: at most 2);
//   first_packet_us until the gate's first packet (its pre-roll's first
//                  piece) reaches the controller;
//   core_block_us  beside it, one block from another input of the same core
//                  to a plain sink; x_core_block = first packet / core block
//                  (target: at most 2);
//   steady_block_us beside it, one block of the same voice a little later,
//                  the gate open, through the core, the gate's detector and
//                  the same talkback sink until it reaches the controller
//                  (what every block of an open gate costs); x_steady_block =
//                  first packet / steady block;
//   detector_us    the detector's whole analysis of that block (the
//                  background per frequency, pitch, the evidence of a
//                  voice: what the gate must do before it can know the
//                  voice started), on a twin detector that has heard the
//                  same sound before it, timed first thing after the
//                  feeding thread's sleep as the opening block was (its
//                  caches as cold); twin_missed counts the rounds whose twin
//                  did not find the start there too;
//   opening_block_us the whole delivery of the block that starts the voice
//                  (the detector's analysis, the pre-roll, the block itself);
//   to_manager_us  until the ducking manager has queued the call (the main
//                  thread woke, drained the gate's events and ducked);
//   wake_us        beside it, a bare wake of the main thread from the
//                  feeding thread (a poke of a main-thread wake whose
//                  function only notes the time) while the main thread
//                  sleeps in its event loop, as it does before a voice
//                  start: the least any hop to the main thread costs.
//   ducking_floor_us what the ducking path cannot do without, per round:
//                  the detector's analysis of the opening block + the bare
//                  wake + the idle call through the SDK command queue;
//                  x_ducking_floor = ducking / that floor (target: at
//                  most 1.5); x_steady_block is the first packet's
//                  (target: at most 1.5);
//   shared_cpu     the share of rounds whose main thread ducked on the
//                  processor the feeding thread handed the opening block
//                  on from (behind a real-time feeding thread it waits
//                  there for the rest of the pre-roll);
//                  x_floor_shared and x_floor_apart split x_ducking_floor
//                  by it;
//   start_block    the block of the round's sound that started the voice
//                  (where the detector found it: 10 ms each, the talker
//                  begins at block 50);
//   main_asleep_us how long the main thread had slept in its event loop when
//                  that block was handed over (median; the rounds spread it
//                  evenly over a turn, see below); ducking_soon_us and
//                  ducking_late_us split ducking_us by it, under and over
//                  half a turn: the longer the main thread has slept, the
//                  longer its wake takes on this machine.
//
// The main thread turns its event loop in 20 ms turns, as the program's
// main thread is woken by timers of its own, and a main thread that has
// slept for 12 ms wakes some 35 us later than one that slept for 3. The
// turns are kept on one grid from the round's start, and each round starts
// its sound a further 1/rounds of a turn later, so that the voice starts at
// every moment of a turn, the same moments whichever block the detector
// starts on. With a fixed start the moment followed the detector: a start
// one block later moved it by half a turn. The bare wake, 50 blocks after
// the start, falls at the same moment of its turn.
//
// The detector is timed two periods later, on its twin, not right after
// the opening block: the feeding thread goes back to sleep right after the
// opening block and its plain block, as a capture thread does, and does not
// hold the processor the main thread's wake may be waiting for (the system
// may well put the woken main thread on the feeding thread's processor).
//
// Counters are medians over the rounds of the paired samples and their ratios.

#include "talkback/TalkbackModel.h"
#include "talkback/gate/AdvancedTalkbackManager.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "talkback/gate/GatedTalkbackAudioSide.h"

#include "audio/inputs/AudioInputPort.h"
#include "meeting/session/MeetingUIManager.h"
#include "misolib/ScreenOutput.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/Clock.h"
#include "core/MainThreadWake.h"
#include "core/media/MediaCore.h"
#include "core/rt/RealtimeScheduling.h"
#include "mivosdk/sim/SimTalkback.h"
#include "mivosdk/sim/media/SimVoice.h"

#include "../BenchStats.h"
#include "BenchMeeting.h"
#include "support/RouteListOwner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

using namespace mivo;
using namespace std::chrono_literals;
using DeviceID = audioin::AudioDeviceIdentifier;

namespace {

// Rounds a run takes its medians over (MIVO_BENCH_ROUNDS to take more).
int rounds()
{
    const int n = qEnvironmentVariableIntValue("MIVO_BENCH_ROUNDS");
    return n > 0 ? n : 12;
}
constexpr std::uint32_t kBlock = 480; // 10 ms at 48 kHz
// The main thread's turn of its event loop while a round is fed.
constexpr auto kTurn = 20ms;

void pass(Duration d) { Clock::shared().processEventsFor(d); }

double us(Duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

using bench::median;

// A sink that only notes when a block reached it.
class StampingSink final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock&, const media::AudioRouteSettings&) noexcept override
    {
        reached.store(Clock::currentTime().time_since_epoch().count(), std::memory_order_release);
        return media::Delivery::Taken;
    }
    std::atomic<std::int64_t> reached{0};
};

TimePoint fromCount(std::int64_t n) { return TimePoint{TimePoint::duration{n}}; }

// One round's sound: 0.5 s of silence, 0.6 s of the talker, 2.0 s of
// silence (the voice ends within 0.3 s, the ducking is restored 1 s later).
std::vector<std::int16_t> roundSound()
{
    std::vector<std::int16_t> s(48000 * 31 / 10, 0);
    mivosdk::sim::SimVoice(7).render(s.data() + 24000, 48000 * 6 / 10, true);
    return s;
}

struct Session {
    Session()
    {
        Clock::setShared(std::make_shared<SystemClock>());
        meeting = std::make_unique<bench::BenchMeeting>(3, false, pass);
        streams = StreamManagerModel::create();
        StreamManagerModel::setShared(streams);
        ui = std::make_shared<MOSCMeetingUIManager>();
        MOSCMeetingUIManager::setShared(ui);
        ui->updateMeetingStatus(MivoSDKMeetingStatus_InMeeting);
        const auto participants = meeting->registry->model().participants.get();
        // Ducking needs the operator's own meeting microphone on.
        meeting->sim->setAudioUnmuted(meeting->sim->myUserID(), true);
        ui->me = participants.at(0);
        participants.at(0)->audioIsOn = true;

        input = core.addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk"});
        other = core.addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Other"});
        plain = std::make_shared<StampingSink>();
        mivo::test::RouteListOwner(core)
            .audio(other->id(), core.addSink({"plain", media::Medium::Audio, media::Role::Sink, "plain"}, plain))
            .apply();

        talkback::GatedTalkbackAudioSide::Options o;
        o.core = &core;
        o.eligibleDevices = [this] { return std::vector<std::pair<DeviceID, int>>{{desk, 1}}; };
        o.inputEndpoint = [this](const DeviceID& d) { return d == desk ? input->id() : media::EndpointId{}; };
        side = std::make_shared<talkback::GatedTalkbackAudioSide>(o);
        model = TalkbackModel::install({side, &core});
        model->registerMessages();

        std::vector<MISOStreamPtr> list;
        for (int i = 0; i < 2; ++i) {
            auto screens = std::make_shared<MISOLibScreens>();
            const QString name = QStringLiteral("Out %1").arg(i + 1);
            list.push_back(MISOStream::create(name, screens->makeOutput(QStringLiteral("unplugged"), name)));
            list.back()->participant = participants.at(std::size_t(i + 1));
        }
        streams->streams = list;
        auto& routing = talkback::AudioInputRoutingManager::shared();
        routing.setNeighbours({.streamIDs =
                                   [this] {
                                       std::vector<QUuid> ids;
                                       for (const auto& s : streams->streams.get())
                                           ids.push_back(s->id);
                                       return ids;
                                   },
                               .usable = [this](const DeviceID& d) { return d == desk; },
                               .name = {}});
        routing.configureDevice(desk, 1);
        routing.replaceRouting(desk, 0, list.at(1)->id);
        model->isTalkbackEnabled = true;
        for (int k = 0; k < 40 && !bound(); ++k)
            pass(50ms);
        if (bound()) {
            model->latch(*list.at(1));
            pass(300ms);
        }
    }
    ~Session()
    {
        TalkbackViewModel::resetShared();
        model.reset();
        pass(10ms);
        for (const auto& s : streams->streams.get())
            s->destroy();
        streams->streams = std::vector<MISOStreamPtr>{};
        StreamManagerModel::setShared(nullptr);
        MOSCMeetingUIManager::resetShared();
        side.reset();
        meeting.reset();
        Clock::resetShared();
    }
    bool bound() const
    {
        const auto& channels = model->channels.get();
        return channels.size() == 2 && std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->hasSDKChannelID(); });
    }
    std::optional<QString> routedChannel() const
    {
        const auto c = model->channelForStream(streams->streams.get().at(1)->id);
        return c ? c->sdkChannelID.get() : std::nullopt;
    }
    mivosdk::sim::SimTalkback& controller() { return meeting->sim->talkback(); }

    const DeviceID desk = DeviceID::coreAudio(7, QStringLiteral("desk"));
    media::MediaCore core;
    std::unique_ptr<bench::BenchMeeting> meeting;
    std::shared_ptr<StreamManagerModel> streams;
    std::shared_ptr<MOSCMeetingUIManager> ui;
    std::shared_ptr<media::AudioSourcePort> input, other;
    std::shared_ptr<StampingSink> plain;
    std::shared_ptr<talkback::GatedTalkbackAudioSide> side;
    std::shared_ptr<TalkbackModel> model;
};

// What the feeding thread saw in one round.
struct RoundTimes {
    TimePoint handed{};     // the block that started the voice was handed to the core
    Duration opening{};     // that block's whole delivery
    Duration coreBlock{};   // the plain block's delivery, right after it
    Duration steadyBlock{}; // a block of the open gate until it reached the controller
    Duration detector{};    // the detector's whole analysis of the opening block (a block later, on a twin)
    bool twinStarted = false; // the twin found the voice start in the opening block too
    TimePoint poked{};      // the bare wake was poked (the main thread idle)
    bool started = false;
    int cpu = -1;           // the processor the opening block was handed on from
    int block = -1;         // the block that started the voice
    Duration mainAsleep{};  // since the main thread's turn began (it sleeps in it), when that block was handed over
};

// Feeds one round at the capture's pace: a block every 10 ms.
RoundTimes feedRound(Session& s, const std::vector<std::int16_t>& sound, const talkback::TalkbackAudioGate& gate,
                     MainThreadWake& wake, talkback::MISOLibVAD& vad, const QString& channel,
                     std::chrono::steady_clock::time_point firstBlock, const std::atomic<std::int64_t>& turnBegan)
{
    RoundTimes r;
    std::size_t pokeAt = 0, openedAt = 0, detectorAt = 0, steadyAt = 0;
    const std::int64_t key = audioin::AudioInputPort::channelKey(0);
    auto next = firstBlock;
    for (std::size_t at = 0; at + kBlock <= sound.size(); at += kBlock) {
        std::this_thread::sleep_until(next);
        next += 10ms;
        if (detectorAt && at == detectorAt + kBlock) {
            // ... and analyses it first thing after the thread's sleep, as
            // the gate's detector did: the whole analysis, caches as cold.
            const TimePoint v0 = Clock::currentTime();
            r.twinStarted = vad.processAudio(sound.data() + openedAt, kBlock, 48000);
            r.detector = Clock::currentTime() - v0;
        }
        const bool before = gate.isVoiceActive();
        const TimePoint t0 = Clock::currentTime();
        const media::AudioBlock block{sound.data() + at, kBlock, 1, 48000, 0, rt::MediaTimePoint{} + t0.time_since_epoch(), key};
        s.input->deliver(block);
        const TimePoint t1 = Clock::currentTime();
        if (detectorAt && at == detectorAt) {
            // A twin of the detector hears the same sound up to the opening block ...
            vad.reset();
            for (std::size_t b = 0; b < openedAt; b += kBlock)
                vad.processAudio(sound.data() + b, kBlock, 48000);
        }
        if (steadyAt && at == steadyAt)
            if (const auto last = s.controller().audioOf(channel).last)
                r.steadyBlock = *last - t0;
        if (pokeAt && at == pokeAt) {
            r.poked = Clock::currentTime();
            wake.poke();
        }
        if (!before && gate.isVoiceActive() && !r.started) {
            r.started = true;
            r.handed = t0;
            r.opening = t1 - t0;
            r.cpu = sched_getcpu();
            r.block = int(at / kBlock);
            r.mainAsleep = t0 - fromCount(turnBegan.load(std::memory_order_acquire));
            // The same kind of block through the same core to a plain sink.
            const TimePoint p0 = Clock::currentTime();
            s.other->deliver(media::AudioBlock{sound.data() + at, kBlock, 1, 48000, 0, block.at, 0});
            r.coreBlock = fromCount(s.plain->reached.load(std::memory_order_acquire)) - p0;
            openedAt = at;
            detectorAt = at + 2 * kBlock;
            // Well inside the voice: the gate is open and has long settled.
            steadyAt = at + 5 * kBlock;
            // Half a second later the main thread has long done with the voice start.
            pokeAt = at + 50 * kBlock;
        }
    }
    return r;
}

Session* session = nullptr;

void BM_VoiceStartToController(benchmark::State& state)
{
    Session& s = *session;
    const auto channel = s.routedChannel();
    auto* gating = s.side->gating();
    const auto gate = gating ? gating->gate(s.desk, 0) : nullptr;
    if (!channel || !gate || !s.model->latchedChannelIDs.get().size()) {
        state.SkipWithError("the session did not come up (channel, gate or latch missing)");
        return;
    }
    const auto sound = roundSound();
    auto& controller = s.controller();
    std::vector<double> ducking, idle, firstPacket, coreBlock, steadyBlock, opening, toManager, xIdle, xCore, xSteady;
    int missed = 0;
    std::optional<TimePoint> managerAt, wokenAt;
    int managerCpu = -1;
    MainThreadWake wake([&] { wokenAt = Clock::currentTime(); });
    std::vector<double> wakes, xWake, detector, floors, xFloor;
    int twinMissed = 0, realtime = 0, sharedCpu = 0;
    std::vector<double> xFloorShared, xFloorApart;
    std::vector<double> startBlock, mainAsleep, duckingSoon, duckingLate;
    talkback::MISOLibVAD vad;
    const auto watch = s.model->isDucking.observe([&](bool on, bool) {
        if (on && !managerAt) {
            managerAt = Clock::currentTime();
            managerCpu = sched_getcpu();
        }
    });
    for (auto _ : state) {
        const int roundCount = rounds();
        for (int round = 0; round <= roundCount; ++round) {
            controller.forgetAudio();
            managerAt.reset();
            managerCpu = -1;
            wokenAt.reset();
            const auto volumeBefore = controller.lastBackgroundVolumeCall();
            std::atomic<bool> done{false};
            RoundTimes times;
            bool granted = false;
            // Turns on a grid from here; this round's sound starts a
            // further share of a turn later (the warm-up's as the last's).
            const auto origin = std::chrono::steady_clock::now();
            const auto firstBlock = origin + std::chrono::nanoseconds(kTurn) * ((round + roundCount - 1) % roundCount) / roundCount;
            std::atomic<std::int64_t> turnBegan{Clock::currentTime().time_since_epoch().count()};
            std::thread feeder([&] {
                granted = rt::makeThisThreadRealtime(rt::RealtimeRole::Audio).granted();
                times = feedRound(s, sound, *gate, wake, vad, *channel, firstBlock, turnBegan);
                done.store(true, std::memory_order_release);
            });
            // The main thread serves its event loop meanwhile, noting the
            // first background-volume call of the round (the ducking one).
            std::optional<TimePoint> duckedAt;
            for (int turn = 1; !done.load(std::memory_order_acquire); ++turn) {
                const auto now = std::chrono::steady_clock::now();
                while (origin + turn * kTurn <= now)
                    ++turn; // a late turn skips, it does not shift the grid
                turnBegan.store(Clock::currentTime().time_since_epoch().count(), std::memory_order_release);
                // Whole milliseconds (the event loop's timer), rounded up: at most 1 ms past the grid.
                pass(std::chrono::ceil<std::chrono::milliseconds>(origin + turn * kTurn - now));
                const auto last = controller.lastBackgroundVolumeCall();
                if (!duckedAt && last && last != volumeBefore)
                    duckedAt = last;
            }
            feeder.join();
            // Until the restore has been sent and the queue has long been idle.
            for (int k = 0; k < 40 && controller.backgroundVolume(*channel) != 1.0f; ++k)
                pass(50ms);
            pass(100ms);

            // The same call from the main thread, nothing else going on.
            const auto idleBefore = controller.lastBackgroundVolumeCall();
            const TimePoint q0 = Clock::currentTime();
            s.model->queueSetChannelBackgroundVolume(1.0f, *channel);
            for (int k = 0; k < 1000 && controller.lastBackgroundVolumeCall() == idleBefore; ++k)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const auto idleAt = controller.lastBackgroundVolumeCall();
            const auto heard = controller.audioOf(*channel);
            if (round == 0)
                continue; // warm-up
            if (!times.started || !duckedAt || !managerAt || !wokenAt || !heard.first || idleAt == idleBefore
                || times.steadyBlock <= Duration::zero()) {
                ++missed;
                continue;
            }
            ducking.push_back(us(*duckedAt - times.handed));
            idle.push_back(us(*idleAt - q0));
            firstPacket.push_back(us(*heard.first - times.handed));
            coreBlock.push_back(us(times.coreBlock));
            steadyBlock.push_back(us(times.steadyBlock));
            opening.push_back(us(times.opening));
            detector.push_back(us(times.detector));
            twinMissed += !times.twinStarted;
            realtime += granted;
            toManager.push_back(us(*managerAt - times.handed));
            wakes.push_back(us(*wokenAt - times.poked));
            xWake.push_back(toManager.back() / wakes.back());
            xIdle.push_back(ducking.back() / idle.back());
            xCore.push_back(firstPacket.back() / coreBlock.back());
            xSteady.push_back(firstPacket.back() / steadyBlock.back());
            floors.push_back(detector.back() + wakes.back() + idle.back());
            xFloor.push_back(ducking.back() / floors.back());
            const bool shared = managerCpu == times.cpu;
            sharedCpu += shared;
            (shared ? xFloorShared : xFloorApart).push_back(xFloor.back());
            startBlock.push_back(times.block);
            mainAsleep.push_back(us(times.mainAsleep));
            (times.mainAsleep < kTurn / 2 ? duckingSoon : duckingLate).push_back(ducking.back());
        }
        state.SetIterationTime(median(ducking) / 1e6);
    }
    state.counters["ducking_us"] = median(ducking);
    state.counters["idle_call_us"] = median(idle);
    state.counters["x_idle_call"] = median(xIdle);
    state.counters["first_packet_us"] = median(firstPacket);
    state.counters["core_block_us"] = median(coreBlock);
    state.counters["x_core_block"] = median(xCore);
    state.counters["steady_block_us"] = median(steadyBlock);
    state.counters["x_steady_block"] = median(xSteady);
    state.counters["opening_block_us"] = median(opening);
    state.counters["detector_us"] = median(detector);
    state.counters["twin_missed"] = twinMissed;
    state.counters["to_manager_us"] = median(toManager);
    state.counters["wake_us"] = median(wakes);
    state.counters["x_wake"] = median(xWake);
    state.counters["ducking_floor_us"] = median(floors);
    state.counters["x_ducking_floor"] = median(xFloor);
    state.counters["shared_cpu"] = ducking.empty() ? 0.0 : double(sharedCpu) / double(ducking.size());
    state.counters["x_floor_shared"] = median(xFloorShared);
    state.counters["x_floor_apart"] = median(xFloorApart);
    state.counters["start_block"] = median(startBlock);
    state.counters["main_asleep_us"] = median(mainAsleep);
    state.counters["ducking_soon_us"] = median(duckingSoon);
    state.counters["ducking_late_us"] = median(duckingLate);
    state.counters["realtime"] = ducking.empty() ? 0.0 : double(realtime) / double(ducking.size());
    state.counters["rounds"] = double(ducking.size());
    state.counters["missed"] = missed;
}
BENCHMARK(BM_VoiceStartToController)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Session s;
        session = &s;
        benchmark::RunSpecifiedBenchmarks();
        session = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
