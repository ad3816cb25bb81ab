#pragma once
// The strip under the Video, Audio and Participants tabs, 120 points high
// on "output-card-bg" with corners of 15:
//
//   [return feed]  <space>  [performance pair]  [talkback group controls / footer]
//
// Its places are filled by the subsystems that own them, registered at
// start-up before the control window is made (BottomBarSlots); a place
// nobody filled stays empty and takes no space. The footer is the bar's own.
//
// - `returnFeed`: the meeting's return-feed panel (leading edge).
// - `performanceSummary` and `performanceDetailsButton`: performance
//   monitoring's system summary and the button that opens its window,
//   stacked 16 points apart; shown only while the interface setting
//   "showSystemPerformanceSummary" is on.
// - `groupControls`: talkback's group controls, above the footer at the
//   trailing edge.

#include "core/Observable.h"

#include <QWidget>

#include <functional>

namespace mivo::ui {

class BottomBarSlots {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static void registerReturnFeed(Factory f);
    static void registerPerformanceSummary(Factory f);
    static void registerPerformanceDetailsButton(Factory f);
    static void registerGroupControls(Factory f);
    // Drops every registration (tests).
    static void clear();

    struct Factories {
        Factory returnFeed, performanceSummary, performanceDetailsButton, groupControls;
    };
    static const Factories& factories();
};

class BottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 120;
    static constexpr double kCornerRadius = 15;

    explicit BottomBar(QWidget* parent = nullptr);
    ~BottomBar() override;
    // The performance pair's column (null when nobody supplied the pair).
    QWidget* performanceColumn() const { return performance_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* performance_ = nullptr;
    Subscription summarySwitch_;
};

} // namespace mivo::ui
