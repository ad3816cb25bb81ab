#pragma once
// The values that performance monitoring passes around: one system sample,
// one output sample, and the figures derived from them.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace mivo::perf {

// A moment: milliseconds since 1970-01-01 UTC.
using PerfTime = qint64;

inline constexpr double kGiB = 1073741824.0;

// Now, on the program's clock.
PerfTime perfNow();

// One reading of the whole machine, dated when the sampler's timer fired.
struct ResourceSample {
    PerfTime date = 0;
    double cpu = 0;   // percent
    double gpu = 0;   // percent
    double ram = 0;   // GB in use (2^30 bytes)
    double disk = 0;  // bytes written per second
    double netTx = 0; // bytes sent per second
    double netRx = 0; // bytes received per second
    bool operator==(const ResourceSample&) const = default;
};

// What the tooltips add to the newest sample.
struct ResourceDetails {
    std::vector<double> coreLoads;    // percent per processor
    std::optional<double> processCpu; // this program, percent of one processor
    std::optional<double> hottestZoneCelsius;
    QString hottestZone;
    bool gpuSourced = true;
    bool diskSourced = true;
};

// One output at one monitor pass.
struct OutputPerformanceSample {
    PerfTime date = 0;
    QString outputName;
    QString incomingResolution; // "1280 x 720" or "-"
    std::optional<double> incomingWidth;
    std::optional<double> incomingHeight;
    std::optional<double> incomingFrameRate;
    double engineCycleTime = 0; // ms per cycle
    double engineLatency = 0;   // ms
    QString outgoingResolution;
    double outgoingWidth = 0;
    double outgoingHeight = 0;
    double outgoingFrameRate = 0;
    bool operator==(const OutputPerformanceSample&) const = default;
};

// Memory in use as a percent of the machine's, held within 0..100; 0 when
// the machine's memory is unknown.
double ramPercent(double ramGB, double physicalGB);
// Bytes per second as megabits per second.
inline double megabits(double bytesPerSecond) { return bytesPerSecond * 8.0 / 1000000.0; }

} // namespace mivo::perf
