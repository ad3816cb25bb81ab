#include "ui/audio/AudioMeterStrip.h"

#include "ui/audio/AudioOutputControls.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace mivo::ui {

AudioMeterStrip::AudioMeterStrip(QWidget* host) : QWidget(host), host_(host)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    host_->installEventFilter(this);
    refit();
}

void AudioMeterStrip::attach(AudioTableMeterCell* cell)
{
    cells_.push_back({cell, {}});
    cell->installEventFilter(this);
    watchAncestors(cell);
    refit();
}

void AudioMeterStrip::detach(AudioTableMeterCell* cell)
{
    cell->removeEventFilter(this);
    cells_.erase(std::remove_if(cells_.begin(), cells_.end(), [&](const Placed& c) { return c.cell == cell || !c.cell; }),
                 cells_.end());
    refit();
}

void AudioMeterStrip::watchAncestors(AudioTableMeterCell* cell)
{
    for (QWidget* w = cell->parentWidget(); w && w != host_; w = w->parentWidget())
        w->installEventFilter(this);
}

QRect AudioMeterStrip::placeOf(const AudioTableMeterCell* cell) const
{
    for (const auto& c : cells_)
        if (c.cell == cell)
            return c.place;
    return {};
}

void AudioMeterStrip::cellChanged(const AudioTableMeterCell*, const QRect&)
{
    // One repaint of the strip (its shape: the bars alone) for all the bars
    // a tick moves: adding each moved stretch to the dirty region costs more
    // than drawing the few bars in full.
    if (repaintPending_)
        return;
    repaintPending_ = true;
    update();
}

void AudioMeterStrip::refit()
{
    if (refitting_)
        return;
    refitting_ = true;
    cells_.erase(std::remove_if(cells_.begin(), cells_.end(), [](const Placed& c) { return !c.cell; }), cells_.end());
    QRegion shape;
    for (auto& c : cells_) {
        const bool shown = c.cell->parentWidget() && c.cell->isVisibleTo(host_) && host_->isAncestorOf(c.cell);
        c.place = shown ? QRect(c.cell->mapTo(host_, QPoint(0, 0)), c.cell->size()) : QRect();
        shape += c.place;
    }
    if (geometry() != host_->rect())
        setGeometry(host_->rect());
    if (shape != shape_) {
        shape_ = shape;
        if (!shape.isEmpty())
            setMask(shape);
        update();
    }
    // No mask means the whole rectangle: without a cell the strip hides,
    // from the start too (a table whose channels are all Off has none).
    if (isHidden() != shape_.isEmpty())
        setVisible(!shape_.isEmpty());
    raise();
    refitting_ = false;
}

bool AudioMeterStrip::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        for (const auto& c : cells_)
            if (c.cell == watched)
                watchAncestors(c.cell);
        refit();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::ChildRemoved:
    case QEvent::LayoutRequest:
        refit();
        break;
    case QEvent::ChildAdded:
        if (watched == host_)
            refit(); // a row added later lies above the strip until it is raised again
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

void AudioMeterStrip::paintEvent(QPaintEvent* e)
{
    repaintPending_ = false;
    QPainter p(this);
    for (const auto& c : cells_)
        if (c.cell && !c.place.isEmpty() && e->region().intersects(c.place))
            c.cell->gaugeStyle().paint(p, QRectF(c.place), c.cell->fraction());
}

} // namespace mivo::ui
