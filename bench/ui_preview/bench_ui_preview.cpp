// The meeting preview's input previews on the main thread: three input
// previews on screen (the Meeting tab's 400 x 225, the return feed's
// 145 x 82 and the In-meeting settings page's 400 x 225), each over an
// input's picture delivered as 1080p at 30 frames a second by a thread of
// its own, polled every 33 ms, for 1 s of real time. The floor draws the
// same three pictures into the same three places with the painter at the
// same rate and does nothing else. Each reports the main thread's CPU per
// second of wall time; the previews also report the pictures converted
// while shown and while the window is hidden (none expected).
//
//   bench_ui_preview                                  both
//   bench_ui_preview --benchmark_filter=Floor         the floor alone

#include "../BenchCpu.h"
#include "../BenchFrames.h"
#include "../BenchGuiMain.h"

#include "ui/preview/InputPreviewView.h"
#include "videoin/InputBridgeCommon.h"
#include "videoin/preview/InputPreviewFeed.h"

#include "core/rt/ReleasePool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <memory>
#include <thread>
#include <vector>

using namespace mivo;

namespace {

using bench::cpuSeconds;

const QRect kPlaces[] = {{0, 0, 400, 225}, {0, 240, 145, 82}, {420, 0, 400, 225}};

// An input's picture with its preview held while views consume it, as the
// bridges' feeds do (videoin/preview/InputPreviewFeeds.cpp).
class PictureFeed final : public videoin::InputPreviewFeed {
public:
    PictureFeed(std::shared_ptr<media::MediaCore> core, std::string name)
        : picture_(std::move(core), {"ndi-input", media::Medium::Video, media::Role::Source, std::move(name)},
                   systemBridgeClock())
    {
    }
    void addConsumer() override { picture_.setPreviewWanted(++consumers_ > 0); }
    void removeConsumer() override { picture_.setPreviewWanted(--consumers_ > 0); }
    std::uint64_t serial() override { return picture_.previewSerial(); }
    QImage picture() override { return picture_.previewImage(); }
    BridgePicture& bridgePicture() { return picture_; }

private:
    BridgePicture picture_;
    int consumers_ = 0;
};

// Runs the event loop for `seconds` of real time.
void run(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Three feeder threads delivering 1080p at 30 fps until destroyed.
class Feeders {
public:
    explicit Feeders(std::vector<std::unique_ptr<PictureFeed>>& feeds) : frame_(bench::packedFrame(1920, 1080))
    {
        const std::uint8_t* y = frame_.data();
        const std::uint8_t* u = y + 1920 * 1080;
        const std::uint8_t* v = u + chromaSize(1920) * chromaSize(1080);
        const I420View view = I420View::packed(y, u, v, 1920, 1080);
        for (auto& f : feeds)
            threads_.emplace_back([view, feed = f.get()](std::stop_token st) {
                auto next = std::chrono::steady_clock::now();
                while (!st.stop_requested()) {
                    feed->bridgePicture().deliver(view);
                    next += std::chrono::microseconds(33'333);
                    std::this_thread::sleep_until(next);
                }
            });
    }

private:
    std::vector<std::uint8_t> frame_;
    std::vector<std::jthread> threads_;
};

void BM_ThreeInputPreviews(benchmark::State& state)
{
    auto core = std::make_shared<media::MediaCore>();
    std::vector<std::unique_ptr<PictureFeed>> feeds;
    for (const char* name : {"NDI", "Blackmagic", "AJA"})
        feeds.push_back(std::make_unique<PictureFeed>(core, name));
    std::uint64_t shownConversions = 0, hiddenConversions = 0;
    double mainCpu = 0, wall = 0;
    {
        Feeders feeders(feeds);
        for (auto _ : state) {
            QWidget window;
            window.resize(840, 340);
            for (int i = 0; i < 3; ++i) {
                auto* view = new ui::InputPreviewView(*feeds[std::size_t(i)], QStringLiteral("Input"), &window);
                view->setGeometry(kPlaces[i]);
            }
            // Hidden: nobody looks, nothing converts.
            std::uint64_t before = 0;
            for (auto& f : feeds)
                before += f->bridgePicture().previewConversions();
            run(1.0);
            for (auto& f : feeds)
                hiddenConversions += f->bridgePicture().previewConversions();
            hiddenConversions -= before;

            window.show();
            run(0.2); // shown and painted whole once
            before = 0;
            for (auto& f : feeds)
                before += f->bridgePicture().previewConversions();
            const double m0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const auto t0 = std::chrono::steady_clock::now();
            run(1.0);
            mainCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            for (auto& f : feeds)
                shownConversions += f->bridgePicture().previewConversions();
            shownConversions -= before;
        }
    }
    feeds.clear();
    ReleasePool::shared().collect();
    const double n = double(state.iterations());
    state.counters["main_ms_per_s"] = 1000 * mainCpu / wall;
    state.counters["conversions_per_s"] = double(shownConversions) / wall;
    state.counters["conversions_hidden"] = double(hiddenConversions) / n;
}
BENCHMARK(BM_ThreeInputPreviews)->Iterations(5)->Unit(benchmark::kMillisecond);

// Paints its picture, fitted, at every update.
class PaintedPicture final : public QWidget {
public:
    PaintedPicture(const QImage& image, QWidget* parent) : QWidget(parent), image_(image)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), size);
        target.moveCenter(rect().center());
        p.drawImage(target, image_);
    }

private:
    const QImage& image_;
};

void BM_ThreePaintedPicturesFloor(benchmark::State& state)
{
    QImage image(480, 270, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    double mainCpu = 0, wall = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(840, 340);
        std::vector<QWidget*> pictures;
        for (const QRect& place : kPlaces) {
            auto* w = new PaintedPicture(image, &window);
            w->setGeometry(place);
            pictures.push_back(w);
        }
        window.show();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            for (QWidget* w : pictures)
                w->update();
        });
        tick.start(33);
        run(0.2);
        const double m0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        run(1.0);
        mainCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["main_ms_per_s"] = 1000 * mainCpu / wall;
}
BENCHMARK(BM_ThreePaintedPicturesFloor)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithGuiApp<QApplication>(argc, argv); }
