#pragma once
// A level slider with its reset button and percentage, as the talkback
// settings page shows the noise suppression level and the ducking levels.
//
// A level that is not a finite number, or lies outside the slider's range,
// can come only from an edited settings document: it is shown as the
// default, and nothing is written back for showing it. Only the operator's
// own move or reset writes a level. A reset writes the default at once and
// then moves the slider there over 0.15 s, easing out. Main thread.

#include "core/Observable.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QSlider;
class QToolButton;
class QVariantAnimation;

namespace mivo::ui {

struct LevelScale {
    float high;         // the range is 0 to `high`
    float fallback;     // the default, also shown for a level that is no good
    float percentScale; // percent = level × percentScale
};
inline constexpr LevelScale kDuckingLevelScale{1.0f, 0.4f, 100.0f};
inline constexpr LevelScale kNoiseSuppressionScale{100.0f, 50.0f, 1.0f};
// Within this of the default a level counts as not modified.
inline constexpr float kAtDefaultTolerance = 0.001f;

// The level to show: the level itself when finite and in range, else the default.
float shownLevel(float level, const LevelScale& scale);
// The shown level in percent with its fraction dropped, then "%".
QString levelPercentText(float level, const LevelScale& scale);
// Whether the shown level differs from the default by more than the tolerance.
bool isLevelModified(float level, const LevelScale& scale);

// Where a slider's level lives.
struct LevelSource {
    std::function<float()> read;
    std::function<void(float)> write;
    // Calls `changed` whenever someone else changes the level.
    std::function<std::vector<Subscription>(std::function<void()> changed)> watch;
    // What the functions need kept alive (held by the slider).
    std::shared_ptr<void> keepAlive;
};
// A level held by one property, bound through ObservableBinding.
LevelSource observableLevel(Observable<float>& property);

class LevelSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;
    static constexpr int kResetMilliseconds = 150;

    // `percentWidth`: the box the percentage is right-aligned in.
    LevelSlider(LevelScale scale, LevelSource source, QString resetTip, int percentWidth, QWidget* parent = nullptr);
    ~LevelSlider() override;

    QSlider* slider() const { return slider_; }
    QToolButton* resetButton() const { return reset_; }
    QLabel* percentLabel() const { return percent_; }
    // The slider's way back to the default after a reset.
    QVariantAnimation* resetAnimation() const { return resetAnimation_; }
    // The slider may move (the reset button follows the level rule only).
    void setSliderUsable(bool usable);
    void setResetUsable(bool usable);
    void refresh();

private:
    void moved(int position);
    void reset();
    void showPosition(int position);
    int positionOf(float level) const;

    LevelScale scale_;
    LevelSource source_;
    QSlider* slider_ = nullptr;
    QToolButton* reset_ = nullptr;
    QLabel* percent_ = nullptr;
    bool resetUsable_ = true;
    // The position the slider shows for the current level: its own
    // valueChanged at this position is the showing, not the operator.
    int shownPosition_ = -1;
    // Set while the program moves the slider (a refresh or the reset's way
    // back): its valueChanged then is no move of the operator's.
    bool showing_ = false;
    QVariantAnimation* resetAnimation_ = nullptr;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
