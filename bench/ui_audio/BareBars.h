#pragma once
// The floor of the meter benchmarks: 64 level bars painted into an image at
// ten frames a second, with nothing of a widget around them. One call paints
// one second's worth.

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>

namespace mivo::bench {

class BareBars {
public:
    static constexpr int kBars = 64;
    static constexpr int kChannels = 16;
    static constexpr int kTicksPerSecond = 10;

    void paintOneSecond()
    {
        for (int tick = 0; tick < kTicksPerSecond; ++tick, ++frame_) {
            for (int bar = 0; bar < kBars; ++bar) {
                QPainter p(&image_);
                const double f = (10.0 + 8.0 * std::sin(0.7 * frame_ + bar % kChannels)) / 20.0;
                p.fillRect(QRectF(0, 0, 200, 5), QColor(58, 58, 60));
                p.fillRect(QRectF(0, 0, 200 * f, 5), QColor(52, 199, 89));
            }
        }
        benchmark::DoNotOptimize(image_.constBits());
    }
    // One second's worth, timed (seconds).
    double timeOneSecond()
    {
        const auto start = std::chrono::steady_clock::now();
        paintOneSecond();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    QImage image_{200, 5, QImage::Format_ARGB32_Premultiplied};
    int frame_ = 0;
};

} // namespace mivo::bench
