// The whole program at rest, with its windows on a private X server (Xvfb):
// 16 NDI outputs (the stand-in senders, with the meeting mix) stored in the
// show, each given a guest, the capture engine started in a meeting of eight
// participants who neither talk nor move, and the Meeting tab shown, so that
// no output's picture, meter or status text is on screen. The main thread
// then has next to nothing to do: what it still does is the cost of timers
// and events that run whether anything is shown or not.
//
// Two phases of `seconds` (10) each, after settling, for each arrangement of
// the Video tab (0 Previews, the multiview; 1 Grid of cards; 2 List):
//   never shown   the Video tab was never opened
//   after video   the Video tab was opened (its pictures live for a few
//                 seconds) and the Meeting tab clicked again
// With `camera` 1 the local user's camera is turned on first (an operator's
// /mivo/me/videoOn), so that the Meeting tab shows the camera preview: the
// stand-in camera's test picture, 30 a second, where the machine has no
// camera. The bound for that case: the main thread at most 2 % of a
// core.
// Reported for each phase (suffix _never, _after):
//   main_cores          CPU of the program's main thread / wall time
//   main_wakeups_per_s  the main thread's context switches per second
//   process_cores       CPU of the whole program / wall time (the lanes, the
//                       simulated cameras: the work that goes on)
//
// The memory shows (bench_memory_shows.cpp) run in the same executable:
// BM_ProgramResidentMemory and BM_ProgramResidentMemoryMixed.
//
//   bench_idle_program [--program=PATH] [--talking] [benchmark flags]

#include "ProgramBenchSupport.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using namespace mivo::bench;

namespace {

struct Figures {
    double mainSeconds = 0;
    long long mainSwitches = 0;
    double processSeconds = 0;
};

// The main thread's CPU (nanosecond schedstat) and context switches, and
// the whole process's CPU, of `pid`.
std::optional<Figures> figuresOf(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream sched(proc + "/task/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    if (!(sched >> ns))
        return std::nullopt;
    Figures f;
    f.mainSeconds = double(ns) / 1e9;
    std::ifstream status(proc + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            f.mainSwitches += std::stoll(line.substr(line.find(':') + 1));
    std::ifstream stat(proc + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    f.processSeconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
    return f;
}

// Measures `seconds` of the program at rest into the counters with `suffix`.
bool measure(benchmark::State& state, const mivo::bench::ChildProgram& program,
             const mivo::test::LoopbackSocket& controller, double seconds, const char* suffix, const char* phase)
{
    const auto a = figuresOf(program.pid());
    const auto t0 = std::chrono::steady_clock::now();
    idle(controller, std::chrono::duration<double>(seconds));
    const auto b = figuresOf(program.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!a || !b)
        return false;
    const double main = (b->mainSeconds - a->mainSeconds) / wall;
    const double wakeups = double(b->mainSwitches - a->mainSwitches) / wall;
    const double process = (b->processSeconds - a->processSeconds) / wall;
    state.counters[std::string("main_cores_") + suffix] = main;
    state.counters[std::string("main_wakeups_per_s_") + suffix] = wakeups;
    state.counters[std::string("process_cores_") + suffix] = process;
    std::printf("idle program, 16 outputs, Meeting tab shown (camera %s), arrangement %d, %s, %.1f s: main thread "
                "%.2f %% of a core, %.0f wake-ups/s; process %.2f cores\n",
                state.range(2) ? "on" : "off", int(state.range(1)), phase, wall, 100 * main, wakeups, process);
    return true;
}

void BM_IdleMainThread(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    Desktop desktop(state);
    if (desktop.display.isEmpty())
        return;
    const QString& display = desktop.display;
    mivo::test::XScreen& screen = desktop.screen;
    const mivo::test::LoopbackSocket& controller = desktop.controller;
    mivo::bench::ScenarioFile scenario(idleScenario());
    // The Video tab's arrangement: 0 Previews (the multiview), 1 Grid (cards), 2 List.
    const std::string arrangement = std::to_string(state.range(1));
    mivo::bench::ChildProgram program(
        programPath, controller.port(), {"--scenario", scenario.path()}, -1, display.toStdString(),
        {{"config/MivoISO/MivoISO.ini", "[General]\nvideoOutputsTabArrangementView=" + arrangement + "\n"},
         {"data/MivoISO/MivoISO/cachedData.json", storedShow()}});
    if (!program.started() || !screen.connected()) {
        state.SkipWithError(("the program did not start: " + program.error()).c_str());
        return;
    }
    // In the meeting, the outputs made, each given a guest, the engine started.
    if (!answersAndMeets(state, program, controller))
        return;
    idle(controller, 3s); // the guests' records made
    for (int i = 1; i <= 16; ++i)
        controller.sendTo(program.port(), message("/mivo/setOutputSelection", {i, 2 + (i - 1) % 8}));
    controller.sendTo(program.port(), message("/mivo/startISOEngine"));
    if (!heard(controller, "/mivoosc/engineState", 1, 30s)) {
        state.SkipWithError("the capture engine did not start");
        return;
    }
    if (state.range(2)) {
        controller.sendTo(program.port(), message("/mivo/me/videoOn"));
        if (!heard(controller, "/mivoosc/me/videoOn", std::nullopt, 10s))
            std::printf("no /mivoosc/me/videoOn heard: the local camera was on already, or stays off\n");
    }
    idle(controller, 8s); // renderers subscribed, lanes running
    if (const int receiving = outputsReceiving(controller, program.port()); receiving < 16) {
        state.SkipWithError(("only " + std::to_string(receiving) + " of 16 outputs receive frames").c_str());
        return;
    }

    // The tab strip: four 90-point buttons 4 apart with 8 around them, centred in the toolbar.
    const QRect window = screen.windowRect(QStringLiteral("MivoISO Beta"));
    const int stripLeft = window.center().x() - (4 * 90 + 3 * 4 + 16) / 2;
    const auto tab = [&](int index) { screen.click(QPoint(stripLeft + index * 94 + 8 + 45, window.top() + 44)); };
    for (auto _ : state) {
        if (!measure(state, program, controller, seconds, "never", "the Video tab never opened")) {
            state.SkipWithError("the program's figures could not be read");
            return;
        }
        tab(1);
        idle(controller, 4s);
        if (const char* shot = std::getenv("MIVO_BENCH_SHOT"))
            screen.grab().save(QString::fromLocal8Bit(shot));
        tab(0);
        idle(controller, 2s);
        if (!measure(state, program, controller, seconds, "after", "after the Video tab")) {
            state.SkipWithError("the program's figures could not be read");
            return;
        }
    }
}
BENCHMARK(BM_IdleMainThread)
    ->ArgNames({"seconds", "arrangement", "camera"})
    ->Args({10, 0, 0})
    ->Args({10, 1, 0})
    ->Args({10, 2, 0})
    ->Args({10, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the X server is a QProcess
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--program=", 10) == 0)
            programPath = argv[i] + 10;
        else if (std::strcmp(argv[i], "--talking") == 0)
            talking = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
