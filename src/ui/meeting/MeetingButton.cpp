/*
 * Draws and animates a square action button and pairs it with a caption. meetingButtonLook turns
 * the button's state into colours and a target offset; painting takes the colours from it
 * directly, while the offset goes through an animation that moves lift_ and repaints. Hover, press
 * and release each restart that animation. The outer widget forwards clicks to the caller's action
 * and recolours the caption when the enabled state changes.
 */
#include "MeetingButton.h"

#include "ui/shell/FocusRing.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace mivo::ui {

QColor meetingOrange() { return QColor(255, 159, 10); }
QColor meetingBlue() { return QColor(10, 132, 255); }

MeetingButtonLook meetingButtonLook(const QColor& color, bool enabled, bool pressed, bool hovered, bool dark)
{
    MeetingButtonLook look;
    const QColor white(255, 255, 255);
    if (enabled) {
        look.fill = color;
        look.icon = white;
    } else {
        look.fill = mix(color, dark ? QColor(0, 0, 0) : white, 0.4);
        look.icon = QColor(255, 255, 255, dark ? 51 : 153);
    }
    // The tint is there in every state, with alpha 0 unless pressed, so painting can lay it over
    // the face unconditionally.
    QColor tint = mix(color, QColor(0, 0, 0), 0.5);
    tint.setAlphaF(pressed ? 0.2 : 0.0);
    look.pressTint = tint;
    // A press cancels the lift even under the pointer: hovered gives -10, hovered and pressed
    // gives 0.
    const bool lifted = hovered && !pressed;
    look.offset = lifted ? -MeetingButtonFace::kLift : 0;
    look.shadow = lifted && !dark;
    return look;
}

MeetingButtonFace::MeetingButtonFace(const QString& symbol, const QString& customSymbol, const QColor& color,
                                     QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), customSymbol_(customSymbol), color_(color)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; Space or Return clicks it.
    setFocusPolicy(Qt::StrongFocus);
    // The fixed size includes the lift's 10 points, so the animation never disturbs the
    // surrounding layout.
    setFixedSize(sizeHint());
    liftAnimation_ = new QVariantAnimation(this);
    liftAnimation_->setDuration(200);
    liftAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(liftAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        lift_ = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &MeetingButtonFace::animateLift);
    connect(this, &QAbstractButton::released, this, &MeetingButtonFace::animateLift);
}

// The icon sides 25 and 30 appear again in paintEvent; change them together, or the padding of 28
// or 26 around the icon no longer holds.
int MeetingButtonFace::faceSide() const
{
    if (!customSymbol_.isEmpty())
        return 25 + 2 * 28;
    if (!symbol_.isEmpty())
        return 30 + 2 * 26;
    return 25 + 2 * 28;
}

void MeetingButtonFace::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    // Set before animateLift, which computes its target from this flag.
    hovered_ = true;
    animateLift();
}

void MeetingButtonFace::leaveEvent(QEvent* e)
{
    QAbstractButton::leaveEvent(e);
    hovered_ = false;
    animateLift();
}

// click() runs press and release at once, so the action fires on key down and the face ends at its
// unpressed target.
void MeetingButtonFace::keyPressEvent(QKeyEvent* e)
{
    if (isActivationKey(*e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// Starts from the current lift_, so an interrupted move turns round without a jump: a pointer
// leaving at -6 animates from -6 back to 0.
void MeetingButtonFace::animateLift()
{
    const int target = meetingButtonLook(color_, isEnabled(), isDown(), hovered_).offset;
    liftAnimation_->stop();
    liftAnimation_->setStartValue(lift_);
    liftAnimation_->setEndValue(double(target));
    liftAnimation_->start();
}

// lift_ runs from 0 down to -10. An 82 point face thus covers y 10 to 92 at rest and 0 to 82 when
// lifted, within the widget's height of 92. A disabled face is drawn at rest whatever lift_ holds.
void MeetingButtonFace::paintEvent(QPaintEvent*)
{
    const MeetingButtonLook look = meetingButtonLook(color_, isEnabled(), isDown(), hovered_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = faceSide();
    // The face rests at the bottom; the room above is for the lift.
    const QRectF face(0, kLift + (isEnabled() ? lift_ : 0), side, side);
    QPainterPath shape;
    shape.addRoundedRect(face, kCornerRadius, kCornerRadius);
    p.fillPath(shape, look.fill);
    const bool custom = !customSymbol_.isEmpty();
    const int iconSide = custom ? 25 : 30;
    const QPixmap icon = symbolPixmap(iconName(), iconSide, look.icon, devicePixelRatioF());
    p.drawPixmap(QPointF(face.left() + (side - iconSide) / 2.0, face.top() + (side - iconSide) / 2.0), icon);
    // Painted after the icon, so a press darkens icon and face alike.
    p.fillPath(shape, look.pressTint);
    // White inside the face: it shows on the orange and on the blue.
    if (hasFocus())
        paintFocusRing(p, face.adjusted(3, 3, -3, -3), kCornerRadius - 3, QColor(255, 255, 255));
}

MeetingButton::MeetingButton(const QString& title, const QString& symbol, const QString& customSymbol,
                             const QColor& color, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MeetingButton"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    face_ = new MeetingButtonFace(symbol, customSymbol, color, this);
    face_->setObjectName(title);
    face_->setAccessibleName(title);
    caption_ = new QLabel(title, this);
    caption_->setAlignment(Qt::AlignHCenter);
    column->addWidget(face_, 0, Qt::AlignHCenter);
    column->addWidget(caption_, 0, Qt::AlignHCenter);
    // Calling an empty std::function would throw, so a button without an action ignores the click.
    connect(face_, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    refreshCaption();
}

// The tooltip reuses the accessible name, which the constructor set to the title.
void MeetingButton::setKeyEquivalent(const QKeySequence& keys)
{
    face_->setShortcut(keys);
    // Named where a user looks for it.
    face_->setToolTip(QStringLiteral("%1 (%2)").arg(face_->accessibleName(), keys.toString(QKeySequence::NativeText)));
}

void MeetingButton::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Qt also sends this when a parent is enabled or disabled, so the caption follows either way.
    if (e->type() == QEvent::EnabledChange)
        refreshCaption();
}

void MeetingButton::refreshCaption()
{
    // Primary while enabled, tertiary while not.
    const QColor c = isEnabled() ? Theme::primaryLabel() : QColor(255, 255, 255, 64);
    // HexArgb keeps the alpha: the disabled colour becomes #40ffffff, where plain RGB would give
    // opaque white.
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb)));
}

} // namespace mivo::ui
