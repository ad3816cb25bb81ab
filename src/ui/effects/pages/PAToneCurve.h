#pragma once
// The tone-curve editor of the Color page: five points dragged with the
// mouse over a quarter grid and the dashed identity diagonal, with the
// uniform Catmull–Rom curve through them (end points repeated, 64 steps per
// span) as a picture of the points; the model hands the points themselves
// to the output.
//
// A drag starts only on a handle (a press counts) and writes that point on
// every movement: x = (lx − pad)/(W − 2·pad), y = 1 − (ly − pad)/(H − 2·pad),
// both clamped to 0…1; p0 keeps x = 0 and p4 x = 1. Points are never
// reordered: a middle point may pass its neighbour and keeps its name.

#include "ui/effects/pages/PAControls.h"

#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

namespace mivo::ui {

struct PAPointBinding {
    std::function<QPointF()> get;
    std::function<void(QPointF)> set;
};

inline constexpr std::array<QPointF, 5> kToneCurveDefaults = {QPointF(0, 0), QPointF(0.25, 0.25), QPointF(0.5, 0.5),
                                                               QPointF(0.75, 0.75), QPointF(1, 1)};

class PAToneCurveCanvas : public QWidget {
    Q_OBJECT
public:
    PAToneCurveCanvas(std::array<PAPointBinding, 5> points, double pointSize = 10, double pad = 6, int gridLines = 4,
                      QWidget* parent = nullptr);
    // The path through five points (empty for any other count).
    static QPainterPath catmullRomPath(const std::vector<QPointF>& points, int steps);
    QPointF viewPosition(QPointF point) const;
    // The point a pointer at `local` writes for handle `index`.
    QPointF pointForPosition(int index, QPointF local) const;
    int dragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::array<PAPointBinding, 5> points_;
    double pointSize_, pad_;
    int gridLines_;
    int dragging_ = -1;
};

class PAToneCurveEditor : public QWidget {
    Q_OBJECT
public:
    explicit PAToneCurveEditor(std::array<PAPointBinding, 5> points, QWidget* parent = nullptr);
    // More than 0.01 (straight-line distance) from a default point.
    bool isModified() const;
    void refresh();
    PAToneCurveCanvas* canvas() const { return canvas_; }
    PAResetButton* resetButton() const { return reset_; }

private:
    std::array<PAPointBinding, 5> points_;
    PAToneCurveCanvas* canvas_ = nullptr;
    PAResetButton* reset_ = nullptr;
};

} // namespace mivo::ui
