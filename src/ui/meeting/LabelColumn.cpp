#include "LabelColumn.h"

#include <QEvent>

#include <algorithm>

namespace mivo::ui {

void LabelColumn::add(QWidget* label, QWidget* row)
{
    labels_.emplace_back(label);
    row->installEventFilter(this);
    label->installEventFilter(this);
    refresh();
}

bool LabelColumn::eventFilter(QObject* watched, QEvent* event)
{
    // A label's new text reaches its row as a layout request; a caption's
    // icon coming or going reaches the caption itself.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::FontChange)
        scheduleRefresh();
    return QObject::eventFilter(watched, event);
}

void LabelColumn::scheduleRefresh()
{
    if (pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void LabelColumn::refresh()
{
    std::erase_if(labels_, [](const QPointer<QWidget>& l) { return l.isNull(); });
    int widest = 0;
    for (const auto& label : labels_)
        widest = std::max(widest, label->sizeHint().width());
    width_ = widest;
    // Only a real change touches the labels, so the requests it causes end here.
    for (const auto& label : labels_)
        if (label->minimumWidth() != widest)
            label->setMinimumWidth(widest);
}

} // namespace mivo::ui
