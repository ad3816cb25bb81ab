#pragma once
// A turn of the mouse wheel as the window system delivers it: spontaneous,
// so the application hands it from the widget under the pointer on to its
// parents until one takes it (a wheel event a test merely sends stops at
// the widget it was sent to). Header-only: for test binaries that link
// Qt Test.

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace mivo::test {

// Turns the wheel `notches` steps (positive: away from the operator, up)
// with the pointer at `at` in `target`'s coordinates (default: its centre).
// Returns whether some widget took the event.
inline bool turnWheel(QWidget* target, int notches, QPoint at = QPoint(-1, -1))
{
    const QPoint local = at == QPoint(-1, -1) ? target->rect().center() : at;
    QWheelEvent event(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Straight to notify: sendEvent would mark it as the program's own again.
    QCoreApplication::instance()->notify(target, &event);
    return event.isAccepted();
}

} // namespace mivo::test
