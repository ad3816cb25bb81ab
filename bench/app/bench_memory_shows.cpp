// The whole program's resident memory, with its windows on a private X
// server (Xvfb):
// BM_ProgramResidentMemory: the program's resident memory with one output,
// with 16 following the active speaker for a minute, and back with one.
// BM_ProgramResidentMemoryMixed: the same with a mixed show of 8 SRT outputs
// (each with a viewer: needs srt-live-transmit), 4 at 720p and 4 recorded.
// Part of bench_idle_program (its main and flags).

#include "ProgramBenchSupport.h"

#include "misolib/SRTOutput.h"

#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace mivo::bench;

namespace {

// The program's resident memory (VmRSS) in MB, or a negative number.
double residentMBOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return double(std::stoll(line.substr(6))) / 1024.0; // kB
    return -1;
}

// The resident memory once it has settled after a change: what a removed
// output or a stopped recording gives back reaches the system only once its
// threads are joined and its objects destroyed, which a busy machine delays
// by seconds. Read every half second until two readings in a row agree
// within a megabyte, at most for `longest`.
double settledMBOf(pid_t pid, const mivo::test::LoopbackSocket& socket, std::chrono::seconds longest)
{
    double last = residentMBOf(pid);
    int agreeing = 0;
    for (auto until = std::chrono::steady_clock::now() + longest;
         agreeing < 2 && std::chrono::steady_clock::now() < until;) {
        idle(socket, 500ms);
        const double now = residentMBOf(pid);
        agreeing = std::abs(now - last) < 1.0 ? agreeing + 1 : 0;
        last = now;
    }
    return last;
}

// The program in the meeting, its first `following` outputs following the
// active speaker and the capture engine started and settled; false, with
// the benchmark skipped, when it does not get there.
bool inMeetingWithEngine(benchmark::State& state, const mivo::bench::ChildProgram& program,
                         const mivo::test::LoopbackSocket& controller, int following)
{
    if (!answersAndMeets(state, program, controller))
        return false;
    for (int i = 1; i <= following; ++i)
        controller.sendTo(program.port(), message("/mivo/setOutputMode", {i, 2}));
    controller.sendTo(program.port(), message("/mivo/startISOEngine"));
    if (!heard(controller, "/mivoosc/engineState", 1, 30s)) {
        state.SkipWithError("the capture engine did not start");
        return false;
    }
    idle(controller, 10s);
    return true;
}

// Goes back to one output and reads the resident memory a while later; the
// figures as counters, labelled when over the bounds (`bounded` at most
// `bound` MB, back within 50 MB of the start).
double backToOne(benchmark::State& state, const mivo::bench::ChildProgram& program,
                 const mivo::test::LoopbackSocket& controller, double start, double running, int receiving,
                 double bounded, double bound)
{
    controller.sendTo(program.port(), message("/mivo/setOutputCount", {1}));
    idle(controller, 15s);
    const double removed = residentMBOf(program.pid());
    state.counters["rss_mb_start"] = start;
    state.counters["rss_mb_running"] = running;
    state.counters["rss_mb_removed"] = removed;
    state.counters["outputs_receiving"] = receiving;
    if (bounded > bound || removed - start > 50)
        state.SetLabel("OVER THE BOUNDS");
    return removed;
}

// The whole program's resident memory with 16 outputs following the active
// speaker in the built-in meeting (participants taking turns to talk), read
// from /proc: with one output and the capture engine running (`start`),
// after `seconds` with 16 (`running`), and a while after going back to one
// (`removed`). Bounds: running at most 364 MB, removed within 50 MB of
// start.
void BM_ProgramResidentMemory(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    mivo::test::XvfbServer xvfb;
    const QString display = displayOf(state, xvfb);
    if (display.isEmpty())
        return;
    mivo::test::LoopbackSocket controller(1 << 20);
    mivo::bench::ScenarioFile scenario(idleScenario(true));
    mivo::bench::ChildProgram program(programPath, controller.port(), {"--scenario", scenario.path()}, -1,
                                      display.toStdString(),
                                      {{"data/MivoISO/MivoISO/cachedData.json", storedShow(1)}});
    if (!program.started()) {
        state.SkipWithError(("the program did not start: " + program.error()).c_str());
        return;
    }
    if (!inMeetingWithEngine(state, program, controller, 1))
        return;
    for (auto _ : state) {
        const double start = residentMBOf(program.pid());
        controller.sendTo(program.port(), message("/mivo/setOutputCount", {16}));
        idle(controller, 2s);
        for (int i = 2; i <= 16; ++i)
            controller.sendTo(program.port(), message("/mivo/setOutputMode", {i, 2}));
        idle(controller, std::chrono::duration<double>(seconds));
        const int receiving = outputsReceiving(controller, program.port());
        const double running = residentMBOf(program.pid());
        const double removed = backToOne(state, program, controller, start, running, receiving, running, 364);
        std::printf("program resident memory: %.0f MB with one output, %.0f MB after %.0f s with 16 following the "
                    "active speaker (%d receiving), %.0f MB after going back to one\n",
                    start, running, seconds, receiving, removed);
    }
}
BENCHMARK(BM_ProgramResidentMemory)->ArgName("seconds")->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// The settings document of the mixed show: outputs 1-8 SRT callers at
// 1080p30 to `ports`, 9-12 stand-in senders at 720p30, 13-16 stand-in
// senders at 1080p30 chosen for recording into `recordings`; all with the
// meeting mix, only the first enabled.
std::string mixedShow(const std::vector<std::uint16_t>& ports, const QString& recordings)
{
    const auto hd = mivo::namedResolution(QStringLiteral("1080p30"), 1920, 1080, 30);
    QJsonArray streams, recorded;
    for (int i = 1; i <= 16; ++i) {
        mivo::MISOLibStreamOutputPtr out;
        QString name;
        if (i <= 8) {
            name = QStringLiteral("SRT %1").arg(i);
            out = mivo::MISOLibSRTOutput::initWithChannelIndex(i - 1, hd, QStringLiteral("127.0.0.1"), ports[i - 1],
                                                               120, mivo::SRTModeCaller, std::nullopt, name)
                      ->outputPtr();
        } else {
            name = i <= 12 ? QStringLiteral("Screen %1").arg(i - 8) : QStringLiteral("Rec %1").arg(i - 12);
            out = mivo::MISOLibNDIOutput::make(name);
            out->model().resolution.set(
                i <= 12 ? mivo::namedResolution(QStringLiteral("720p30"), 1280, 720, 30) : hd);
            if (i > 12)
                recorded.append(name);
        }
        streams.append(QJsonObject{{"name", name},
                                   {"mode", 2},
                                   {"enabled", i == 1},
                                   {"audioMode", 2},
                                   {"useDefaultAudioMode", false},
                                   {"outputStream", out->archiveBase64()}});
    }
    const QJsonObject recording{{"outputDirectory", recordings},
                                {"selectedStreamNames", recorded},
                                {"selectNewOutputsByDefault", false}};
    const auto compact = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    const QJsonArray document{QStringLiteral("streamStore"), compact(QJsonObject{{"streams", streams}}),
                              QStringLiteral("diskRecordingStore"), compact(recording)};
    return QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString();
}

// A viewer of an SRT output: an SRT listener that takes the stream and
// drops it, so that the sender connects and encodes; it listens again when
// the sender goes (an output disabled and enabled again).
std::unique_ptr<QProcess> srtViewer(std::uint16_t port)
{
    auto p = std::make_unique<QProcess>();
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(QStringLiteral("srt-live-transmit"),
             {"-q", "-a:yes", QStringLiteral("srt://:%1?mode=listener").arg(port), "file://con"});
    return p->waitForStarted(5000) ? std::move(p) : nullptr;
}

// What the program wrote to standard output and error so far.
std::string logOf(const std::string& path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Waits up to `timeout` for `text` to appear in the program's log after `from` characters.
bool logged(const mivo::test::LoopbackSocket& socket, const std::string& path, const std::string& text,
            std::size_t from, std::chrono::seconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        const std::string log = logOf(path);
        if (log.size() > from && log.find(text, from) != std::string::npos)
            return true;
        idle(socket, 200ms);
    }
    return false;
}

// The recording capsule's rectangle in the control window, from the texts
// the program's screenshot hook lists beside its picture ("text\tname\tx,y,w,h").
std::optional<QRect> capsuleOf(const std::string& texts)
{
    std::istringstream lines(logOf(texts));
    for (std::string line; std::getline(lines, line);) {
        const QStringList f = QString::fromStdString(line).split(QLatin1Char('\t'));
        if (f.size() == 3 && f[1] == QLatin1String("recordingCapsule")) {
            const QStringList r = f[2].split(QLatin1Char(','));
            if (r.size() == 4)
                return QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        }
    }
    return std::nullopt;
}

// The red bar (255, 59, 48, or lighter while hovered) within `area` of the screen: the popover's Start
// Recording button, the capsule while recording.
std::optional<QRect> redBar(const mivo::test::XScreen& screen, QRect area)
{
    for (int k = 0; k < 50; ++k) {
        const QImage image = screen.grab();
        QRect red;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.rect().contains(x, y)) {
                    const QColor p = image.pixelColor(x, y);
                    if (p.red() >= 235 && p.green() >= 40 && p.green() <= 90 && p.blue() >= 30 && p.blue() <= 80)
                        red = red.united(QRect(x, y, 1, 1));
                }
        if (red.width() > 100 && red.height() > 10)
            return red;
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Where the program's memory lies (/proc/<pid>/smaps_rollup: anonymous and
// file-backed resident memory) and its thread count, as one line.
std::string breakdownOf(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double rss = 0, anonymous = 0;
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Rss:", 0) == 0)
            rss = std::stod(line.substr(4)) / 1024.0;
        else if (line.rfind("Anonymous:", 0) == 0)
            anonymous = std::stod(line.substr(10)) / 1024.0;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string threads = "?";
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            threads = line.substr(line.find_first_not_of(" \t", 8));
    char text[160];
    std::snprintf(text, sizeof text, "anonymous %.0f MB, file-backed %.0f MB, %s threads", anonymous, rss - anonymous,
                  threads.c_str());
    return text;
}

// The last line of the program's once-a-minute memory figures.
std::string lastMemoryLine(const std::string& log)
{
    const auto at = log.rfind("Memory: resident");
    return at == std::string::npos ? std::string("(none yet)") : log.substr(at, log.find('\n', at) - at);
}

// Megabytes in the files under `folder`.
double folderMB(const QString& folder)
{
    double bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.toStdString()))
        if (e.is_regular_file())
            bytes += double(e.file_size());
    return bytes / (1024.0 * 1024.0);
}

// The whole program's resident memory with a mixed show of 16 outputs at
// 1080p30 following the active speaker: 8 SRT outputs with a viewer each
// (so that they encode), 4 stand-in senders at 720p in place of screens (the
// private X server's only display shows the control window, where no
// screen output may go) and 4 stand-in senders recorded to disk (H.264,
// started from the toolbar's capsule as an operator starts it, into a
// temporary folder). Read from /proc with the first output alone (`start`),
// after `seconds` with all 16 and the recording running (`running`), and
// after the recording is stopped and the outputs deleted (`removed`).
// Bounds: beside the encoders at most 400 MB, removed within 50 MB of start.
// The encoders' own share, from the same run: what the program gives back
// as the recording stops (a quarter each: the encoders and the pictures
// queued for them; the growth 3 s after the start, which depends on how far
// a busy machine let the encoders get, is printed beside it), and what each
// output gives back as the outputs go one by one at the end (an SRT
// output's beyond a stand-in's is its encoder's); `beside_encoders_mb` is
// the rest (bound: 400 MB). A stop that fails says which step failed.
void BM_ProgramResidentMemoryMixed(benchmark::State& state)
{
    Desktop desktop(state);
    if (desktop.display.isEmpty())
        return;
    const double seconds = double(state.range(0));
    auto& [xvfb, display, screen, controller] = desktop;
    QTemporaryDir recordings, logs;
    std::vector<std::uint16_t> ports;
    std::vector<std::unique_ptr<QProcess>> viewers;
    for (int i = 0; i < 8; ++i) {
        ports.push_back(mivo::test::LoopbackSocket().port()); // a UDP port that was free a moment ago
        viewers.push_back(srtViewer(ports.back()));
        if (!viewers.back()) {
            state.SkipWithError("srt-live-transmit (the SRT viewer) did not start");
            return;
        }
    }
    mivo::bench::ScenarioFile scenario(idleScenario(true));
    const std::string logPath = logs.filePath(QStringLiteral("program.log")).toStdString();
    const std::string shot = logs.filePath(QStringLiteral("window.png")).toStdString();
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The log on standard error, and the screenshot hook's list of what the window shows.
    ::setenv("MIVO_LOG_STDERR", "1", 1);
    ::setenv("MIVO_SCREENSHOT", shot.c_str(), 1);
    ::setenv("MIVO_SCREENSHOT_DELAY_MS", "15000", 1); // past the splash, in the meeting
    ::setenv("MIVO_SCREENSHOT_QUIT", "0", 1);
    mivo::bench::ChildProgram program(programPath, controller.port(), {"--scenario", scenario.path()}, logFd,
                                      display.toStdString(),
                                      {{"data/MivoISO/MivoISO/cachedData.json", mixedShow(ports, recordings.path())}});
    for (const char* v : {"MIVO_LOG_STDERR", "MIVO_SCREENSHOT", "MIVO_SCREENSHOT_DELAY_MS", "MIVO_SCREENSHOT_QUIT"})
        ::unsetenv(v);
    ::close(logFd);
    if (!program.started() || !screen.connected()) {
        state.SkipWithError(("the program did not start: " + program.error()).c_str());
        return;
    }
    if (!inMeetingWithEngine(state, program, controller, 16))
        return;
    const QRect window = screen.windowRect(QStringLiteral("MivoISO Beta"));
    std::optional<QRect> capsule;
    for (int k = 0; k < 60 && !(capsule = capsuleOf(shot + ".txt")); ++k)
        idle(controller, 1s);
    if (!capsule || window.isEmpty()) {
        state.SkipWithError("the recording capsule was not found in the window");
        return;
    }
    const QRect onScreen = capsule->translated(window.topLeft());
    for (auto _ : state) {
        const double start = residentMBOf(program.pid());
        for (int i = 2; i <= 16; ++i)
            controller.sendTo(program.port(), message("/mivo/enableOutput", {i}));
        idle(controller, 3s);
        const double before = residentMBOf(program.pid());
        std::size_t mark = logOf(logPath).size();
        screen.click(onScreen.center());
        // The popover below the capsule, with its Start Recording button.
        const auto startButton =
            redBar(screen, QRect(onScreen.bottomLeft() + QPoint(-300, 4), QSize(onScreen.width() + 600, 500)));
        if (startButton)
            screen.click(startButton->center());
        if (!startButton || !logged(controller, logPath, "Recording started for 4 output(s)", mark, 20s)) {
            state.SkipWithError("the recording did not start");
            return;
        }
        idle(controller, 3s);
        // Kept beside the reading at the stop: how far the encoders had got in 3 s moves it by 100 MB on a busy machine.
        const double startGrowth = (residentMBOf(program.pid()) - before) / 4;
        idle(controller, std::chrono::duration<double>(seconds));
        const int receiving = outputsReceiving(controller, program.port());
        const double running = residentMBOf(program.pid());
        const std::string where = breakdownOf(program.pid());
        const std::string media = lastMemoryLine(logOf(logPath));
        const double recorded = folderMB(recordings.path());

        // Stopped as an operator stops it: the capsule's Stop Recording, then Return on the question.
        mark = logOf(logPath).size();
        const auto stop = redBar(screen, QRect(window.left(), onScreen.top(), window.width(), onScreen.height()));
        QRect question;
        for (int k = 0; stop && k < 40 && question.isEmpty(); ++k) {
            if (k % 10 == 0) // again, when a busy program missed the click
                screen.click(QPoint(stop->left() + 40, stop->center().y()));
            idle(controller, 500ms);
            question = screen.windowRect(QStringLiteral("Stop Recording?"));
        }
        if (!stop || question.isEmpty()) {
            state.SkipWithError(!stop ? "the recording capsule was not found while recording"
                                      : "the stop question did not appear (the capsule's click was missed)");
            return;
        }
        // Return: the question's first button, Stop. Pressed again every 4 s
        // while the question is still there (a key that came before the
        // question had the keyboard is lost); how long the question stayed
        // tells a slow program from a lost key.
        screen.movePointer(question.center());
        const auto asked = std::chrono::steady_clock::now();
        bool answered = false;
        for (int k = 0; k < 80 && !answered; ++k) {
            if (k % 8 == 0)
                screen.pressKey(0xff0d);
            idle(controller, 500ms);
            answered = screen.windowRect(QStringLiteral("Stop Recording?")).isEmpty();
        }
        const double questionSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        if (!answered) {
            state.SkipWithError("the stop question did not take Return in 40 s");
            return;
        }
        if (!logged(controller, logPath, "Recording stopped", mark, 60s)) {
            const std::string since = logOf(logPath).substr(mark);
            std::fprintf(stderr, "the program's log since the stop:\n%s\n",
                         since.substr(since.size() > 4000 ? since.size() - 4000 : 0).c_str());
            state.SkipWithError("the recording did not stop (the stop was confirmed)");
            return;
        }
        // A recording's own cost: what the program gives back as the four
        // encoders and the pictures queued for them go.
        const double afterStop = settledMBOf(program.pid(), controller, 15s);
        const double recordingEncoder = (running - afterStop) / 4;
        // Each output's own cost, read as the outputs go one by one from the
        // last: 16-9 are stand-ins that encode nothing now, 8-2 SRT outputs
        // that encode for their viewers.
        std::vector<double> srtOutputs, standIns;
        double held = residentMBOf(program.pid());
        for (int count = 15; count >= 1; --count) {
            controller.sendTo(program.port(), message("/mivo/setOutputCount", {count}));
            idle(controller, 1s);
            const double now = settledMBOf(program.pid(), controller, 8s);
            (count >= 8 ? standIns : srtOutputs).push_back(held - now);
            held = now;
        }
        // An SRT output's encoder: what such an output costs beyond a stand-in's lane and sender.
        const double srtEncoder = median(srtOutputs) - median(standIns);
        const double encoders = 8 * srtEncoder + 4 * recordingEncoder;
        const double removed =
            backToOne(state, program, controller, start, running, receiving, running - encoders, 400);
        state.counters["recorded_mb"] = recorded;
        state.counters["srt_encoder_mb"] = srtEncoder;
        state.counters["recording_encoder_mb"] = recordingEncoder;
        state.counters["recording_start_growth_mb"] = startGrowth;
        state.counters["stop_question_s"] = questionSeconds;
        state.counters["stand_in_output_mb"] = median(standIns);
        state.counters["beside_encoders_mb"] = running - encoders;
        std::printf("encoders: %.0f MB each SRT output's (an SRT output %.0f MB, a stand-in %.0f MB, medians), %.0f MB "
                    "each recording's (given back at its stop; %.0f MB grown 3 s after its start); %.0f MB beside the "
                    "12 encoders (bound 400 MB)\n",
                    srtEncoder, median(srtOutputs), median(standIns), recordingEncoder, startGrowth, running - encoders);
        std::printf("program resident memory, mixed show: %.0f MB with one SRT output, %.0f MB after %.0f s with 8 SRT, "
                    "4 at 720p and 4 recorded (%d receiving, %.0f MB recorded; %s), %.0f MB after stopping and going "
                    "back to one\n  last media figures: %s\n",
                    start, running, seconds, receiving, recorded, where.c_str(), removed, media.c_str());
    }
}
BENCHMARK(BM_ProgramResidentMemoryMixed)->ArgName("seconds")->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
