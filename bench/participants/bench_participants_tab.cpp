// The Participants tab under a busy meeting: 500 participants (a simulated
// meeting, the registry with its OSC feedback registrations) and 16 outputs
// each showing one of them, while 100 audio changes a second arrive for 5 s
// of real time, each written as the meeting manager writes it (the record's
// audio status, then the filter-property notification).
//
//   shown:1   the tab shown (1600 × 900, offscreen): list passes, row repaints
//   shown:0   the tab built but hidden: the registry's own cost
//
// Each run of BM_ParticipantsTabAudioChanges reports the main thread's CPU
// (cores), the longest single event the main thread handled (a list pass, a
// paint, a change with its observers) in wall time and in the thread's CPU
// time, with what it was, and the list passes run. After both runs the ratio of the
// shown run's main-thread CPU to the hidden run's is printed.
//
// BM_ParticipantsTabOneUpdate times single updates of the shown tab: one
// audio change with its notification, then everything it sets off on the
// main thread (the list pass, the table's diff, the repaint of the window),
// one after another; it reports the mean and the longest, in wall and in
// thread CPU time. With `audioFilter:1` the audio filter is on, so every
// change also inserts or removes a row; `shown:0` is the same changes with
// the tab hidden (the registry's own cost).
//
//   bench_participants_tab

#include "ui/participants/ParticipantListState.h"
#include "ui/participants/ParticipantManagementTab.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Theme.h"

#include "BenchMeeting.h"
#include "../BenchCpu.h"

#include "core/Notifications.h"
#include "misolib/MISOLib.h"
#include "misolib/StandardKinds.h"
#include "streams/StreamManagerModel.h"

#include "core/rt/ReleasePool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

using namespace mivo;

namespace {

using bench::cpuSeconds;

// Times every event the main thread delivers from its event loop (nested
// deliveries count in the outer one): wall time, and the thread's CPU time,
// which a busy machine's preemption does not inflate.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        const QEvent::Type type = event->type();
        repaints += type == QEvent::UpdateRequest;
        const char* cls = receiver->metaObject()->className();
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const bool r = QApplication::notify(receiver, event);
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        const qint64 wall = t.nsecsElapsed();
        if (wall > longestNs) {
            longestNs = wall;
            longestWhat = QStringLiteral("%1 to %2").arg(int(type)).arg(QLatin1String(cls));
        }
        if (cpu > longestCpu) {
            longestCpu = cpu;
            longestCpuWhat = QStringLiteral("%1 to %2").arg(int(type)).arg(QLatin1String(cls));
        }
        --depth_;
        return r;
    }
    void reset()
    {
        longestNs = 0;
        longestCpu = 0;
        longestWhat.clear();
        longestCpuWhat.clear();
    }
    qint64 longestNs = 0;
    double longestCpu = 0;
    std::uint64_t repaints = 0; // window repaints delivered
    QString longestWhat, longestCpuWhat;

private:
    int depth_ = 0;
};

constexpr int kParticipants = 500;
constexpr int kOutputs = 16;
std::map<int, double> mainCores; // by shown

// Runs the event loop for `d` of real time.
void run(std::chrono::milliseconds d)
{
    QEventLoop loop;
    QTimer::singleShot(int(d.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

// The meeting (on the program's own clock: real timers) and 16 outputs,
// each showing one of its participants.
struct Meeting : bench::BenchMeeting {
    std::shared_ptr<StreamManagerModel> streams;
    MISOLibStandardKinds kinds;

    Meeting()
        : BenchMeeting(kParticipants, true,
                       [](Duration d) { run(std::chrono::duration_cast<std::chrono::milliseconds>(d) + std::chrono::milliseconds(250)); })
    {
        kinds = registerStandardOutputKinds(MISOLib::sharedManager());
        streams = StreamManagerModel::create();
        StreamManagerModel::setShared(streams);
        const auto& people = registry->model().participants.get();
        for (int i = 0; i < kOutputs; ++i) {
            auto s = MISOStream::create(QStringLiteral("Out %1").arg(i + 1));
            streams->append(s);
            s->participant = people[std::size_t(i * 31) % people.size()];
        }
    }
    ~Meeting()
    {
        for (auto& s : streams->streams.get())
            s->destroy();
        StreamManagerModel::setShared(nullptr);
        streams.reset();
        MISOLib::sharedManager().teardown();
        kinds = {};
        MISOLib::resetShared();
        ReleasePool::shared().collect();
    }
};

void BM_ParticipantsTabAudioChanges(benchmark::State& state)
{
    const bool shown = state.range(0) != 0;
    const double seconds = double(state.range(1));
    auto* app = static_cast<TimingApplication*>(qApp);
    for (auto _ : state) {
        Meeting meeting;
        QWidget window;
        window.resize(1600, 900);
        ui::ParticipantManagementTab tab(meeting.registry->model(), *meeting.streams,
                                         ui::GlobalNavigationController::shared(), &window);
        tab.setGeometry(0, 0, 1600, 900);
        if (shown) {
            ui::GlobalNavigationController::shared().selectedTab = ui::AppScreen::participantManagement;
            window.show();
        }
        run(std::chrono::milliseconds(500)); // first layout and paint, avatars looked up
        const auto passes0 = tab.state().passes();

        const auto& people = meeting.registry->model().participants.get();
        int n = 0;
        QTimer driver;
        driver.setTimerType(Qt::PreciseTimer);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            const auto& p = people[std::size_t((n++ * 37) % int(people.size()))];
            // As the meeting manager writes an audio status callback.
            p->setAudioStatus(p->audioIsOn.get() ? 1 : 2);
            NotificationCenter::shared().post(QString::fromLatin1(MOSCParticipantFilterPropertyChangedNotification));
        });
        app->reset();
        const double main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        driver.start(10);
        run(std::chrono::milliseconds(int(seconds * 1000)));
        driver.stop();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;

        state.SetIterationTime(wall);
        state.counters["main_cores"] = mainCpu / wall;
        state.counters["longest_event_ms"] = double(app->longestNs) / 1e6;
        state.counters["longest_event_cpu_ms"] = app->longestCpu * 1e3;
        state.SetLabel(QStringLiteral("longest: event %1; by CPU: event %2")
                           .arg(app->longestWhat, app->longestCpuWhat)
                           .toStdString());
        state.counters["changes_per_s"] = n / wall;
        state.counters["list_passes"] = double(tab.state().passes() - passes0);
        mainCores[shown] = mainCpu / wall;
        ui::GlobalNavigationController::shared().selectedTab = ui::AppScreen::meeting;
        // The work still queued (the OSC engine's observation tasks hold the
        // engine) runs before the meeting goes.
        run(std::chrono::milliseconds(300));
    }
}
// Runs what is queued on the main thread (posted calls, then repaints) until nothing is left.
void drainMainThread()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    }
}

void BM_ParticipantsTabOneUpdate(benchmark::State& state)
{
    const bool shown = state.range(0) != 0;
    const bool audioFilter = state.range(1) != 0;
    Meeting meeting;
    QWidget window;
    window.resize(1600, 900);
    ui::ParticipantManagementTab tab(meeting.registry->model(), *meeting.streams, ui::GlobalNavigationController::shared(),
                                     &window);
    tab.setGeometry(0, 0, 1600, 900);
    if (shown) {
        ui::GlobalNavigationController::shared().selectedTab = ui::AppScreen::participantManagement;
        window.show();
    }
    if (audioFilter)
        tab.state().setFilter(ui::ParticipantManagementFilters::audioOn, true);
    run(std::chrono::milliseconds(500));
    const auto& people = meeting.registry->model().participants.get();
    const auto passes0 = tab.state().passes();
    auto* app = static_cast<TimingApplication*>(qApp);
    const auto repaints0 = app->repaints;
    int n = 0;
    double longestWall = 0, longestCpu = 0, totalCpu = 0;
    std::vector<double> cpus;
    for (auto _ : state) {
        // Among the first rows, so that the change is on screen.
        const auto& p = people[std::size_t((n++ * 7) % 20)];
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        p->setAudioStatus(p->audioIsOn.get() ? 1 : 2);
        NotificationCenter::shared().post(QString::fromLatin1(MOSCParticipantFilterPropertyChangedNotification));
        drainMainThread();
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(wall);
        longestWall = std::max(longestWall, wall);
        longestCpu = std::max(longestCpu, cpu);
        totalCpu += cpu;
        cpus.push_back(cpu);
    }
    std::sort(cpus.begin(), cpus.end());
    if (!cpus.empty())
        state.counters["p99_update_cpu_ms"] = cpus[std::min(cpus.size() - 1, cpus.size() * 99 / 100)] * 1e3;
    state.counters["longest_update_ms"] = longestWall * 1e3;
    state.counters["longest_update_cpu_ms"] = longestCpu * 1e3;
    state.counters["mean_update_cpu_ms"] = totalCpu * 1e3 / double(std::max(1, n));
    state.counters["list_passes_per_update"] = double(tab.state().passes() - passes0) / double(std::max(1, n));
    state.counters["repaints_per_update"] = double(app->repaints - repaints0) / double(std::max(1, n));
    ui::GlobalNavigationController::shared().selectedTab = ui::AppScreen::meeting;
    run(std::chrono::milliseconds(300));
}

BENCHMARK(BM_ParticipantsTabAudioChanges)
    ->ArgNames({"shown", "seconds"})
    ->Args({0, 5})
    ->Args({1, 5})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ParticipantsTabOneUpdate)
    ->ArgNames({"shown", "audioFilter"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    ui::Theme::apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (mainCores.count(0) && mainCores.count(1) && mainCores[0] > 0)
        std::printf("main-thread CPU, shown / hidden: %.2f (target at most 2)\n", mainCores[1] / mainCores[0]);
    benchmark::Shutdown();
    return 0;
}
