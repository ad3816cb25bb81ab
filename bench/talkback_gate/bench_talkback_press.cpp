// One talk press on the main thread (release build): sixteen outputs, each
// with a bound talkback channel, and an input of sixteen channels, channel n
// routed to output n (every output routed). One iteration is the press and
// the release of output 6's talk (`selectChannel`, `deselectChannel`), from
// the call until it returns with the routes of the media core in force.
//
//   BM_TalkPressAndRelease16   the time of one press and release;
//                              publications: the core's route publications
//                              per press and release; allocations: heap
//                              allocations per press and release (malloc,
//                              calloc and realloc of the whole process).
//   BM_RoutesOfPressAndRelease16 the routes' share of it: the open outputs
//                              changed (one opened, then closed again) and
//                              talkback's plan applied each time.
//
// The meeting is the simulated one (host, 16 participants, one on each
// output), on the real clock. The event loop is served every 64 iterations
// inside the timing: what a press leaves for a later turn of the main thread
// (the log's drain, for one) counts as part of the press.

#include "talkback/TalkbackModel.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "talkback/gate/GatedTalkbackAudioSide.h"

#include "meeting/session/MeetingUIManager.h"
#include "misolib/ScreenOutput.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/Clock.h"
#include "core/media/MediaCore.h"

#include "BenchMeeting.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace mivo;
using namespace std::chrono_literals;
using DeviceID = audioin::AudioDeviceIdentifier;

// Every heap allocation of the process, counted on its way to the C library's own.
namespace {
std::atomic<std::uint64_t> heapAllocations{0};
} // namespace
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t n)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}

namespace {

constexpr int kOutputs = 16;

void passTime(Duration d) { Clock::shared().processEventsFor(d); }

struct PressSession {
    PressSession()
    {
        Clock::setShared(std::make_shared<SystemClock>());
        meeting = std::make_unique<bench::BenchMeeting>(kOutputs + 1, false, passTime);
        streams = StreamManagerModel::create();
        StreamManagerModel::setShared(streams);
        ui = std::make_shared<MOSCMeetingUIManager>();
        MOSCMeetingUIManager::setShared(ui);
        ui->updateMeetingStatus(MivoSDKMeetingStatus_InMeeting);
        input = core.addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk"});

        talkback::GatedTalkbackAudioSide::Options o;
        o.core = &core;
        o.eligibleDevices = [this] { return std::vector<std::pair<DeviceID, int>>{{desk, kOutputs}}; };
        o.inputEndpoint = [this](const DeviceID& d) { return d == desk ? input->id() : media::EndpointId{}; };
        side = std::make_shared<talkback::GatedTalkbackAudioSide>(o);
        model = TalkbackModel::install({side, &core});
        model->registerMessages();

        std::vector<MISOStreamPtr> list;
        const auto participants = meeting->registry->model().participants.get();
        for (int i = 0; i < kOutputs; ++i) {
            auto screens = std::make_shared<MISOLibScreens>();
            const QString name = QStringLiteral("Out %1").arg(i + 1);
            list.push_back(MISOStream::create(name, screens->makeOutput(QStringLiteral("unplugged"), name)));
            list.back()->participant = participants.at(std::size_t(i + 1)); // the operator is the first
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
        routing.configureDevice(desk, kOutputs);
        for (int i = 0; i < kOutputs; ++i)
            routing.replaceRouting(desk, i, list.at(std::size_t(i))->id);
        model->isTalkbackEnabled = true;
        for (int k = 0; k < 40 && !allBound(); ++k)
            passTime(50ms);
        passTime(300ms);
    }
    ~PressSession()
    {
        TalkbackViewModel::resetShared();
        model.reset();
        passTime(10ms);
        for (const auto& s : streams->streams.get())
            s->destroy();
        streams->streams = std::vector<MISOStreamPtr>{};
        StreamManagerModel::setShared(nullptr);
        MOSCMeetingUIManager::resetShared();
        side.reset();
        meeting.reset();
        Clock::resetShared();
    }
    bool allBound() const
    {
        const auto& channels = model->channels.get();
        return channels.size() == kOutputs &&
               std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->hasSDKChannelID(); });
    }

    const DeviceID desk = DeviceID::coreAudio(7, QStringLiteral("desk"));
    media::MediaCore core;
    std::unique_ptr<bench::BenchMeeting> meeting;
    std::shared_ptr<StreamManagerModel> streams;
    std::shared_ptr<MOSCMeetingUIManager> ui;
    std::shared_ptr<media::AudioSourcePort> input;
    std::shared_ptr<talkback::GatedTalkbackAudioSide> side;
    std::shared_ptr<TalkbackModel> model;
};

PressSession* session = nullptr;

void BM_TalkPressAndRelease16(benchmark::State& state)
{
    if (!session->allBound()) {
        state.SkipWithError("the channels were not bound");
        return;
    }
    const auto channel = session->model->channelForStream(session->streams->streams.get().at(5)->id);
    const std::uint64_t generation = session->core.generation();
    const std::uint64_t allocations = heapAllocations.load();
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        session->model->selectChannel(channel->id);
        session->model->deselectChannel(channel->id);
        const auto t1 = std::chrono::steady_clock::now();
        ++n;
        double seconds = std::chrono::duration<double>(t1 - t0).count();
        if (n % 64 == 0) {
            QCoreApplication::processEvents();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        }
        state.SetIterationTime(seconds);
    }
    if (n > 0) {
        state.counters["publications"] = double(session->core.generation() - generation) / double(n);
        state.counters["allocations"] = double(heapAllocations.load() - allocations) / double(n);
    }
}
BENCHMARK(BM_TalkPressAndRelease16)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoutesOfPressAndRelease16(benchmark::State& state)
{
    auto& routing = talkback::AudioInputRoutingManager::shared();
    const QUuid output = session->streams->streams.get().at(5)->id;
    const std::uint64_t generation = session->core.generation();
    std::int64_t n = 0;
    for (auto _ : state) {
        routing.setEnabledTalkbackChannels({output});
        routing.setEnabledTalkbackChannels({});
        ++n;
    }
    if (n > 0)
        state.counters["publications"] = double(session->core.generation() - generation) / double(n);
}
BENCHMARK(BM_RoutesOfPressAndRelease16)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        PressSession s;
        session = &s;
        benchmark::RunSpecifiedBenchmarks();
        session = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
