/*
 * Shows a text popover while the pointer is over a control. The control's enter, leave and hide
 * events arrive through an event filter and drive show and hide. The popover and its label are
 * built at the first show that has a text, and later shows reuse them; setText reaches an existing
 * popover through the kept label.
 */
#include "ui/controls/HoverHint.h"

#include "ui/controls/Popover.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace mivo::ui {

HoverHint::HoverHint(QWidget* control, int width) : QObject(control), control_(control), width_(width)
{
    control->installEventFilter(this);
}

// popover_ is a QPointer, so this does nothing when the popover was not made or is already gone.
HoverHint::~HoverHint() { delete popover_.data(); }

void HoverHint::setText(const QString& text)
{
    text_ = text;
    if (label_)
        label_->setText(text);
    if (text.isEmpty())
        hide();
}

bool HoverHint::isShown() const { return popover_ && popover_->isVisible(); }

bool HoverHint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_) {
        if (event->type() == QEvent::Enter)
            show();
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            hide();
    }
    return QObject::eventFilter(watched, event);
}

void HoverHint::show()
{
    if (text_.isEmpty() || !control_)
        return;
    if (!popover_) {
        label_ = new QLabel(text_);
        label_->setObjectName(QStringLiteral("hoverHintText"));
        label_->setTextFormat(Qt::RichText);
        label_->setWordWrap(true);
        // With a width of 200 the text gets 200 - 2 * 6 = 188.
        label_->setFixedWidth(width_ - 2 * kInset);
        // Above the control (the arrow on the popover's bottom edge points at the control's top).
        popover_ = new Popover(control_, PopoverBehavior::semiTransient, PopoverArrowEdge::bottom, label_, kInset);
        popover_->setObjectName(QStringLiteral("hoverHint"));
    }
    popover_->present();
}

void HoverHint::hide()
{
    if (popover_)
        popover_->dismiss();
}

} // namespace mivo::ui
