/*
 * Shows the read-only form of an OSC message, a link to a related command and a copy button with a
 * success mark. CardReadOnlyMessage puts a clickable address, the target values and the arguments
 * into one flow layout, in that order; commandAddressText() colours the address for it and for the
 * link. Hovering brightens a value or link and puts a fill behind an address or link; values and
 * addresses also ask the CaptionOverlay, if there is one, for a caption. The texts are set in the
 * constructors, and nothing here updates them afterwards.
 */
#include "ReadOnlyMessage.h"

#include "BrowserTheme.h"
#include "CommandFlowLayout.h"

#include "ui/shell/FocusRing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace mivo::oscbrowser {

namespace T = BrowserTheme;

// Green marks the part that stands for the target, blue the path around it, and the bold last run
// is the command's own message. An outgoing user command gets just "me" or "user", whichever user
// the target is, while an incoming one writes path(target). The prepend setting reaches only the
// outgoing and response forms, as the incoming ones start with a literal "/mivo/".
std::vector<StyledRun> commandAddressText(const OSCCommand& command, SimulatorTarget target, const QString& oscPrepend,
                                          double fontSize)
{
    const QFont base = T::font(fontSize, QFont::DemiBold, true);
    const QFont bold = T::font(fontSize, QFont::Bold, true);
    const QString header = CommandSyntaxBuilder::outgoingHeader(oscPrepend) + QLatin1Char('/');
    const StyledRun word{command.message, T::primaryText(), bold};
    switch (command.direction) {
    case CommandDirection::outgoing:
    case CommandDirection::response:
        return {{header, T::blue(), base}, word};
    case CommandDirection::outgoingUser:
        return {{header, T::blue(), base},
                {target == SimulatorTarget::me ? QStringLiteral("me") : QStringLiteral("user"), T::green(), base},
                {QStringLiteral("/"), T::blue(), base},
                word};
    case CommandDirection::incoming:
        return {{QStringLiteral("/mivo/"), T::blue(), base}, word};
    case CommandDirection::incomingUser:
        return {{QStringLiteral("/mivo/"), T::blue(), base},
                {path(target), T::green(), base},
                {QStringLiteral("/"), T::blue(), base},
                word};
    }
    return {};
}

// Qt owns the clipboard object, so it is not deleted here. Whatever it held before, such as an
// image or rich text, is replaced by plain text.
void copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// ---------------------------------------------------------------- value component

ReadOnlyCommandComponent::ReadOnlyCommandComponent(const QString& value, const QString& label, const QColor& color,
                                                   CaptionOverlay* overlay, QWidget* parent)
    : QWidget(parent), value_(value), label_(label), overlay_(overlay)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    text_ = new WrappingText(this);
    text_->setRuns({{value, color, T::font(12, QFont::Medium, true)}});
    // The resting opacity; setHovering(false) goes back to the same 0.86, so the two must change
    // together.
    text_->setTextOpacity(0.86);
    text_->setMinimumHeight(26);
    box->addWidget(text_);
    setAccessibleName(value + QStringLiteral(", ") + label);
}

void ReadOnlyCommandComponent::setHovering(bool on)
{
    hovering_ = on;
    text_->setTextOpacity(on ? 1 : 0.86);
    if (overlay_) {
        if (on)
            overlay_->show(this, label_);
        else
            overlay_->hide(this);
    }
}

void ReadOnlyCommandComponent::enterEvent(QEnterEvent*) { setHovering(true); }
void ReadOnlyCommandComponent::leaveEvent(QEvent*) { setHovering(false); }

// ---------------------------------------------------------------- address component

ReadOnlyAddressComponent::ReadOnlyAddressComponent(std::vector<StyledRun> address, std::function<void()> action,
                                                   CaptionOverlay* overlay, QWidget* parent)
    : QAbstractButton(parent), overlay_(overlay)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 3, 4, 3);
    text_ = new WrappingText(this);
    text_->setRuns(std::move(address));
    text_->setMinimumHeight(20);
    box->addWidget(text_);
    // paintEvent() does not draw the button's own text, as the child widget draws the coloured
    // runs. Setting it makes text() return the plain address.
    setText(text_->text());
    setAccessibleName(QStringLiteral("Copy command only"));
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [action] {
        if (action)
            action();
    });
}

void ReadOnlyAddressComponent::setHovering(bool on)
{
    hovering_ = on;
    if (overlay_) {
        if (on)
            overlay_->show(this, QStringLiteral("Copy command only"), QStringLiteral("doc.on.doc"));
        else
            overlay_->hide(this);
    }
    update();
}

void ReadOnlyAddressComponent::enterEvent(QEnterEvent*) { setHovering(true); }
void ReadOnlyAddressComponent::leaveEvent(QEvent*) { setHovering(false); }

// Children paint after their parent, so the fill ends up behind the address text. It stops 3 short
// of the top and bottom edges, while the focus mark is given the whole rectangle.
void ReadOnlyAddressComponent::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovering_) {
        p.setPen(Qt::NoPen);
        p.setBrush(T::withOpacity(T::editable(), 0.72));
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 3, 0, -3), 4, 4);
    }
    ui::paintFocusMark(p, *this, rect(), 4);
}

// ---------------------------------------------------------------- fixed value

ReadOnlyArgument::ReadOnlyArgument(const QString& value, const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(3);
    auto* text = new WrappingText(this);
    text->setRuns({{value, T::primaryText(), T::font(12, QFont::Medium, true)}});
    text->setMinimumSize(74, 26);
    box->addWidget(text);
    auto* caption = makeLabel(label, T::font(9), T::secondaryText(), this, true);
    box->addWidget(caption);
    setAccessibleName(value + QStringLiteral(", ") + label);
}

// ---------------------------------------------------------------- the message

CardReadOnlyMessage::CardReadOnlyMessage(const Content& c, CaptionOverlay* overlay, QWidget* parent) : QWidget(parent)
{
    auto* flow = new CommandFlowLayout(9, 4, this);
    setAccessibleName(QStringLiteral("OSC message"));
    // Taken by value into the copy action, so a click copies the address as it was when the
    // message was built. The copied text comes from CommandSyntaxBuilder and the visible one from
    // commandAddressText(), so a change to the form of an address has to be made in both.
    const QString address = CommandSyntaxBuilder::address(c.command, c.target, c.oscPrepend);
    address_ = new ReadOnlyAddressComponent(commandAddressText(c.command, c.target, c.oscPrepend, 12),
                                            [address] { copyToClipboard(address); }, overlay, this);
    flow->addWidget(address_);
    const QStringList targetValues = CommandSyntaxBuilder::targetValues(c.command, c.target, c.effectiveTargetValue);
    const QColor targetColor = c.command.direction == CommandDirection::incomingUser ? T::amber() : T::primaryText();
    // The index k also picks the label, so targetValues() and prefixLabel() must agree on the
    // order of the values.
    for (int k = 0; k < targetValues.size(); ++k) {
        auto* v = new ReadOnlyCommandComponent(targetValues[k], CommandSyntaxBuilder::prefixLabel(c.command, c.target, k),
                                               targetColor, overlay, this);
        components_.push_back(v);
        flow->addWidget(v);
    }
    for (const OSCArgumentDescriptor& d : c.descriptors) {
        const QString value = CommandSyntaxBuilder::valueOf(d, c.argumentValues, c.effectiveTargetValue);
        // An optional argument that is empty or only spaces is left out; a required one keeps its
        // place even when empty. Positions in components_ therefore need not match the
        // descriptors: two target values and three arguments, one of them skipped, give 2 + 2 = 4
        // entries.
        if (d.isOptional && value.trimmed().isEmpty())
            continue;
        const OSCArgumentKind kind = CommandSyntaxBuilder::kindOf(d, c.argumentKinds);
        QString caption = d.labelFor(kind);
        if (d.isOptional)
            caption += QStringLiteral(" (optional)");
        auto* v = new ReadOnlyCommandComponent(CommandSyntaxBuilder::writtenValue(value, kind), caption, T::primaryText(),
                                               overlay, this);
        components_.push_back(v);
        flow->addWidget(v);
    }
}

// ---------------------------------------------------------------- related link

QString RelatedCommandLink::prefix(const OSCCommand& command)
{
    switch (command.direction) {
    case CommandDirection::incomingUser:
    case CommandDirection::incoming:
        return QStringLiteral("OUTPUT RESPONSE");
    default:
        return QStringLiteral("RESPONSE TO");
    }
}

// Connects nothing to clicked(), so whoever creates the link has to handle that signal for a jump
// to happen.
RelatedCommandLink::RelatedCommandLink(const OSCCommand& command, const OSCCommand& related, SimulatorTarget target,
                                       const QString& oscPrepend, QWidget* parent)
    : QAbstractButton(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(5, 3, 5, 3);
    box->setSpacing(2);
    heading_ = makeLabel(prefix(command) + QLatin1Char(':'), T::font(9, QFont::Bold, false, 0.45), T::secondaryText(), this);
    box->addWidget(heading_);
    address_ = new WrappingText(this);
    address_->setSingleLine(true);
    address_->setRuns(commandAddressText(related, target, oscPrepend, 11));
    address_->setTextOpacity(0.72);
    box->addWidget(address_);
    box->setSizeConstraint(QLayout::SetMinimumSize);
    setToolTip(QStringLiteral("Jump to ") + related.displayTitle());
    setAccessibleName(prefix(command) + QLatin1Char(' ') + related.displayTitle());
    setFocusPolicy(Qt::TabFocus);
    // Fixed both ways: the link takes the size its layout asks for and does not stretch with the
    // space around it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString RelatedCommandLink::heading() const { return heading_->text(); }

void RelatedCommandLink::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    address_->setTextOpacity(1);
    update();
}

void RelatedCommandLink::leaveEvent(QEvent*)
{
    hovering_ = false;
    address_->setTextOpacity(0.72);
    update();
}

void RelatedCommandLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovering_) {
        p.setPen(Qt::NoPen);
        p.setBrush(T::control());
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    ui::paintFocusMark(p, *this, rect(), 4);
}

// ---------------------------------------------------------------- copy button

CopyButton::CopyButton(const QString& helpText, QWidget* parent)
    : SymbolButton(QStringLiteral("doc.on.doc"), 13, QSize(23, 24), parent)
{
    setFill(T::control(), 5);
    setToolTip(helpText);
}

// There is no timer here: the checkmark stays until the caller passes false. The seconds go
// straight on to setSymbol().
void CopyButton::setDidCopy(bool didCopy, double seconds)
{
    didCopy_ = didCopy;
    setSymbol(didCopy ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), didCopy ? T::green() : T::primaryText(),
              seconds);
}

} // namespace mivo::oscbrowser
