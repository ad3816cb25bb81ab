#include "ui/audio/DragSessionEndMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace mivo::ui {

DragSessionEndMonitor::DragSessionEndMonitor(QObject* parent) : QObject(parent) {}

DragSessionEndMonitor::~DragSessionEndMonitor() { removeWatch(); }

void DragSessionEndMonitor::setActive(bool active)
{
    if (!active) {
        removeWatch();
        return;
    }
    if (watching_ || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    watching_ = true;
}

void DragSessionEndMonitor::dragExecFinished()
{
    if (watching_)
        fire();
}

bool DragSessionEndMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // The application filter sees an event once per receiver it travels
    // through; only the first release or Escape matters, the watch goes then.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            fire();
    } else if (event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            fire();
    }
    return QObject::eventFilter(watched, event); // delivered as usual
}

void DragSessionEndMonitor::fire()
{
    if (!watching_)
        return;
    removeWatch();
    // After the current event has been handled, never from inside it.
    QTimer::singleShot(0, this, [fn = onEnd_] {
        if (fn)
            fn();
    });
}

void DragSessionEndMonitor::removeWatch()
{
    if (!watching_)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    watching_ = false;
}

} // namespace mivo::ui
