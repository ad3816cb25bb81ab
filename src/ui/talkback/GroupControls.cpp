/*
 * Builds the two meeting-bar controls that act on the participants assigned to outputs: one opens
 * a message popover, the other drives talk-to-all through a press gesture. A change of the output
 * list or of an output's participant rebuilds the watches, and a change of a participant's flags
 * only recounts; both paths end in one cached member list. The captions and the chat recipients
 * are taken from that list. The talk control keeps no copy of the talk state but reads it from the
 * model each time the gesture asks or the button paints.
 */
#include "ui/talkback/GroupControls.h"

#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/HoldToTalkGesture.h"
#include "ui/controls/MessageFieldAndSubmission.h"
#include "ui/controls/Popover.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "core/Logging.h"
#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

#include <algorithm>

namespace mivo::ui {

namespace {

constexpr int kMeetingChatCharacterLimit = 1024;
constexpr int kSpacing = 8;

QColor grey(double alpha)
{
    QColor c = Theme::systemGray();
    c.setAlphaF(alpha);
    return c;
}

} // namespace

// Searches the result so far, which keeps the order of first appearance: outputs holding A, B, A,
// nobody and the local user give {A, B}. Repeats are told by pointer, not by name or identifier.
GroupMembers talkbackGroup(const StreamManagerModel& streams)
{
    GroupMembers group;
    for (const auto& s : streams.streams.get()) {
        const auto p = s->participant.get();
        if (!p || p->isMyself.get() || std::find(group.begin(), group.end(), p) != group.end())
            continue;
        group.push_back(p);
    }
    return group;
}

// Members without talkback support stay in the group and still count for chat: of three members
// with two capable ones, the captions read 3 for chat and 2 for talk.
int talkCapableCount(const GroupMembers& group)
{
    return int(std::count_if(group.begin(), group.end(), [](const auto& p) { return p->isSupportTalkback.get(); }));
}

// ---------------------------------------------------------------- GroupControlButton

GroupControlButton::GroupControlButton(QString symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol))
{
    // A click leaves the keyboard focus where it was, for instance in a text field.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Never squeezed by a wrapper (the talk control's reason tooltip keeps room for its badge).
    setMinimumWidth(kWidth);
}

// The height follows the font: a font 16 high gives 16 + 2 × 10 = 36.
QSize GroupControlButton::sizeHint() const { return {kWidth, fontMetrics().height() + 2 * kPadding}; }

// Virtual so that the painting can be shared while the talk control supplies its own colours. The
// disabled look takes precedence over the pressed one.
GroupControlButton::Look GroupControlButton::look() const
{
    if (!isEnabled())
        return {grey(0.3), Theme::systemGray()};
    return {grey(isDown() ? 0.3 : 0.2), Theme::primaryLabel()};
}

void GroupControlButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Look l = look();
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(face, l.face);
    const int s = 15;
    // The text gets the width less the symbol (15), the gap (4) and 12 for the sides, so 170
    // leaves 139.
    const QString label = fontMetrics().elidedText(text(), Qt::ElideRight, width() - s - 4 - 12);
    // A label cut short is read in full on hover.
    const QString tip = label == text() ? QString() : text();
    // Compared first because this runs on each repaint, and setting a tooltip sends the widget a
    // change event.
    if (toolTip() != tip)
        setToolTip(tip);
    const int textWidth = fontMetrics().horizontalAdvance(label);
    // Symbol, gap and text are centred as one block: text 100 wide in a button of 170 starts the
    // symbol at (170 - 119) / 2 = 25.5.
    const double left = (width() - (s + 4 + textWidth)) / 2.0;
    p.drawPixmap(QPointF(left, (height() - s) / 2.0), symbolPixmap(symbol_, s, l.label));
    p.setPen(l.label);
    p.drawText(QRectF(left + s + 4, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

// ---------------------------------------------------------------- TalkToGroupButton

TalkToGroupButton::TalkToGroupButton(TalkbackControlsModel& model, QWidget* parent)
    : GroupControlButton(QStringLiteral("headset.fill"), parent), model_(model)
{
    setObjectName(QStringLiteral("TalkToGroupButton"));
    HoldToTalkGesture::Actions actions;
    actions.onTalkStart = [this] { talkStart(); };
    actions.onTalkEnd = [this] { model_.deselectTalkToAll(); };
    // Latching only raises the flag; selecting talk-to-all is left to talkStart.
    actions.onLatch = [this] {
        model_.isTalkToAllLatched().set(true);
        logMessage(3, QStringLiteral("Talkback: latched talk-to-all"));
    };
    actions.onUnlatch = [this] {
        // The flag falls before the talk ends, so code reacting to the end no longer finds the
        // control latched.
        model_.isTalkToAllLatched().set(false);
        model_.deselectTalkToAll();
        logMessage(3, QStringLiteral("Talkback: unlatched talk-to-all"));
    };
    // Evaluated anew on each call, so the gesture gets the current state and not that of
    // construction. An empty reason means talkback is usable; a reason or a disabled widget turns
    // the gesture off.
    auto inputs = [this] {
        HoldToTalkGesture::Inputs in;
        in.isActive = model_.isTalkingToAll().get();
        in.isLatched = model_.isTalkToAllLatched().get();
        in.isDisabled = !TalkbackViewModel::shared().talkbackDisabledReason().isEmpty() || !isEnabled();
        // A session that is not running is no obstacle here, since talkStart activates one.
        in.canActivate = true;
        return in;
    };
    gesture_ = new HoldToTalkGestureView(this, std::move(inputs), std::move(actions));
    // Repaints for the model states that look() reads. The latch is not among them, so it needs no
    // watch.
    auto redraw = whileAlive(this, [this](const auto&...) { update(); });
    subscriptions_.push_back(model_.isTalkingToAll().observe(redraw));
    subscriptions_.push_back(TalkbackViewModel::shared().isTalkbackEnabled.observe(redraw));
}

TalkToGroupButton::~TalkToGroupButton()
{
    // The gesture ends what it holds while the model is still reachable from here.
    delete gesture_;
    // The QPointer is null once the popover has gone by itself, and deleting null does nothing.
    delete failurePopover_.data();
}

QWidget* TalkToGroupButton::startFailurePopover() const { return failurePopover_.data(); }

// activate() returns no result, so the session flag is read again right after it. If it is still
// false, this press selects nobody and shows the reason; a session that was running already skips
// straight to the selection.
void TalkToGroupButton::talkStart()
{
    // Cleared on each press, so that an earlier failure is not reported after a start that worked.
    startFailure_.clear();
    if (!model_.isTalkbackSessionActive().get()) {
        model_.activate();
        if (!model_.isTalkbackSessionActive().get()) {
            // Talking to all without a session would show talk that carries nothing.
            const QString reason = TalkbackViewModel::shared().talkbackDisabledReason();
            startFailure_ = reason.isEmpty() ? QStringLiteral("Talkback could not start. Try again in a moment.") : reason;
            logMessage(3, QStringLiteral("Talkback: talk-to-all not started: %1").arg(startFailure_));
            // A second failed press replaces the popover of the first, so at most one is open.
            delete failurePopover_.data();
            auto* label = new QLabel(startFailure_);
            label->setWordWrap(true);
            label->setMaximumWidth(260);
            failurePopover_ = new Popover(this, PopoverBehavior::semiTransient, PopoverArrowEdge::bottom, label, 8);
            failurePopover_->present();
            return;
        }
    }
    model_.selectTalkToAll();
}

// Also greys out while the widget is enabled but talkback has a reason to be off. Unlike the base
// look it has no pressed shade; the accent colour appears only once the model reports talking.
GroupControlButton::Look TalkToGroupButton::look() const
{
    const bool usable = isEnabled() && TalkbackViewModel::shared().talkbackDisabledReason().isEmpty();
    if (!usable)
        return {grey(0.3), Theme::systemGray()};
    const bool talking = model_.isTalkingToAll().get();
    return {talking ? Theme::accent() : grey(0.2), talking ? QColor(Qt::white) : Theme::primaryLabel()};
}

// ---------------------------------------------------------------- GroupControls

GroupControls::GroupControls(TalkbackControlsModel& model, StreamManagerModel& streams, QWidget* parent)
    : QWidget(parent), streams_(streams)
{
    setObjectName(QStringLiteral("GroupControls"));
    chat_ = new GroupControlButton(QStringLiteral("chat.outline"), this);
    chat_->setObjectName(QStringLiteral("ChatWithGroupButton"));
    talk_ = new TalkToGroupButton(model);
    // The wrapper, not the button, goes into the layout, so the size calculations below ask
    // talkTooltip_ for its hint.
    talkTooltip_ = new DisabledReasonTooltip(talk_, [] { return TalkbackViewModel::shared().talkbackDisabledReason(); }, this);
    box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(kSpacing);
    // The arrangement follows the width given, not the other way round.
    box_->setSizeConstraint(QLayout::SetNoConstraint);
    box_->addWidget(chat_, 0, Qt::AlignCenter);
    box_->addWidget(talkTooltip_, 0, Qt::AlignCenter);
    connect(chat_, &QAbstractButton::clicked, this, [this] { toggleMessageUI(); });

    auto& meeting = MOSCMeetingUIManager::shared();
    // Disabling this widget disables its children too, which the talk control's gesture inputs
    // pick up through isEnabled().
    auto enable = whileAlive(this, [this](const auto&...) { setEnabled(MOSCMeetingUIManager::shared().inMeeting.get()); });
    subscriptions_.push_back(meeting.inMeeting.observe(enable));
    setEnabled(meeting.inMeeting.get());
    subscriptions_.push_back(streams_.streams.observe(whileAlive(this, [this](const auto&...) { watchOutputs(); })));
    watchOutputs();
}

// Deleted before the members go, because the popover's recipient function reads group_ through
// this object.
GroupControls::~GroupControls() { delete popover_.data(); }

// Drops and remakes all the watches, then recounts. It must run again when an output gets another
// participant, because the watched flags belong to the participant. A flag change leaves the set
// of watched objects as it was, so that goes to refreshGroup alone.
void GroupControls::watchOutputs()
{
    // Each output's participant, and each participant's flags, change the group.
    outputWatches_.clear();
    auto refresh = whileAlive(this, [this](const auto&...) { refreshGroup(); });
    for (const auto& s : streams_.streams.get()) {
        // Set up for an output without a participant as well, so that a later assignment is
        // noticed.
        outputWatches_.push_back(s->participant.observe(whileAlive(this, [this](const auto&...) { watchOutputs(); })));
        if (const auto p = s->participant.get()) {
            outputWatches_.push_back(p->isMyself.observe(refresh));
            outputWatches_.push_back(p->isSupportTalkback.observe(refresh));
        }
    }
    refreshGroup();
}

void GroupControls::refreshGroup()
{
    group_ = talkbackGroup(streams_);
    chat_->setText(QStringLiteral("Chat with group (%1)").arg(QLocale().toString(qlonglong(group_.size()))));
    talk_->setText(QStringLiteral("Talk to group (%1)").arg(talkCapableCount(group_)));
}

bool GroupControls::isStacked() const { return box_->direction() == QBoxLayout::TopToBottom; }

QSize GroupControls::sizeHint() const
{
    // Always as wide as the pair side by side (so a wide bar gets them side
    // by side again); as high as the arrangement on show.
    const QSize chat = chat_->sizeHint();
    const QSize talk = talkTooltip_->sizeHint();
    return {chat.width() + kSpacing + talk.width(),
            isStacked() ? chat.height() + kSpacing + talk.height() : std::max(chat.height(), talk.height())};
}

// Narrower than the pair on purpose of the layout rule in arrange(): with the full width as
// minimum, the bar could not shrink far enough to stack them.
QSize GroupControls::minimumSizeHint() const { return chat_->sizeHint(); }

void GroupControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width());
}

// With both hints 170 wide the pair needs 170 + 8 + 170 = 348, so 348 keeps them side by side and
// 347 stacks them. An unchanged direction returns early, so an ordinary resize does not set off
// another layout pass.
void GroupControls::arrange(int width)
{
    // Side by side when both fit, else one above the other.
    const int sideBySide = chat_->sizeHint().width() + kSpacing + talkTooltip_->sizeHint().width();
    const auto direction = width >= sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (box_->direction() == direction)
        return;
    box_->setDirection(direction);
    // The height hint depends on the direction, so the parent layout must ask again: two controls
    // 36 high need 36 side by side but 80 stacked.
    updateGeometry();
}

// Null before the first opening and again once the field has been destroyed.
MessageFieldAndSubmission* GroupControls::messageField() const { return field_.data(); }
bool GroupControls::showsMessageUI() const { return popover_ && popover_->isVisible(); }

void GroupControls::toggleMessageUI()
{
    if (showsMessageUI()) {
        popover_->dismiss();
        return;
    }
    // A popover that was closed but still exists is removed before a new one is built.
    delete popover_.data();
    // Passed as a function that reads group_ when called, so the recipients follow changes of the
    // group while the popover is open.
    auto recipients = [this] {
        std::vector<ChatRecipient> out;
        for (const auto& p : group_)
            out.push_back({p->mivoID.get(), p->userName.get()});
        return out;
    };
    field_ = new MessageFieldAndSubmission(message_, kMeetingChatCharacterLimit, recipients, true);
    popover_ = new Popover(chat_, PopoverBehavior::transient, PopoverArrowEdge::bottom, field_, 10);
    popover_->present();
    field_->field()->setFocus();
}

} // namespace mivo::ui
