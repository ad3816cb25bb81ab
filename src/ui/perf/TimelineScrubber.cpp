/*
 * Draws a time window as a bar with two handles on a track and turns mouse drags into new
 * selections. The bound selection and the full range are the sole inputs: labels, rectangles and
 * hit tests are worked out from them on each call, so painting and pressing agree on where things
 * are. A press picks the part and fixes the starting window, and dragTo() then serves press, move
 * and release alike. Each result goes to the bound selection first and to the optional callback
 * after it.
 */
#include "ui/perf/TimelineScrubber.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mivo::ui::perf {

using namespace mivo::perf;
namespace TL = mivo::perf::PerformanceTimeline;

namespace {
// Width kept free at each end for a clock label; kGap separates it from the track.
constexpr int kLabelWidth = 62;
constexpr int kGap = 8;
constexpr int kHeight = 28;
} // namespace

TimelineScrubber::TimelineScrubber(Observable<Selection>& visibleRange, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), changed_(std::move(changed))
{
    setObjectName(QStringLiteral("PerformanceTimelineScrubber"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    selection_ = new BoundControl<Selection>(this, visibleRange, QStringLiteral("Visible range"),
                                             [this](const Selection&) { update(); });
}

void TimelineScrubber::setFullRange(const DateRange& full)
{
    if (full == full_)
        return;
    full_ = full;
    update();
}

// The selection may be a latch rather than fixed times, so it is resolved against the present full
// range each time and the result is not stored.
DateRange TimelineScrubber::resolvedRange() const
{
    return TL::resolvedVisibleRange(selection_->get(), full_);
}

QRectF TimelineScrubber::trackRect() const
{
    const double left = kLabelWidth + kGap;
    // A widget 600 wide gets a track from 70 to 530, that is 460 wide. Below 140 the width stays
    // at 0 instead of turning negative.
    const double width = std::max(0.0, double(this->width()) - 2 * (kLabelWidth + kGap));
    return QRectF(left, 0, width, kHeight);
}

QRectF TimelineScrubber::barRect() const
{
    const QRectF t = trackRect();
    const DateRange v = resolvedRange();
    const double startX = TL::xOf(v.lower, full_, t.width());
    const double endX = TL::xOf(v.upper, full_, t.width());
    // Keeps a very short window visible: ends at 100 and 104 give a bar from 100 to 110. The
    // handles still sit at the true ends.
    const double w = std::max(endX - startX, 10.0);
    return QRectF(t.left() + startX, 14 - 8, w, 16);
}

QRectF TimelineScrubber::leftHandleRect() const
{
    const QRectF t = trackRect();
    const double x = t.left() + TL::xOf(resolvedRange().lower, full_, t.width());
    // Centred on the window's start: with x at 200 the handle spans 196.5 to 203.5.
    return QRectF(x - 3.5, 14 - 11, 7, 22);
}

QRectF TimelineScrubber::rightHandleRect() const
{
    const QRectF t = trackRect();
    const double x = t.left() + TL::xOf(resolvedRange().upper, full_, t.width());
    return QRectF(x - 3.5, 14 - 11, 7, 22);
}

// The right handle is tested first, so it wins where both overlap on a short window. It is also
// painted last, so the one on top is the one that is grabbed.
TimelineScrubber::Part TimelineScrubber::partAt(const QPointF& pos) const
{
    // The handles lie above the bar: a press on one resizes.
    if (rightHandleRect().contains(pos))
        return Part::rightHandle;
    if (leftHandleRect().contains(pos))
        return Part::leftHandle;
    if (barRect().contains(pos))
        return Part::bar;
    return Part::none;
}

QString TimelineScrubber::startLabel() const { return TL::clockText(resolvedRange().lower); }
QString TimelineScrubber::endLabel() const { return TL::clockText(resolvedRange().upper); }

void TimelineScrubber::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRectF(0, 0, kLabelWidth, kHeight), Qt::AlignLeft | Qt::AlignVCenter, startLabel());
    p.drawText(QRectF(width() - kLabelWidth, 0, kLabelWidth, kHeight), Qt::AlignRight | Qt::AlignVCenter, endLabel());

    const QRectF t = trackRect();
    const QColor accent = palette().color(QPalette::Highlight);
    // fillPath() uses the given colour alone, so the pen set for the labels has no effect on these
    // shapes.
    auto rounded = [&](const QRectF& r, double radius, QColor c) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        p.fillPath(path, c);
    };
    QColor track = palette().color(QPalette::Disabled, QPalette::WindowText);
    track.setAlphaF(0.14f);
    rounded(QRectF(t.left(), 14 - 4, t.width(), 8), 4, track);
    QColor bar = accent;
    bar.setAlphaF(0.28f);
    rounded(barRect(), 5, bar);
    QColor handle = accent;
    handle.setAlphaF(0.85f);
    rounded(leftHandleRect(), 2, handle);
    rounded(rightHandleRect(), 2, handle);
}

void TimelineScrubber::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = partAt(e->position());
    if (dragging_ == Part::none)
        return;
    pressX_ = e->position().x();
    // Cleared so that dragTo() takes the window as it stands at this press. pressX_ must be set
    // before that call, as the movement is measured from it.
    dragStartRange_.reset();
    dragTo(pressX_);
}

void TimelineScrubber::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_ != Part::none)
        dragTo(e->position().x());
}

void TimelineScrubber::mouseReleaseEvent(QMouseEvent* e)
{
    if (dragging_ != Part::none && e->button() == Qt::LeftButton) {
        // Applies the final position while the part is still known; once dragging_ is none,
        // dragTo() would return without a change.
        dragTo(e->position().x());
        dragging_ = Part::none;
        dragStartRange_.reset();
    }
}

void TimelineScrubber::dragTo(double x)
{
    // The starting window stays fixed for the whole drag. A press at 100 followed by moves to 110
    // and 130 applies 10 and then 30 pixels to that same window, so steps do not add up and moving
    // back undoes the change.
    if (!dragStartRange_)
        dragStartRange_ = resolvedRange();
    const double delta = TL::secondsFor(x - pressX_, full_, trackRect().width());
    Selection next;
    switch (dragging_) {
    case Part::bar: next = TL::shiftedRangeOrLiveLatch(*dragStartRange_, delta, full_); break;
    case Part::leftHandle: next = TL::resizedLeftRangeOrStartLatch(*dragStartRange_, delta, full_); break;
    case Part::rightHandle: next = TL::resizedRightRangeOrFullScopeLatch(*dragStartRange_, delta, full_); break;
    case Part::none: return;
    }
    selection_->operatorChanged(next);
    if (changed_)
        changed_();
    update();
}

} // namespace mivo::ui::perf
