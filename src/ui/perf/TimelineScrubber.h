#pragma once
// The scrubber above a group of charts: start and end clock labels, a track
// for the whole capture, the visible window as a bar with two handles. A drag
// of the bar moves the window, a drag of a handle moves that end; each change
// is computed from the window at the press and the total movement, so the
// press itself is the first change. Reaching the track's start latches the
// window to the capture start, reaching its end latches it to live.

#include "perf/PerformanceTimeline.h"

#include "ui/shell/ControlBindings.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace mivo::ui::perf {

class TimelineScrubber : public QWidget {
    Q_OBJECT
public:
    using Selection = mivo::perf::Selection;
    enum class Part { none, bar, leftHandle, rightHandle };

    // Shows `visibleRange` and sets the operator's drags on it; `changed`,
    // when given, is told after each.
    explicit TimelineScrubber(Observable<Selection>& visibleRange, std::function<void()> changed = {},
                              QWidget* parent = nullptr);

    void setFullRange(const mivo::perf::DateRange& full);
    const mivo::perf::DateRange& fullRange() const { return full_; }
    mivo::perf::DateRange resolvedRange() const;

    // The track in widget coordinates, and where things sit on it.
    QRectF trackRect() const;
    QRectF barRect() const;
    QRectF leftHandleRect() const;
    QRectF rightHandleRect() const;
    Part partAt(const QPointF& pos) const;
    QString startLabel() const;
    QString endLabel() const;
    QSize sizeHint() const override { return {600, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void dragTo(double x);

    BoundControl<Selection>* selection_ = nullptr;
    std::function<void()> changed_;
    mivo::perf::DateRange full_{0, 1000};
    Part dragging_ = Part::none;
    double pressX_ = 0;
    // The resolved window when the drag began (empty at rest).
    std::optional<mivo::perf::DateRange> dragStartRange_;
};

} // namespace mivo::ui::perf
