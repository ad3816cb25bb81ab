/*
 * Wraps a control in a widget that explains, in a popover, why the control cannot be used. Pointer
 * and enabled-state events start or stop two timers; when the show timer fires, or a press lands
 * on the wrapper, openIfStillWanted() asks shouldShow() again and reads the reason afresh before
 * presenting it. The warning badge runs on a separate path: changes in the observed models call
 * refresh(), which recomputes it without touching the popover.
 */
#include "ui/controls/DisabledReasonTooltip.h"

#include "ui/controls/Popover.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"
#include "talkback/TalkbackViewModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace mivo::ui {

DisabledReasonTooltip::DisabledReasonTooltip(QWidget* control, std::function<QString()> reason, QWidget* parent)
    : QWidget(parent), control_(control), explicitReason_(std::move(reason))
{
    setObjectName(QStringLiteral("DisabledReasonTooltip"));
    auto* layout = new QHBoxLayout(this);
    // Room for the badge past the top-trailing corner.
    layout->setContentsMargins(0, kBadgeOffset, kBadgeOffset, 0);
    layout->addWidget(control);
    // Enabled changes are delivered to the control, not to this wrapper, so the filter is how an
    // open popover learns that it should close.
    control->installEventFilter(this);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("disabledReasonBadge"));
    badge_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 10, QColor(255, 149, 0)));
    // The badge overlaps the control's corner; without this it would swallow clicks meant for the
    // control.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->setFixedSize(10, 10);
    badge_->hide();
}

// The delegated constructor gets an empty reason function, and outputForm_ makes reason() ask the
// talkback model instead. The stream is held weakly, so the tooltip does not keep the output
// alive; a null or expired stream yields an empty reason and no badge.
DisabledReasonTooltip::DisabledReasonTooltip(QWidget* control, std::shared_ptr<MISOStream> stream, QWidget* parent)
    : DisabledReasonTooltip(control, std::function<QString()>(), parent)
{
    outputForm_ = true;
    stream_ = stream;
    auto& talkback = TalkbackViewModel::shared();
    auto redraw = [this](const auto&...) { refresh(); };
    subscriptions_.push_back(talkback.pendingLatchedStreamIDs.observe(whileAlive(this, redraw)));
    subscriptions_.push_back(talkback.isTalkbackEnabled.observe(whileAlive(this, redraw)));
    if (stream) {
        subscriptions_.push_back(stream->participant.observe(whileAlive(this, redraw)));
    }
    refresh();
}

DisabledReasonTooltip* DisabledReasonTooltip::forOutput(QWidget* control, std::shared_ptr<MISOStream> stream,
                                                        QWidget* parent)
{
    return new DisabledReasonTooltip(control, std::move(stream), parent);
}

DisabledReasonTooltip::~DisabledReasonTooltip() { delete popover_.data(); }

QString DisabledReasonTooltip::reason() const
{
    if (!outputForm_)
        return explicitReason_ ? explicitReason_() : QString();
    const auto stream = stream_.lock();
    return stream ? TalkbackViewModel::shared().talkbackDisabledReason(*stream) : QString();
}

bool DisabledReasonTooltip::shouldShow() const
{
    if (!hovering_ || reason().isEmpty())
        return false;
    return !outputForm_ || (control_ && control_->isEnabled());
}

bool DisabledReasonTooltip::isPopoverShown() const { return popover_ && popover_->isVisible(); }

QString DisabledReasonTooltip::popoverText() const { return popoverLabel_ ? popoverLabel_->text() : QString(); }

bool DisabledReasonTooltip::isBadgeShown() const { return !badge_->isHidden(); }

// A changed participant comes through here too, so replacing participantSub_ moves the
// subscription from the old participant to the new one.
void DisabledReasonTooltip::refresh()
{
    bool badge = false;
    if (outputForm_) {
        if (const auto stream = stream_.lock()) {
            const auto& p = stream->participant.get();
            badge = (p && !p->isSupportTalkback.get()) ||
                    TalkbackViewModel::shared().pendingLatchedStreamIDs.get().contains(stream->id);
            // Follow the participant's talkback support while it is shown.
            participantSub_ = p ? p->isSupportTalkback.observe(whileAlive(this, [this](const auto&...) { refresh(); }))
                                : Subscription();
        }
    }
    badge_->setVisible(badge);
    placeBadge();
}

void DisabledReasonTooltip::placeBadge()
{
    if (!control_)
        return;
    const QRect c = control_->geometry();
    // QRect::right() is left + width - 1, hence the + 1. For a control at (0, 3), 80 wide, x is 79
    // + 1 + 3 - 10 = 73 and y is 3 - 3 = 0, so the badge ends at 83, within the margins the
    // constructor reserved.
    badge_->move(c.right() + 1 + kBadgeOffset - badge_->width(), c.top() - kBadgeOffset);
    badge_->raise();
}

void DisabledReasonTooltip::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeBadge();
}

void DisabledReasonTooltip::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    hover(true);
}

void DisabledReasonTooltip::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    hover(false);
}

void DisabledReasonTooltip::mousePressEvent(QMouseEvent* e)
{
    // Only presses the control did not take arrive here.
    hovering_ = true;
    // Both timers stop: the popover opens now, and a dismissal left over from an earlier leave
    // would close it again.
    showWorkItem_.stop();
    dismissWorkItem_.stop();
    if (shouldShow()) {
        openIfStillWanted();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

bool DisabledReasonTooltip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_ && event->type() == QEvent::EnabledChange && !shouldShow())
        scheduleDismiss();
    return QWidget::eventFilter(watched, event);
}

// Stopping the show timer first means a leave cancels an opening still waiting, and a return
// starts the full 300 ms again. If the pointer leaves at 0 ms, an open popover is due to close at
// 150 ms; a return at 100 ms stops that.
void DisabledReasonTooltip::hover(bool inside)
{
    hovering_ = inside;
    showWorkItem_.stop();
    if (!shouldShow()) {
        scheduleDismiss();
        return;
    }
    dismissWorkItem_.stop();
    showWorkItem_.start(kShowDelay, false, [guard = QPointer(this)] {
        if (guard)
            guard->openIfStillWanted();
    });
}

void DisabledReasonTooltip::openIfStillWanted()
{
    if (!shouldShow())
        return;
    QString text = reason();
    if (const QString remedy = remedy_ ? remedy_() : QString(); !remedy.isEmpty())
        text += QStringLiteral("\n\n") + remedy;
    if (!popover_) {
        popoverLabel_ = new QLabel;
        popoverLabel_->setObjectName(QStringLiteral("disabledReasonText"));
        popoverLabel_->setWordWrap(true);
        popoverLabel_->setMaximumWidth(320);
        popover_ = new Popover(this, PopoverBehavior::semiTransient, PopoverArrowEdge::bottom, popoverLabel_, 8);
    }
    popoverLabel_->setText(text);
    popover_->present();
}

// The callback does not ask shouldShow() again, so code that wants the popover kept must stop
// dismissWorkItem_, as hover() and mousePressEvent() do.
void DisabledReasonTooltip::scheduleDismiss()
{
    dismissWorkItem_.stop();
    dismissWorkItem_.start(kDismissDelay, false, [guard = QPointer(this)] {
        if (guard && guard->popover_)
            guard->popover_->dismiss();
    });
}

} // namespace mivo::ui
