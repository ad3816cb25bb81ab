// The Video tab's live previews: 16 NDI stand-ins fed 1080p frames from 16
// threads (as BM_SixteenOutputs1080p30 feeds them), shown in a 1600 × 900
// multiview for 10 s of real time (40 s by turns). Each run reports the main thread's and
// the whole process's CPU (cores) and the main thread's events per second;
// the run without previews is the lanes' own cost, which the others are
// compared with:
//
//   previews:0   no multiview (the lanes alone)
//   previews:1   the multiview shown
//   previews:2   the multiview built but hidden (another tab): no preview work
//   previews:3   the multiview shown and hidden by turns, half a second
//                each (shown, hidden, hidden, shown, ...): paired_ratio is
//                the whole process's CPU while shown over its CPU while
//                hidden, summed over the run; paired_ratio_median is the
//                median of the ratios of each shown half second and the
//                hidden one next to it (`pairs` of them), with
//                paired_ratio_p25/_p75 their spread and
//                paired_ratio_median_low/_high the bounds the median lies
//                within at 95 % confidence. Each pair is taken under the
//                same load, and a burst of other work spoils a pair or two,
//                not the median (the figure to read on a busy machine; its
//                bounds say how far to trust one run)
//   fps:60       sources and outputs at 60 frames per second
//
// And the embedded-audio level measurement against the whole audioLoop call.
//
//   bench_ui_outputs --benchmark_filter=Multiview
//   bench_ui_outputs --benchmark_filter=Audio

#include "../BenchGuiMain.h"
#include "ui/outputs/VideoOutputMultiview.h"

#include "misolib/MISOLib.h"
#include "misolib/NDIOutput.h"
#include "misolib/OutputLevels.h"
#include "misolib/StreamOutput.h"
#include "streams/StreamManagerModel.h"

#include "core/rt/ReleasePool.h"

#include "../BenchCpu.h"
#include "../BenchFrames.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

using namespace mivo;

namespace {

using bench::cpuSeconds;

// Counts every event the main thread delivers.
class EventCounter : public QObject {
public:
    std::uint64_t events = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++events;
        return false;
    }
};

// The q-quantile of `v` (linear between the nearest two).
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const auto lo = std::size_t(at);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

// Where the median of the pairs' population lies with 95 % confidence,
// whatever their distribution: between the pairs ranked n/2 -+ 0.98 sqrt(n).
std::pair<double, double> medianBounds(std::vector<double> v)
{
    if (v.empty())
        return {0, 0};
    std::sort(v.begin(), v.end());
    const double n = double(v.size()), half = 0.98 * std::sqrt(n);
    const auto rank = [&](double r) { return v[std::size_t(std::clamp(r, 1.0, n)) - 1]; };
    return {rank(std::floor(n / 2 - half)), rank(std::ceil(n / 2 + 1 + half))};
}

void BM_MultiviewPreviews(benchmark::State& state)
{
    constexpr int kOutputs = 16;
    const int mode = int(state.range(0)); // 0 none, 1 shown, 2 hidden, 3 by turns
    const int fps = int(state.range(1));
    const double seconds = double(state.range(2));
    const int srcW = 1920, srcH = 1080;
    const auto frame = bench::packedFrame(srcW, srcH);
    const std::uint8_t* y = frame.data();
    const std::uint8_t* u = y + srcW * srcH;
    const std::uint8_t* v = u + chromaSize(srcW) * chromaSize(srcH);

    for (auto _ : state) {
        auto model = StreamManagerModel::create();
        std::vector<MISOLibStreamOutputPtr> outs;
        for (int i = 0; i < kOutputs; ++i) {
            auto o = MISOLibNDIOutput::make(QStringLiteral("Out %1").arg(i + 1));
            o->model().resolution.set(namedResolution(QStringLiteral("1080p"), 1920, 1080, fps));
            o->restartStream();
            outs.push_back(o);
            model->append(MISOStream::create(QStringLiteral("Out %1").arg(i + 1), o));
        }
        QWidget window;
        window.resize(1600, 900);
        std::unique_ptr<ui::VideoOutputMultiview> multiview;
        if (mode != 0) {
            multiview = std::make_unique<ui::VideoOutputMultiview>(*model, false, 4, &window);
            multiview->setGeometry(0, 0, 1600, 900);
            if (mode == 1)
                window.show();
        }
        std::vector<std::uint64_t> previewsAtStart, smallAtStart;
        for (auto& o : outs) {
            previewsAtStart.push_back(o->preview().previewViewPictures());
            smallAtStart.push_back(o->preview().previewViewPicturesFromIntake());
        }

        double shownCpu = 0, shownWall = 0, hiddenCpu = 0, hiddenWall = 0, shownMain = 0, hiddenMain = 0;
        std::vector<double> pairRatios;
        EventCounter counter;
        qApp->installEventFilter(&counter);
        const double main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double proc0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> feeders;
            for (auto& o : outs)
                feeders.emplace_back([&, o](std::stop_token st) {
                    auto next = std::chrono::steady_clock::now();
                    const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
                    while (!st.stop_requested()) {
                        o->onYUV420RawDataReceived(frame.size(), srcH, srcW, y, u, v, 0, 0);
                        next += period;
                        std::this_thread::sleep_until(next);
                    }
                });
            const auto run = [](double s) {
                QEventLoop loop;
                QTimer::singleShot(int(std::lround(s * 1000)), &loop, &QEventLoop::quit);
                loop.exec();
            };
            if (mode == 3) {
                // Half a second each, in pairs of a shown and a hidden half
                // second whose order alternates (so that a steady drift in the
                // load favours neither); the first 150 ms after a switch
                // (sources made or let go, the window painted whole) are left out.
                constexpr double kPeriod = 0.5, kSettle = 0.15;
                double pairCores[2] = {};
                for (int k = 0; k < int(seconds / kPeriod); ++k) {
                    const bool shown = (k % 4 == 0 || k % 4 == 3);
                    window.setVisible(shown);
                    run(kSettle);
                    const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
                    const double m0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                    const auto w0 = std::chrono::steady_clock::now();
                    run(kPeriod - kSettle);
                    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
                    const double c = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
                    (shown ? shownMain : hiddenMain) += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
                    (shown ? shownCpu : hiddenCpu) += c;
                    (shown ? shownWall : hiddenWall) += w;
                    pairCores[shown ? 0 : 1] = c / w;
                    if (k % 2 == 1)
                        pairRatios.push_back(pairCores[0] / pairCores[1]);
                }
            } else {
                run(seconds);
            }
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
        const double procCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0;
        qApp->removeEventFilter(&counter);
        std::uint64_t previews = 0, fromIntake = 0, sent = 0;
        for (std::size_t i = 0; i < outs.size(); ++i) {
            previews += outs[i]->preview().previewViewPictures() - previewsAtStart[i];
            fromIntake += outs[i]->preview().previewViewPicturesFromIntake() - smallAtStart[i];
            sent += outs[i]->stats().framesSent;
        }
        multiview.reset();
        for (auto& s : model->streams.get())
            s->destroy();
        model.reset();
        outs.clear();
        ReleasePool::shared().collect();

        state.SetIterationTime(wall);
        state.counters["main_cores"] = mainCpu / wall;
        state.counters["total_cores"] = procCpu / wall;
        state.counters["main_events_per_s"] = double(counter.events) / wall;
        state.counters["preview_pictures_per_s"] = double(previews) / wall;
        // Of those, the share made from the small copy the intake made of the frame.
        state.counters["preview_from_intake"] = previews ? double(fromIntake) / double(previews) : 0.0;
        state.counters["sent_fps_per_output"] = double(sent) / wall / kOutputs;
        if (mode == 3) {
            state.counters["paired_ratio"] = (shownCpu / shownWall) / (hiddenCpu / hiddenWall);
            // Where the difference lies: the main thread's cores shown and hidden, the whole process's.
            state.counters["main_cores_shown"] = shownMain / shownWall;
            state.counters["main_cores_hidden"] = hiddenMain / hiddenWall;
            state.counters["total_cores_shown"] = shownCpu / shownWall;
            state.counters["total_cores_hidden"] = hiddenCpu / hiddenWall;
            state.counters["paired_ratio_median"] = quantile(pairRatios, 0.5);
            state.counters["paired_ratio_p25"] = quantile(pairRatios, 0.25);
            state.counters["paired_ratio_p75"] = quantile(pairRatios, 0.75);
            const auto [low, high] = medianBounds(pairRatios);
            state.counters["paired_ratio_median_low"] = low;
            state.counters["paired_ratio_median_high"] = high;
            state.counters["pairs"] = double(pairRatios.size());
        }
    }
}
BENCHMARK(BM_MultiviewPreviews)
    ->ArgNames({"previews", "fps", "seconds"})
    ->Args({0, 30, 10})
    ->Args({1, 30, 10})
    ->Args({2, 30, 10})
    ->Args({0, 60, 10})
    ->Args({1, 60, 10})
    ->Args({3, 30, 40})
    ->Args({3, 60, 40})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// One 10 ms stereo packet into an output that carries embedded audio: the
// whole call (ring copy with gain, levels), and the level measurement alone.
std::vector<std::int16_t> tonePacket()
{
    std::vector<std::int16_t> s(960);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(std::lround(std::sin(double(i) * 0.13) * 12000));
    return s;
}

void BM_AudioLoopWithLevels(benchmark::State& state)
{
    auto out = MISOLibNDIOutput::make(QStringLiteral("Audio"));
    out->restartStream();
    const auto samples = tonePacket();
    MISOLibAudioDataStruct p;
    p.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    p.size = samples.size() * 2;
    p.channels = 2;
    p.sampleRate = 48000;
    int n = 0;
    for (auto _ : state) {
        out->embeddedAudio().audioLoop(p);
        // A fresh ring now and then, so that every call pushes (a full ring only counts a drop).
        if (++n % 100 == 0) {
            state.PauseTiming();
            out->restartStream();
            state.ResumeTiming();
        }
    }
    out->destroy();
}
BENCHMARK(BM_AudioLoopWithLevels)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_AudioLevelsMeasure(benchmark::State& state)
{
    MISOLibOutputLevels levels;
    rt::MediaStats figures;
    const auto samples = tonePacket();
    MISOLibAudioDataStruct p;
    p.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    p.size = samples.size() * 2;
    p.channels = 2;
    p.sampleRate = 48000;
    double t = 1;
    for (auto _ : state) {
        levels.measure(p, 0.5f, t += 0.01, figures);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AudioLevelsMeasure)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp<QApplication>(argc, argv, [] { MISOLib::resetShared(); });
}
