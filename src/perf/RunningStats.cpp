/*
 * Gives each system metric its names, colour, value and text form, and accumulates minimum,
 * maximum, sum and count per metric. record() passes every metric through systemMetricValue, so
 * the statistics are kept in percent or megabits per second, the same units systemMetricFormatted
 * writes out.
 */
#include "perf/RunningStats.h"

namespace mivo::perf {

QString systemMetricRawValue(SystemMetric m)
{
    // Without a default case, compilers that check enum switches can warn here when a metric is
    // added. The return below serves values outside the enum.
    switch (m) {
    case SystemMetric::cpu: return QStringLiteral("cpu");
    case SystemMetric::gpu: return QStringLiteral("gpu");
    case SystemMetric::ram: return QStringLiteral("ram");
    case SystemMetric::diskWrite: return QStringLiteral("diskWrite");
    case SystemMetric::networkOut: return QStringLiteral("networkOut");
    case SystemMetric::networkIn: return QStringLiteral("networkIn");
    }
    return {};
}

std::optional<SystemMetric> systemMetricFromRawValue(const QString& raw)
{
    // Searches through the forward mapping, so the two directions cannot disagree. The match is
    // case-sensitive: "cpu" is found, "CPU" is not.
    for (SystemMetric m : kSystemMetrics)
        if (systemMetricRawValue(m) == raw)
            return m;
    return std::nullopt;
}

QString systemMetricTitle(SystemMetric m)
{
    switch (m) {
    case SystemMetric::cpu: return QStringLiteral("CPU");
    case SystemMetric::gpu: return QStringLiteral("GPU");
    case SystemMetric::ram: return QStringLiteral("RAM");
    case SystemMetric::diskWrite: return QStringLiteral("Disk write");
    case SystemMetric::networkOut: return QStringLiteral("Network out");
    case SystemMetric::networkIn: return QStringLiteral("Network in");
    }
    return {};
}

bool systemMetricIsPercentage(SystemMetric m)
{
    return m == SystemMetric::cpu || m == SystemMetric::gpu || m == SystemMetric::ram;
}

std::uint32_t systemMetricColor(SystemMetric m)
{
    switch (m) {
    case SystemMetric::cpu: return 0x0A84FF;        // blue
    case SystemMetric::gpu: return 0x30D158;        // green
    case SystemMetric::ram: return 0xFF9F0A;        // orange
    case SystemMetric::diskWrite: return 0xBF5AF2;  // purple
    case SystemMetric::networkOut: return 0x40C8E0; // teal
    case SystemMetric::networkIn: return 0xFF453A;  // red
    }
    return 0x8E8E93;
}

double systemMetricValue(SystemMetric m, const ResourceSample& s, double physicalGB)
{
    switch (m) {
    case SystemMetric::cpu: return s.cpu;
    case SystemMetric::gpu: return s.gpu;
    // The one metric that needs physicalGB; when that is zero or less, ramPercent gives 0.
    case SystemMetric::ram: return ramPercent(s.ram, physicalGB);
    case SystemMetric::diskWrite: return megabits(s.disk);
    case SystemMetric::networkOut: return megabits(s.netTx);
    case SystemMetric::networkIn: return megabits(s.netRx);
    }
    return 0;
}

QString systemMetricFormatted(SystemMetric m, double value)
{
    return QString::asprintf("%.0f", value) +
           (systemMetricIsPercentage(m) ? QStringLiteral("%") : QStringLiteral(" Mbps"));
}

void RunningPerformanceStats::record(const ResourceSample& sample, double physicalGB)
{
    // Only the date recorded last is compared, so the caller has to deliver repeats next to each
    // other.
    if (lastSampleDate && *lastSampleDate == sample.date)
        return;
    for (SystemMetric m : kSystemMetrics) {
        const double v = systemMetricValue(m, sample, physicalGB);
        // Creates an empty entry on a metric's first sample. Its minimum and maximum have no value
        // yet, so the first reading sets both, and no initial 0 can pass for a measured minimum.
        // Readings of 40, 10 and 70 leave minimum 10, maximum 70, sum 120 and count 3, an average
        // of 40.
        RunningMetricStats& e = statsByMetric[m];
        if (!e.minimum || v < *e.minimum)
            e.minimum = v;
        if (!e.maximum || v > *e.maximum)
            e.maximum = v;
        e.sum += v;
        e.count += 1;
    }
    // One date serves all metrics, so it is set only after the loop has updated each of them.
    lastSampleDate = sample.date;
}

} // namespace mivo::perf
