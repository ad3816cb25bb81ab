/*
 * Draws and sizes the in-meeting buttons and connects them to the controls model. Clicks go from a
 * button to the model, and changes in the model's values come back through `follow` to set the
 * icon, caption and colours. The exit button adds a popover of choices, built afresh each time it
 * opens. The buttons keep references to the model, so it must outlive them.
 */
#include "InMeetingButtons.h"

#include "ViewBindings.h"

#include "ui/controls/Popover.h"
#include "ui/shell/FocusRing.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

namespace {
constexpr int kIconHeight = 25;
constexpr int kSpacing = 4;
// Room round the content for the focus ring and a point of air inside it
// (its corners come in a little further than its sides).
constexpr int kPadding = kFocusRingPadding + 1;
constexpr qreal kRingRadius = 4;

QFont callout(QFont f)
{
    f.setPointSizeF(f.pointSizeF() * 0.95);
    return f;
}
} // namespace

InMeetingButton::InMeetingButton(const QString& label, bool showExpanded, QWidget* parent)
    : QAbstractButton(parent), showExpanded_(showExpanded)
{
    setObjectName(label);
    setText(label);
    setAccessibleName(label);
    setFont(callout(font()));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; Space or Return clicks it.
    setFocusPolicy(Qt::StrongFocus);
}

void InMeetingButton::keyPressEvent(QKeyEvent* e)
{
    // click() fires on the key press, without waiting for the release; other keys get the base
    // class's handling.
    if (isActivationKey(*e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void InMeetingButton::setImage(const QString& name, bool customImage)
{
    image_ = name;
    customImage_ = customImage;
    // The icon side is 25 for a custom image and 22 otherwise, so a new image can change the size
    // hint. The layout has to be told, as a repaint alone would keep the old size.
    updateGeometry();
    update();
}

void InMeetingButton::setPaletteColours(bool inMeeting)
{
    inMeeting_ = inMeeting;
    update();
}

QSize InMeetingButton::sizeHint() const
{
    // The icon over the caption, with room all round for the focus ring:
    // the ring runs outside the caption's letters, never through them.
    int w = iconSide();
    int h = kIconHeight;
    // With a caption 40 wide and 14 high under a 25 icon, the content is 40 by 25 + 4 + 14 = 43,
    // before the padding on each side.
    if (showExpanded_) {
        w = std::max(w, fontMetrics().horizontalAdvance(text()));
        h += kSpacing + fontMetrics().height();
    }
    return {w + 2 * kPadding, h + 2 * kPadding};
}

// Uses the same padding, icon height and spacing as sizeHint(). Change them together, or the
// caption gets cut off or runs into the ring.
QRect InMeetingButton::captionRect() const
{
    return {kPadding, kPadding + kIconHeight + kSpacing, width() - 2 * kPadding, fontMetrics().height()};
}

void InMeetingButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a meeting: the primary colour with a red second layer; outside: grey.
    const QColor primary = inMeeting_ ? Theme::primaryLabel() : Theme::systemGray();
    const QColor secondary = inMeeting_ ? QColor(255, 69, 58) : primary;
    QColor ink = primary;
    // Only the first layer darkens while the button is pressed; `secondary` was fixed above.
    if (isDown())
        ink = ink.darker(140);
    if (!image_.isEmpty()) {
        const int side = iconSide();
        const QPixmap icon = symbolPixmap(image_, side, ink, secondary, devicePixelRatioF());
        // Centres the icon in the 25-high band, so a 22 icon starts 1.5 below the padding and
        // captions stay level whichever icon size is used.
        p.drawPixmap(QPointF((width() - side) / 2.0, kPadding + (kIconHeight - side) / 2.0), icon);
    }
    if (showExpanded_) {
        p.setPen(Theme::secondaryLabel());
        p.drawText(captionRect(), Qt::AlignHCenter | Qt::AlignTop, text());
    }
    paintFocusMark(p, *this, rect(), kRingRadius);
}

InMeetingButton* makeInMeetingAudioButton(InMeetingControlsModel& model, bool showExpanded, QWidget* parent)
{
    auto* button = new InMeetingButton(QStringLiteral("Audio"), showExpanded, parent);
    // The button is the connection's context, so the connection ends with the button; the model is
    // captured by reference.
    QObject::connect(button, &QAbstractButton::clicked, button, [&model] { model.muteUnmute(); });
    follow<QString>(button, model.microphoneImage, [button](const QString& name) { button->setImage(name, true); });
    follow<bool>(button, model.inMeeting, [button](bool in) { button->setPaletteColours(in); });
    return button;
}

InMeetingButton* makeInMeetingVideoButton(InMeetingControlsModel& model, bool showExpanded, QWidget* parent)
{
    auto* button = new InMeetingButton(QStringLiteral("Video"), showExpanded, parent);
    QObject::connect(button, &QAbstractButton::clicked, button, [&model] { model.showHideVideo(); });
    follow<QString>(button, model.cameraImage, [button](const QString& name) { button->setImage(name, true); });
    follow<bool>(button, model.inMeeting, [button](bool in) { button->setPaletteColours(in); });
    return button;
}

InMeetingExitMeetingButton::InMeetingExitMeetingButton(InMeetingControlsModel& model, QWidget* parent)
    : InMeetingButton(QStringLiteral("Leave"), true, parent), model_(model)
{
    // Replaces the object name the base constructor took from the label, so the name stays fixed
    // when the caption changes with the role.
    setObjectName(QStringLiteral("InMeetingExitMeetingButton"));
    follow<ExitButtonRole>(this, model.exitRole, [this](const ExitButtonRole& role) {
        setText(role.caption);
        setAccessibleName(role.caption);
        setImage(role.symbol, false);
    });
    // Here the colours follow whether the user can leave, not `inMeeting` as for the audio and
    // video buttons.
    follow<bool>(this, model.canLeave, [this](bool can) { setPaletteColours(can); });
    // The signal is named through QAbstractButton because this class's own clicked() hides it.
    connect(this, &QAbstractButton::clicked, this, &InMeetingExitMeetingButton::clicked);
}

void InMeetingExitMeetingButton::hideEvent(QHideEvent* e)
{
    InMeetingButton::hideEvent(e);
    if (popover_)
        popover_->dismiss();
}

bool InMeetingExitMeetingButton::offersChoices() const { return model_.exitRole.get().showsChoices; }

// Reads the role at the time of the click. A role without choices leaves at once; otherwise the
// click opens the popover, or closes it if it is already showing.
void InMeetingExitMeetingButton::clicked()
{
    if (!model_.exitRole.get().showsChoices) {
        model_.choose(ExitChoice::leaveMeeting);
        return;
    }
    if (popover_ && popover_->isPresented()) {
        popover_->dismiss();
        return;
    }
    // A popover that is no longer presented may still exist; it is released before `popover_` is
    // pointed at the new one.
    if (popover_)
        popover_->deleteLater();
    // The choices are read as the popover is built.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("exitChoices"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    for (ExitChoice choice : model_.currentExitChoices()) {
        auto* b = new QPushButton(exitChoiceTitle(choice), content);
        b->setObjectName(exitChoiceTitle(choice));
        // The choice is captured by value, since the loop variable is gone by the time the button
        // is pressed.
        connect(b, &QPushButton::clicked, this, [this, choice] { model_.choose(choice); });
        column->addWidget(b);
    }
    popover_ = new Popover(this, PopoverBehavior::transient, PopoverArrowEdge::top, content, 0);
    // Once the closed popover is deleted, the QPointer turns null and choices() returns null
    // again.
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popover_->present();
}

} // namespace mivo::ui
