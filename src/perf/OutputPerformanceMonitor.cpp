/*
 * Reads the figures of the outputs once a second and makes two things of them: table rows as text,
 * and samples as numbers for the capture controller. start() has the source start over, makes one
 * pass at once and leaves the following ones to the timer. refreshRows() hands over the samples,
 * rebuilds rows_ and raises passes_ last, so that an observer reading rows() finds the finished
 * table. An output that is no longer reported keeps its last row, because nothing here removes
 * entries from outputOrder_ or latestRowsByOutputID_.
 */
#include "perf/OutputPerformanceMonitor.h"

#include "perf/PerformanceCaptureController.h"


#include <cmath>

namespace mivo::perf {

namespace {

// A decimal number with nothing around it ("29.9"; not " 29.9", not "inf").
std::optional<double> plainNumber(const QString& text)
{
    int digits = 0, points = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // isDigit() is true for the digits of other scripts as well; the limit of 128 leaves 0 to
        // 9.
        if (c.isDigit() && c.unicode() < 128)
            ++digits;
        else if (c == QLatin1Char('.'))
            ++points;
        else if (!((c == QLatin1Char('-') || c == QLatin1Char('+')) && i == 0))
            return std::nullopt;
    }
    // Turns away an empty text, a lone sign or point, and "1.2.3".
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

OutputPerformanceMonitor::OutputPerformanceMonitor(std::shared_ptr<OutputFiguresSource> source)
    : source_(std::move(source))
{
}

OutputPerformanceMonitor::~OutputPerformanceMonitor() = default;

OutputFiguresSource& OutputPerformanceMonitor::source()
{
    // The program's own source is made on first use, not in the constructor, and then kept for
    // later passes.
    if (!source_)
        source_ = streamOutputFigures();
    return *source_;
}

void OutputPerformanceMonitor::start()
{
    if (timer_.isActive())
        return;
    // Must come before the pass below, which would otherwise compare with a reading from before
    // the pause.
    source().startOver();
    refreshRows(perfNow());
    timer_.start(std::chrono::seconds(1), true,
                 [this] { refreshRows(perfNow()); });
}

void OutputPerformanceMonitor::stop() { timer_.stop(); }

Subscription OutputPerformanceMonitor::observeRows(std::function<void()> fn)
{
    return passes_.observe([fn = std::move(fn)](std::uint64_t, std::uint64_t) { fn(); });
}

void OutputPerformanceMonitor::refreshRows(PerfTime date)
{
    std::vector<std::pair<QUuid, OutputPerformanceSample>> samples;
    for (const OutputFigures& f : source().read()) {
        const IncomingDetails in = incomingDetails(f.receiveStatus);
        const QString outgoing = resolutionString(f.outgoingWidth, f.outgoingHeight, f.outgoingDisplayName);
        // Only an unknown id is appended, so an output that disappears and comes back takes its
        // old place in the table.
        if (std::find(outputOrder_.begin(), outputOrder_.end(), f.id) == outputOrder_.end())
            outputOrder_.push_back(f.id);
        PerformanceDetailsRow row;
        row.id = f.id;
        row.outputName = f.name;
        row.incomingResolution = in.resolution;
        row.incomingFrameRate = in.frameRateText;
        // Rounding is for the table only: 3.27 reads "3.3 ms/cyc" here, while the sample below
        // keeps 3.27.
        row.engineCycleTime = QString::asprintf("%.1f", f.engineCycleTime) + QStringLiteral(" ms/cyc");
        row.engineLatency = QString::asprintf("%.0f", f.engineLatency) + QStringLiteral(" ms");
        row.outgoingResolution = outgoing;
        row.outgoingFrameRate = frameRateString(f.targetFramerate);
        QStringList drops;
        for (const OutputDrops& d : f.drops)
            drops << QStringLiteral("%1 dropped: %2").arg(QString::number(d.count), d.cause);
        row.dropsText = drops.join(QLatin1Char('\n'));
        latestRowsByOutputID_.insert(f.id, row);

        OutputPerformanceSample s;
        s.date = date;
        s.outputName = f.name;
        s.incomingResolution = in.resolution;
        s.incomingWidth = in.width;
        s.incomingHeight = in.height;
        s.incomingFrameRate = in.frameRateValue;
        s.engineCycleTime = f.engineCycleTime;
        s.engineLatency = f.engineLatency;
        s.outgoingResolution = outgoing;
        s.outgoingWidth = f.outgoingWidth;
        s.outgoingHeight = f.outgoingHeight;
        s.outgoingFrameRate = f.targetFramerate;
        samples.emplace_back(f.id, std::move(s));
    }
    PerformanceCaptureController::shared().recordOutputSamples(samples);
    rows_.clear();
    for (const QUuid& id : outputOrder_) {
        const auto it = latestRowsByOutputID_.constFind(id);
        if (it != latestRowsByOutputID_.constEnd())
            rows_.push_back(*it);
    }
    passes_.set(passes_.get() + 1);
}

// Any status not in the form of a picture size and a rate, such as a state's text, leaves the
// defaults: "-" twice and no numbers. Text and numbers are judged apart: "1280 x 720 - ? fps in"
// still gives the size and the text "? fps", but no rate value.
IncomingDetails OutputPerformanceMonitor::incomingDetails(const QString& status)
{
    IncomingDetails d;
    const QStringList parts = status.split(QStringLiteral(" - "));
    // The count is tested first, since parts[1] exists only when the separator was found.
    if (parts.size() != 2 || !parts[0].contains(QStringLiteral(" x ")) || !parts[1].endsWith(QStringLiteral(" fps in")))
        return d;
    d.resolution = parts[0];
    const QStringList size = parts[0].split(QStringLiteral(" x "));
    if (size.size() == 2) {
        d.width = plainNumber(size[0]);
        d.height = plainNumber(size[1]);
    }
    d.frameRateText = QString(parts[1]).replace(QStringLiteral(" fps in"), QStringLiteral(" fps"));
    d.frameRateValue = plainNumber(QString(d.frameRateText).remove(QStringLiteral(" fps")));
    return d;
}

QString OutputPerformanceMonitor::resolutionString(int width, int height, const QString& displayName)
{
    if (width >= 1 && height >= 1)
        return QStringLiteral("%1 x %2").arg(QString::number(width), QString::number(height));
    return displayName.isEmpty() ? QStringLiteral("-") : displayName;
}

QString OutputPerformanceMonitor::frameRateString(float rate)
{
    // Whole rates lose their decimals; the bound keeps the cast within the range of long long, and
    // infinities and NaN fail the first test. A rate that only rounds to a whole number keeps its
    // decimals: 24.999 gives "25.00 fps".
    if (std::isfinite(rate) && rate == std::nearbyint(rate) && std::fabs(rate) < 1e15f)
        return QStringLiteral("%1 fps").arg(static_cast<long long>(rate));
    return QString::asprintf("%.2f", double(rate)) + QStringLiteral(" fps");
}

} // namespace mivo::perf
