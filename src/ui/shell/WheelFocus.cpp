#include "WheelFocus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace mivo::ui {

namespace {

class WheelGuard : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        // Left unaccepted, the application hands it on to the parents: the
        // scroll area under the control scrolls, and the control stays.
        event->ignore();
        return true;
    }
};

WheelGuard& wheelGuard()
{
    static WheelGuard guard;
    return guard;
}

} // namespace

bool isLevelControl(const QWidget* widget)
{
    return (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget)) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget);
}

void guardWheel(QWidget* widget)
{
    // A wheel turn would otherwise hand it the focus first, and with it the turn.
    if (widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(&wheelGuard());
}

void releaseWheel(QWidget* widget) { widget->removeEventFilter(&wheelGuard()); }

} // namespace mivo::ui
