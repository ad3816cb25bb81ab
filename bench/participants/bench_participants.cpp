// What one participant joining costs the main thread, by meeting size: the
// registry's reconciliation of the SDK user (lookups, the new record, its
// refresh from the SDK, the list and subscribed-list appends, notifications
// and the OSC registrations that follow those lists). The figure per join
// should stay flat from 10 to 300 participants.

#include "BenchMeeting.h"

#include "features/meetingcontrol/MeetingStatusMgr.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace mivo;

namespace {

// The meeting on a virtual clock that the benchmark advances.
struct VirtualTime {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    VirtualTime() { Clock::setShared(clock); }
    ~VirtualTime() { Clock::resetShared(); }
};

// Runs the deferred work (SDK callbacks, observation tasks, sends).
void drainMeeting(VirtualClock& clock)
{
    QCoreApplication::processEvents();
    clock.advance(std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    MOSCLogging::sharedManager().model().drainPending();
}

struct Meeting : VirtualTime, bench::BenchMeeting {
    explicit Meeting(int participants, bool withOsc = true)
        : BenchMeeting(participants, withOsc, [clock = clock](Duration d) {
              clock->advance(d);
              drainMeeting(*clock);
          })
    {
    }
    void drain() { drainMeeting(*clock); }
};

} // namespace

// One join into a meeting of state.range(0) participants (the leave that
// restores the size is not timed). With the OSC registrations (the "list"
// stream and per-participant feedback following the subscribed list), and
// the registry alone.
static void joinCost(benchmark::State& state, bool withOsc)
{
    Meeting meeting(int(state.range(0)), withOsc);
    int n = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        const auto id = meeting.addUser(++n);
        state.ResumeTiming();

        meeting.registry->userStatusChanged(id);
        meeting.drain();

        state.PauseTiming();
        meeting.sim->removeUser(id);
        meeting.registry->userStatusChanged(id);
        meeting.registry->removeUserWithID(id);
        meeting.drain();
        state.ResumeTiming();
    }
    state.counters["participants"] = double(state.range(0));
}
static void BM_ParticipantJoin(benchmark::State& state) { joinCost(state, true); }
static void BM_ParticipantJoinRegistryOnly(benchmark::State& state) { joinCost(state, false); }
BENCHMARK(BM_ParticipantJoin)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticipantJoinRegistryOnly)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// A user-command target resolved by name pattern at the end of the list.
static void BM_TargetByUserName(benchmark::State& state)
{
    Meeting meeting(int(state.range(0)));
    const QVariant pattern(QStringLiteral("participant %1").arg(state.range(0) - 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(meeting.registry->getUserFromPart(QStringLiteral("userName"), pattern));
    MOSCLogging::sharedManager().model().drainPending();
}
BENCHMARK(BM_TargetByUserName)->Arg(10)->Arg(300)->Unit(benchmark::kMicrosecond);

// Virtual time from an OSC mute to the SDK's mute call while a hundred
// participants join a meeting, each join asking for a spotlight and pin
// capability pass (three paced SDK checks per participant). The figure that
// matters is the counter "mute_latency_ms" (virtual milliseconds; goal < 1000).
static void BM_MuteLatencyWhileAHundredJoin(benchmark::State& state)
{
    double worst = 0;
    std::size_t probes = 0;
    for (auto _ : state) {
        Meeting meeting(1);
        auto control = std::make_shared<MOSCMeetingStatusMgr>();
        MOSCMeetingStatusMgr::setShared(control);
        control->registerMessages();
        std::vector<MivoSDKUserID> crowd;
        for (int i = 0; i < 100; ++i) {
            crowd.push_back(meeting.addUser(i));
            meeting.registry->userStatusChanged(crowd.back());
            meeting.drain();
            meeting.clock->advance(std::chrono::milliseconds(20));
            meeting.drain();
        }
        meeting.clock->advance(std::chrono::seconds(1)); // the pass over the crowd is queued by now
        meeting.drain();
        const auto target = crowd[50];
        meeting.sim->setAudioUnmuted(target, true);
        meeting.drain();
        probes = meeting.engine->sdkQueue().queuedProbeCount();
        const auto sent = meeting.clock->now();
        meeting.engine->handle(OscMessage{QStringLiteral("/mivo/mivoID/mute"), {OscValue::int32(std::int32_t(target))}},
                               QStringLiteral("127.0.0.1"), 9000);
        while (meeting.sim->user(target)->audioStatus != MivoSDKAudioStatus_Audio_Muted_ByHost &&
               meeting.clock->now() - sent < std::chrono::seconds(300)) {
            meeting.clock->advance(std::chrono::milliseconds(1));
            meeting.drain();
        }
        worst = std::max(worst, std::chrono::duration<double, std::milli>(meeting.clock->now() - sent).count());
        MOSCMeetingStatusMgr::resetShared();
    }
    state.counters["mute_latency_ms"] = worst;
    state.counters["queued_probes_at_mute"] = double(probes);
}
BENCHMARK(BM_MuteLatencyWhileAHundredJoin)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
