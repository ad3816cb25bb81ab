#pragma once
// The System page: six cards (processor, graphics processor, memory, disk
// writes, network out and in) with the current value and the running
// minimum, average and maximum, each beside a chart of the captured samples;
// "Reset Stats" and one scrubber for all six charts. The cards follow the
// sampler's newest sample; the page does not start the sampler itself.

#include "perf/RunningStats.h"
#include "perf/SystemResourceMonitor.h"

#include "ui/perf/ChartGroup.h"
#include "ui/perf/PerformanceDetailsState.h"

#include "core/Observable.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mivo::ui::perf {

struct SystemPerformanceRow {
    mivo::perf::SystemMetric metric;
    QString category;
    QString currentUtilization;
    QString minimum;
    QString average;
    QString maximum;
};

// The texts of one card.
SystemPerformanceRow systemPerformanceRow(mivo::perf::SystemMetric metric);
// The CPU card's tooltip: per-processor load, this program and the hottest zone.
QString processorDetailsTooltip(const mivo::perf::SystemResourceMonitor& monitor);
// "No source on this machine" for figures it cannot read, else empty.
QString missingSourceTooltip(mivo::perf::SystemMetric metric, const mivo::perf::SystemResourceMonitor& monitor);

class SystemMetricCard : public QWidget {
    Q_OBJECT
public:
    SystemMetricCard(mivo::perf::SystemMetric metric, QWidget* parent = nullptr);
    void setRow(const SystemPerformanceRow& row);
    QString valueText(const QString& label) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    mivo::perf::SystemMetric metric_;
    std::map<QString, QLabel*> values_;
};

class SystemPerformanceDetailsView : public QWidget {
    Q_OBJECT
public:
    SystemPerformanceDetailsView(PerformanceDetailsState& state, QWidget* parent = nullptr);

    QPushButton* resetButton() const { return reset_; }
    TimelineScrubber* scrubber() const { return scrubber_; }
    SystemMetricCard* card(mivo::perf::SystemMetric m) const { return cards_.at(m); }
    // The chart of a metric, or null while the placeholder stands there.
    PerformanceLineChart* chart(mivo::perf::SystemMetric m) const;
    QWidget* placeholder(mivo::perf::SystemMetric m) const;
    void refresh();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void scheduleRefresh();
    mivo::perf::DateRange fullRange() const;

    PerformanceDetailsState& state_;
    QPushButton* reset_ = nullptr;
    TimelineScrubber* scrubber_ = nullptr;
    std::map<mivo::perf::SystemMetric, SystemMetricCard*> cards_;
    std::map<mivo::perf::SystemMetric, QVBoxLayout*> graphSlots_;
    std::map<mivo::perf::SystemMetric, QPointer<QWidget>> graphs_;
    bool pending_ = false;
    Subscription samples_, capture_, stateChanges_;
};

} // namespace mivo::ui::perf
