#pragma once
// Looks at every ISO output once a second while the performance window's
// Outputs page is shown: the incoming picture (from the receive status), the
// engine's cycle time and latency, and the configured outgoing format. Each
// pass gives one table row per output (kept for outputs that were removed,
// in first-seen order) and one sample per output for the capture controller,
// all dated alike. Main thread only.

#include "perf/OutputFigures.h"
#include "perf/PerfTypes.h"

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace mivo::perf {

struct PerformanceDetailsRow {
    QUuid id;
    QString outputName;
    QString incomingResolution;
    QString incomingFrameRate;
    QString engineCycleTime;
    QString engineLatency;
    QString outgoingResolution;
    QString outgoingFrameRate;
    // The last second's drops by cause, one per line; empty without drops.
    QString dropsText;
    bool operator==(const PerformanceDetailsRow&) const = default;
};

struct IncomingDetails {
    QString resolution = QStringLiteral("-");
    std::optional<double> width;
    std::optional<double> height;
    QString frameRateText = QStringLiteral("-");
    std::optional<double> frameRateValue;
};

class OutputPerformanceMonitor : public SharedInstance<OutputPerformanceMonitor> {
public:
    // The program's outputs (`streamOutputFigures()`), unless given another source.
    explicit OutputPerformanceMonitor(std::shared_ptr<OutputFiguresSource> source = {});
    ~OutputPerformanceMonitor();

    // A pass now, then one a second; a second start does nothing.
    void start();
    void stop();
    bool isRunning() const { return timer_.isActive(); }

    const std::vector<PerformanceDetailsRow>& rows() const { return rows_; }
    // Told after every pass.
    [[nodiscard]] Subscription observeRows(std::function<void()> fn);

    // One pass dated `date`.
    void refreshRows(PerfTime date);

    // "1280 x 720 - 29.9 fps in" → 1280 x 720, 1280, 720, "29.9 fps", 29.9.
    static IncomingDetails incomingDetails(const QString& status);
    // "1920 x 1080", else the display name, else "-".
    static QString resolutionString(int width, int height, const QString& displayName);
    // "30 fps", "29.97 fps".
    static QString frameRateString(float rate);

private:
    OutputFiguresSource& source();

    std::shared_ptr<OutputFiguresSource> source_;
    Timer timer_;
    std::vector<QUuid> outputOrder_;
    QHash<QUuid, PerformanceDetailsRow> latestRowsByOutputID_;
    std::vector<PerformanceDetailsRow> rows_;
    Observable<std::uint64_t> passes_{0, NotifyPolicy::OnEveryAssignment};
};

} // namespace mivo::perf
