#pragma once
// A level bar with a fixed green-yellow-red gradient (green to 85 % of its
// length, yellow at 90 %, red from 95 %) of which only the reached part
// shows: the rest is covered by "meter-bg", anchored at the top (vertical
// bars fill from the bottom) or at the trailing edge (horizontal bars fill
// from the leading edge). The gradient never moves; only the cover does, so
// a bar at 0.9 shows green to 85 % of its length and the blend to yellow
// up to 90 %. The bar is `minorDimension` thick and as long as it is
// offered; no border in the dark look. Shared by the output and audio views.
//
// `meterStep` is the meters' ballistics on their 0.1 s tick: a rise shows at
// once (capped at the top of the range), a fall closes 12 % of the distance
// per tick.

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace mivo::ui {

enum class GaugeOrientation { vertical, horizontal };

struct LinearGradientGaugeStyle {
    double minorDimension = 5;
    GaugeOrientation orientation = GaugeOrientation::vertical;
    bool dark = true;

    // Stops along the bar, from where it starts filling.
    static constexpr double kGreenEnd = 0.85;
    static constexpr double kYellow = 0.90;
    static constexpr double kRed = 0.95;

    // The gradient's colour at `position` (0..1 along the bar).
    static QColor colorAt(double position);
    // The cover over the unreached part of `bar` at fraction `f` (0..1).
    QRectF coverRect(const QRectF& bar, double f) const;
    // Draws the bar in `bar` at fraction `f`.
    void paint(QPainter& p, const QRectF& bar, double f) const;
    // The uncovered bar of `size` (device-independent pixels), drawn once per
    // size and kept while that size is in use.
    QPixmap gradientPicture(QSize size, double devicePixelRatio) const;

private:
    void fillGradient(QPainter& p, const QRectF& bar) const;
};

// Ballistics: the next shown value from the current one and the target
// (both within 0..`top`).
double meterStep(double current, double target, double top = 20.0);
// A level read from the output library: negative and NaN are 0.
double meterTarget(double level);

class LevelGauge : public QWidget {
    Q_OBJECT
public:
    explicit LevelGauge(GaugeOrientation orientation, double maximum = 20.0, QWidget* parent = nullptr);

    double value() const { return value_; }
    // The value, capped to 0..maximum; repaints only when it changed.
    void setValue(double value);
    double fraction() const;
    const LinearGradientGaugeStyle& gaugeStyle() const { return style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    // Repaints `span` (the stretch of the bar that changed); a gauge drawn by
    // another widget passes it on there.
    virtual void repaintSpan(const QRect& span) { update(span); }

private:
    double pixelRatio() const;

    LinearGradientGaugeStyle style_;
    double maximum_;
    double value_ = 0;
    mutable double pixelRatio_ = 0; // 0: not known yet
};

} // namespace mivo::ui
