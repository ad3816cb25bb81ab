#pragma once
// The effects panel's reusable controls. Each is a view over bindings into
// the caller's model: it reads the model in `refresh()` (the page calls it
// after every model change) and writes the model at once on every movement.
// Its only own state is the hover of its info icon and the position its
// display is gliding through while a reset animates.
//
// - `PAResetButton`: "arrow.counterclockwise", shown only while its control
//   counts as modified.
// - `PAInfoIcon`: "info.circle"; while the pointer rests on it a popover,
//   240 points wide with 8-point margins, shows the text, wrapped.
// - `PAGradientSlider`: a capsule track with a gradient and a white shadowed
//   thumb. Only a press on the thumb starts a drag (the track is no target);
//   f = (x − thumb/2) / (W − thumb), clamped to 0…1.
// - `PAControlSlider`: label, guide eye, info, reset and value text over a
//   gradient slider or a standard small slider.
// - `PAGuideVisibilityButton`, `PAControlToggle`, `PAResponsivenessPicker`.

#include "ui/effects/pages/PAVocabulary.h"

#include "video/types/PAEnumerations.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QSlider;
class QCheckBox;
class QButtonGroup;

namespace mivo::ui {

class PAResetButton : public QToolButton {
    Q_OBJECT
public:
    // `reset` writes the defaults; it runs inside the 0.15 s ease-out display animation.
    explicit PAResetButton(std::function<void()> reset, QWidget* parent = nullptr);
    // Shown only while modified.
    void setModified(bool modified) { setVisible(modified); }
};

class PAInfoIcon : public QLabel {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 240;
    static constexpr int kMargin = 8;
    explicit PAInfoIcon(QString text, QWidget* parent = nullptr);
    ~PAInfoIcon() override;
    bool isHoveringInfo() const { return hovering_; }
    QWidget* popover() const { return popover_; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QString text_;
    bool hovering_ = false;
    QPointer<QWidget> popover_;
};

class PAGradientSlider : public QWidget {
    Q_OBJECT
public:
    PAGradientSlider(PADoubleBinding value, double lower, double upper, QGradientStops gradient, double trackHeight = 4,
                     double thumbSize = 16, QWidget* parent = nullptr);
    void refresh();
    // The thumb's rectangle for the value shown now.
    QRectF thumbRect() const;
    // The value a pointer at `x` maps to (clamped to the range).
    double valueForX(double x) const;
    double displayedValue() const { return displayed_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PADoubleBinding value_;
    double lower_, upper_;
    QGradientStops gradient_;
    double trackHeight_, thumbSize_;
    double displayed_ = 0;
    bool dragging_ = false;
    QVariantAnimation glide_;
};

class PAGuideVisibilityButton : public QToolButton {
    Q_OBJECT
public:
    PAGuideVisibilityButton(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent = nullptr);
    void setGuideEnabled(bool enabled);
    void refresh();

private:
    std::function<bool()> get_;
    std::function<void(bool)> set_;
    bool enabled_ = true;
};

struct PAControlSliderSpec {
    QString label;
    double lower = 0, upper = 1, defaultValue = 0;
    std::optional<QGradientStops> gradient;
    PASliderValueFormat format = PASliderValueFormat::rangePercent;
    QString info; // empty: no info icon
    bool sliderDisabled = false;
    // Given: a guide eye button over this flag.
    std::function<bool()> guideVisibleGet;
    std::function<void(bool)> guideVisibleSet;
    bool guideToggleEnabled = true;
};

class PAControlSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000; // the standard slider's resolution
    PAControlSlider(PAControlSliderSpec spec, PADoubleBinding value, QWidget* parent = nullptr);
    void refresh();
    void setSliderDisabled(bool disabled);

    QString valueText() const;
    bool isModified() const;
    PAResetButton* resetButton() const { return reset_; }
    QLabel* valueLabel() const { return valueLabel_; }
    PAGradientSlider* gradientSlider() const { return gradientSlider_; }
    QSlider* standardSlider() const { return standardSlider_; }
    PAInfoIcon* infoIcon() const { return info_; }
    PAGuideVisibilityButton* guideButton() const { return guide_; }

private:
    PAControlSliderSpec spec_;
    PADoubleBinding value_;
    PAResetButton* reset_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    PAGradientSlider* gradientSlider_ = nullptr;
    QSlider* standardSlider_ = nullptr;
    PAInfoIcon* info_ = nullptr;
    PAGuideVisibilityButton* guide_ = nullptr;
    QVariantAnimation glide_;
    bool writing_ = false;
};

class PAControlToggle : public QWidget {
    Q_OBJECT
public:
    PAControlToggle(QString label, std::function<bool()> get, std::function<void(bool)> set, QString info = {},
                    QWidget* parent = nullptr);
    void refresh();
    QCheckBox* toggle() const { return toggle_; }

private:
    std::function<bool()> get_;
    QCheckBox* toggle_ = nullptr;
};

class PAResponsivenessPicker : public QWidget {
    Q_OBJECT
public:
    static inline const QString kInfo = QStringLiteral(
        "How far the face can drift before the shot follows, and how quickly it recenters. Low waits for a large "
        "move. High follows smaller head movements. Every setting eases in, moves faster when the face is far from "
        "the target, and slows down as it gets close.");
    PAResponsivenessPicker(std::function<PAAutoCropResponsiveness()> get, std::function<void(PAAutoCropResponsiveness)> set,
                           QWidget* parent = nullptr);
    void refresh();

private:
    std::function<PAAutoCropResponsiveness()> get_;
    QButtonGroup* group_ = nullptr;
};

// Text styles of the panel.
QFont paLabelFont(int pointSize = 12); // medium weight
QColor paSecondaryText();
QColor paTertiaryText();
// A control's label: medium weight, secondary colour.
QLabel* paControlLabel(const QString& text, QWidget* parent);

} // namespace mivo::ui
