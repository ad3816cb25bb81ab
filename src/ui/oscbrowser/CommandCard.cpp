/*
 * Shows one OSC command as a card: its title, description and related link beside or above the
 * message, with copy, edit and enable controls. setInputs compares new inputs with the last ones,
 * rebuilds the parts they affect and then refreshes the controls. Typed values, the editing mode
 * and the copied flag live in the shared CommandCardState, so the message widgets can be deleted
 * and made again from it at any time. Whether the command is enabled is not stored here but asked
 * for through actions_. Rebuilding the message or the layout ends in contentChanged.
 */
#include "CommandCard.h"

#include "ArgumentEditors.h"
#include "BrowserControls.h"
#include "BrowserTheme.h"
#include "CommandFlowLayout.h"
#include "ReadOnlyMessage.h"

#include "core/Clock.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace mivo::oscbrowser {

namespace T = BrowserTheme;

namespace {

// Writes the channels as 0 to 255 and the alpha as a fraction with three decimals, so white at
// 0.54 becomes rgba(255,255,255,0.540).
QString cssColor(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(QString::number(c.red()), QString::number(c.green()),
                                                   QString::number(c.blue()), QString::number(c.alphaF(), 'f', 3));
}

// The address as selectable text in the editor.
QLabel* styledAddressLabel(const std::vector<StyledRun>& runs, QWidget* parent)
{
    // One span for each run, keeping its colour and one of two weights. The text is escaped so
    // that characters such as < in an address appear as typed instead of being read as markup.
    QString html;
    for (const StyledRun& r : runs)
        html += QStringLiteral("<span style=\"color:%1;font-weight:%2\">%3</span>")
                    .arg(cssColor(r.color), QString::number(r.font.weight() >= QFont::Bold ? 700 : 600),
                         r.text.toHtmlEscaped());
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setFont(T::font(12, QFont::DemiBold, true));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumHeight(26);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

CommandCard::CommandCard(std::shared_ptr<CommandCardState> state, Actions actions, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), actions_(std::move(actions))
{
    setAttribute(Qt::WA_Hover);
    // It paints every pixel (its corners on the list's background): the list
    // does not paint under it, and a card moved by a search is copied, not
    // painted again, where nothing overlaps it. (A dimmed card, drawn through
    // its opacity effect, is not taken as opaque.)
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Wrapped text makes the height depend on the width; without this flag a parent layout would
    // not ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

CommandCard::~CommandCard() = default;

// Compares first and stores afterwards, since the flags need the previous inputs. On the first
// call everything counts as changed. The order of the steps matters: arrange() places info_ and
// messageColumn_, which buildInfo() and buildMessage() must have created by then.
void CommandCard::setInputs(const Inputs& inputs)
{
    const bool first = !built_;
    const bool infoChanged = first || inputs.command != inputs_.command || inputs.relatedCommand != inputs_.relatedCommand ||
                             inputs.target != inputs_.target || inputs.oscPrepend != inputs_.oscPrepend;
    const bool layoutChanged = first || inputs.usesCompactLayout != inputs_.usesCompactLayout;
    // A new target value alone rebuilds just the message, because the title, description and link
    // do not use it.
    const bool messageChanged = infoChanged || inputs.targetValue != inputs_.targetValue;
    const bool activeChanged = first || inputs.isActive != inputs_.isActive;
    inputs_ = inputs;
    if (first) {
        content_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
        // The 29 pixels at the bottom leave a strip for the host tag, which is in no layout and is
        // positioned by placeHostTag().
        content_->setContentsMargins(12, 11, 12, 29);
        overlay_ = new CaptionOverlay(this);
        // The controls start as children of the card and move into the message column when
        // buildMessage() first creates it.
        copy_ = new CopyButton(QStringLiteral("Copy the complete OSC message"), this);
        connect(copy_, &QAbstractButton::clicked, this, &CommandCard::copyInteractiveMessage);
        edit_ = new SymbolButton(QStringLiteral("pencil"), 13, QSize(26, 24), this);
        edit_->setFill(T::control(), 5);
        connect(edit_, &QAbstractButton::clicked, this, &CommandCard::toggleEditing);
        inactive_ = makeLabel(QStringLiteral("INACTIVE"), T::font(9, QFont::Bold, false, 0.4), T::secondaryText(), this);
        inactive_->setToolTip(QStringLiteral("This command has no active handler in this build, so the switch has no effect."));
        inactive_->setAccessibleName(QStringLiteral("Inactive — no handler in this build"));
        switch_ = new ToggleSwitch(T::blue(), this);
        // After passing the click on, the switch is set again from actions_.isEnabled, so it shows
        // the owner's answer and not merely what the click toggled.
        connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
            if (actions_.setEnabled)
                actions_.setEnabled(on);
            refreshEnabled();
        });
        hostTag_ = makeLabel({}, T::font(9, QFont::DemiBold, false, 0.35), T::secondaryText(), this);
        copy_->fadeTo(false, 0);
        edit_->fadeTo(false, 0);
    }
    if (infoChanged)
        buildInfo();
    if (messageChanged)
        buildMessage();
    // A changed message needs no arranging, as it is swapped inside messageColumn_, which keeps
    // its place. A rebuilt info_ is in no layout until arrange() adds it.
    if (layoutChanged || infoChanged)
        arrange();
    if (activeChanged) {
        // isActive decides whether the switch can be used at all; its position and the dimming of
        // the card are separate and come from refreshEnabled().
        inactive_->setVisible(!inputs_.isActive);
        switch_->setEnabled(inputs_.isActive);
        switch_->setToolTip(inputs_.isActive ? QStringLiteral("Enable or disable the app listening for / sending this OSC command")
                                             : QStringLiteral("No active handler in this build; this switch has no effect"));
    }
    built_ = true;
    updateControls();
    refreshEnabled();
    if (infoChanged || messageChanged || layoutChanged || activeChanged)
        emit contentChanged();
}

void CommandCard::buildInfo()
{
    const OSCCommand& c = inputs_.command;
    // Deleting the old widget also deletes the labels and the link inside it, so title_,
    // description_ and related_ are all assigned again below.
    if (info_) {
        content_->removeWidget(info_);
        delete info_;
    }
    info_ = new QWidget(this);
    auto* column = new QVBoxLayout(info_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    title_ = makeLabel(c.displayTitle(), T::font(13, QFont::DemiBold), T::primaryText(), info_, true);
    description_ = makeLabel(c.displayDescription(), T::font(11), T::secondaryText(), info_, true);
    column->addWidget(title_);
    column->addWidget(description_);
    related_ = nullptr;
    if (inputs_.relatedCommand) {
        related_ = new RelatedCommandLink(c, *inputs_.relatedCommand, inputs_.target, inputs_.oscPrepend, info_);
        column->addSpacing(2); // 2 points more above the link
        column->addWidget(related_, 0, Qt::AlignLeft);
        // The handler holds its own copy, so it does not depend on inputs_, which a later
        // setInputs() overwrites.
        const OSCCommand target = *inputs_.relatedCommand;
        connect(related_, &QAbstractButton::clicked, this, [this, target] {
            if (actions_.navigateToRelatedCommand)
                actions_.navigateToRelatedCommand(target);
        });
    }
    // A card not shown yet shows it with itself, laid out once at the card's width;
    // shown now, it would be laid out first at a new widget's default size.
    if (isVisible())
        info_->show();
    const auto tag = hostRequirementLabel();
    hostTag_->setText(tag.value_or(QString()));
    hostTag_->setVisible(tag.has_value());
    // The new text changes the tag's size, and its position is measured from its right and bottom
    // edges.
    placeHostTag();
}

// Builds the editable form as a child of messageColumn_, which must already exist. The editors get
// bindings that read from and write to state_, so what is typed survives when these widgets are
// replaced. The target value gets an editor only for an incomingUser command whose target carries
// a value; otherwise the target values appear as read-only arguments.
QWidget* CommandCard::makeInteractiveMessage()
{
    auto* w = new QWidget(messageColumn_);
    auto* flow = new CommandFlowLayout(9, 7, w);
    w->setAccessibleName(QStringLiteral("Editable OSC message"));
    const OSCCommand& c = inputs_.command;
    flow->addWidget(styledAddressLabel(commandAddressText(c, inputs_.target, inputs_.oscPrepend, 12), w));
    targetEditor_ = nullptr;
    // The editors listed here belonged to the message that buildMessage() has just deleted.
    editors_.clear();
    if (c.direction == CommandDirection::incomingUser && carriesValue(inputs_.target)) {
        const SimulatorTarget target = inputs_.target;
        targetEditor_ = new InteractiveTargetEditor(
            target,
            TextBinding{[this] { return effectiveTargetValue(); },
                        [this, target](const QString& text) { state_->setTargetValue(target, text); }},
            w);
        flow->addWidget(targetEditor_);
    } else {
        const QStringList values = CommandSyntaxBuilder::targetValues(c, inputs_.target, effectiveTargetValue());
        for (int k = 0; k < values.size(); ++k)
            flow->addWidget(new ReadOnlyArgument(values[k], CommandSyntaxBuilder::prefixLabel(c, inputs_.target, k), w));
    }
    for (const OSCArgumentDescriptor& d : CommandSyntaxParser::arguments(c.syntax)) {
        // The bindings capture the descriptor by value, since the loop variable is gone when they
        // run, but read inputs_.targetValue at the time of each call.
        auto* editor = new ArgumentEditor(
            d, TextBinding{[this, d] { return state_->value(d, inputs_.targetValue); },
                           [this, d](const QString& text) { state_->setValue(d, text); }},
            KindBinding{[this, d] { return state_->kind(d); },
                        [this, d](OSCArgumentKind k) { state_->setKind(d, k, inputs_.targetValue); }},
            w);
        editors_.push_back(editor);
        flow->addWidget(editor);
    }
    return w;
}

// The column and its row of controls are made once; the message in front of them is replaced on
// every call. state_->isEditing selects the form, and afterwards exactly one of interactive_ and
// readOnly_ is set.
void CommandCard::buildMessage()
{
    if (!messageColumn_) {
        messageColumn_ = new QWidget(this);
        messageRow_ = new QBoxLayout(QBoxLayout::LeftToRight, messageColumn_);
        messageRow_->setContentsMargins(0, 0, 0, 0);
        messageRow_->setSpacing(8);
        auto* controls = new QHBoxLayout();
        controls->setSpacing(6);
        for (QWidget* w : std::initializer_list<QWidget*>{copy_, edit_, inactive_, switch_}) {
            w->setParent(messageColumn_);
            controls->addWidget(w, 0, Qt::AlignVCenter);
        }
        messageRow_->addLayout(controls);
        // Keeps the buttons level with the first row when the message wraps onto several.
        messageRow_->setAlignment(controls, Qt::AlignTop);
    }
    if (message_) {
        messageRow_->removeWidget(message_);
        delete message_;
    }
    readOnly_ = nullptr;
    interactive_ = nullptr;
    if (state_->isEditing) {
        interactive_ = makeInteractiveMessage();
        message_ = interactive_;
    } else {
        // No editors exist in this form, and the old ones were deleted with the previous message.
        targetEditor_ = nullptr;
        editors_.clear();
        CardReadOnlyMessage::Content content{inputs_.command,
                                             inputs_.target,
                                             effectiveTargetValue(),
                                             CommandSyntaxParser::arguments(inputs_.command.syntax),
                                             state_->argumentValues,
                                             state_->argumentKinds,
                                             inputs_.oscPrepend};
        readOnly_ = new CardReadOnlyMessage(content, overlay_, messageColumn_);
        message_ = readOnly_;
    }
    // Index 0 puts the message before the controls, and the stretch gives it the width they leave.
    messageRow_->insertWidget(0, message_, 1, Qt::AlignTop);
    if (isVisible()) // as for the info column
        message_->show();
    // A newly created sibling is stacked on top, so the overlay has to be raised again after each
    // rebuild to stay above it.
    overlay_->raise();
}

void CommandCard::arrange()
{
    const bool compact = inputs_.usesCompactLayout;
    // Both are taken out and added again because stretch and alignment differ between the two
    // layouts. removeWidget() does not delete the widget, and on the first call there is nothing
    // to remove.
    content_->removeWidget(info_);
    content_->removeWidget(messageColumn_);
    content_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    content_->setSpacing(compact ? 10 : 20);
    if (compact) {
        // Undoes setFixedWidth(), which sets both the minimum and the maximum.
        info_->setMinimumWidth(0);
        info_->setMaximumWidth(QWIDGETSIZE_MAX);
        content_->addWidget(info_, 0);
        content_->addWidget(messageColumn_, 0);
    } else {
        // The message takes what remains: in a card 1000 pixels wide, 1000 - 24 of margins - 230 -
        // 20 of spacing = 726.
        info_->setFixedWidth(230);
        content_->addWidget(info_, 0, Qt::AlignTop);
        content_->addWidget(messageColumn_, 1, Qt::AlignTop);
    }
    overlay_->raise();
}

// For changes inside state_, which setInputs() does not compare and so would not notice.
void CommandCard::refreshMessage()
{
    buildMessage();
    updateControls();
    emit contentChanged();
}

void CommandCard::updateControls(double symbolSeconds)
{
    // A command with nothing to edit shows no pencil.
    const bool editable = hasEditableArguments();
    edit_->setVisible(editable);
    const bool editing = state_->isEditing;
    edit_->setSymbol(editing ? QStringLiteral("checkmark") : QStringLiteral("pencil"), editing ? T::blue() : T::primaryText(),
                     symbolSeconds);
    edit_->setToolTip(editing ? QStringLiteral("Finish editing command") : QStringLiteral("Edit command arguments"));
    edit_->setAccessibleName((editing ? QStringLiteral("Finish editing ") : QStringLiteral("Edit ")) +
                             inputs_.command.displayTitle());
    switch_->setAccessibleName(QStringLiteral("Enable ") + inputs_.command.displayTitle());
    copy_->setDidCopy(state_->didCopyMessage);
    const double fade = 0.12;
    copy_->fadeTo(hovering_, built_ ? fade : 0);
    // Unlike the copy button, this one stays visible without hovering while editing, so the way to
    // finish remains in sight.
    edit_->fadeTo(hovering_ || editing, built_ ? fade : 0);
}

void CommandCard::refreshEnabled()
{
    // Without an isEnabled callback the command counts as enabled.
    const bool on = actions_.isEnabled ? actions_.isEnabled() : true;
    // setChecked() does not emit clicked, so this does not run the switch's handler again.
    switch_->setChecked(on);
    if (on) {
        if (dim_) {
            setGraphicsEffect(nullptr); // deletes the effect
            dim_ = nullptr;
        }
    } else if (!dim_) {
        // Created only while the card is switched off; an enabled card has no effect and paints
        // directly.
        dim_ = new QGraphicsOpacityEffect(this);
        dim_->setOpacity(kDisabledOpacity);
        setGraphicsEffect(dim_);
    }
}

double CommandCard::cardOpacity() const { return dim_ ? dim_->opacity() : 1.0; }

QString CommandCard::completeMessage() const
{
    return state_->completeMessage(inputs_.command, inputs_.target, inputs_.targetValue, inputs_.oscPrepend);
}

bool CommandCard::hasEditableArguments() const { return oscbrowser::hasEditableArguments(inputs_.command, inputs_.target); }

std::optional<QString> CommandCard::hostRequirementLabel() const
{
    return oscbrowser::hostRequirementLabel(inputs_.command.hostRequirement);
}

void CommandCard::copyInteractiveMessage()
{
    copyToClipboard(completeMessage());
    state_->didCopyMessage = true;
    copy_->setDidCopy(true, kCopyFadeSeconds);
    // Every copy starts its own reset; the first one to run ends the copied look.
    std::weak_ptr<CommandCardState> weak = state_;
    QPointer<CommandCard> self = this;
    // The state and the card are guarded separately because either may be gone by then. If only
    // the card was destroyed, the flag is still reset, so another card on the same state does not
    // come up looking copied.
    singleShot(secondsF(kCopyFeedbackSeconds), [weak, self] {
        if (const auto s = weak.lock())
            s->didCopyMessage = false;
        if (self)
            self->copy_->setDidCopy(false, kCopyFadeSeconds);
    });
}

void CommandCard::toggleEditing()
{
    // The message being left, as it shows now, fades out over the new one.
    QPixmap old;
    QRect where;
    // The picture and its place in card coordinates are both taken now, because buildMessage()
    // deletes this widget. A hidden or empty message has nothing to fade.
    if (message_ && message_->isVisible() && message_->width() > 0 && message_->height() > 0) {
        old = message_->grab();
        where = QRect(message_->mapTo(this, QPoint(0, 0)), message_->size());
    }
    state_->isEditing = !state_->isEditing;
    buildMessage();
    updateControls(kEditSwitchSeconds);
    emit contentChanged();
    if (!old.isNull())
        fadeOutOldMessage(old, where);
}

void CommandCard::fadeOutOldMessage(const QPixmap& picture, const QRect& where)
{
    // Toggling again during a fade drops the earlier snapshot, so at most one lies over the
    // message.
    delete transition_;
    transition_ = new FadingSnapshot(picture, this);
    transition_->setObjectName(QStringLiteral("editTransition"));
    transition_->setGeometry(where);
    transition_->show();
    transition_->raise();
    QPointer<FadingSnapshot> fading = transition_;
    transition_->fade(kEditSwitchSeconds, [this, fading] {
        // By the time the fade ends another toggle may have put a newer snapshot here, which must
        // not be forgotten.
        if (fading == transition_)
            transition_ = nullptr;
        // Deferred, since this callback comes from the snapshot's own fade.
        if (fading)
            fading->deleteLater();
    });
}

void CommandCard::setHovering(bool on)
{
    if (hovering_ == on)
        return;
    hovering_ = on;
    updateControls();
    // The card's fill depends on hovering, so it has to be painted again as well as the buttons.
    update();
}

void CommandCard::enterEvent(QEnterEvent*) { setHovering(true); }
void CommandCard::leaveEvent(QEvent*) { setHovering(false); }

// The total includes the margins. Before the first setInputs() there is no layout, and the answer
// is 0.
int CommandCard::heightForWidth(int width) const { return layout() ? layout()->totalHeightForWidth(width) : 0; }

void CommandCard::placeHostTag()
{
    // A resize can arrive before the first setInputs() has created the tag.
    if (!hostTag_)
        return;
    hostTag_->adjustSize();
    // Sits 12 pixels from the right edge and 10 from the bottom: an 80 by 12 tag in a 400 by 120
    // card goes to (308, 98).
    hostTag_->move(width() - 12 - hostTag_->width(), height() - 10 - hostTag_->height());
}

void CommandCard::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeHostTag();
}

void CommandCard::paintEvent(QPaintEvent*)
{
    // A rounded card with a 1-px border on the list's background, every pixel opaque.
    constexpr int kRadius = 8;
    QPainter p(this);
    // With WA_OpaquePaintEvent set Qt does not clear the area first, so any pixel left out here
    // would keep stale content.
    paintOpaqueRoundedRect(p, rect(), kRadius, hovering_ ? T::cardHover() : T::card(), T::border(), T::background());
}

} // namespace mivo::oscbrowser
