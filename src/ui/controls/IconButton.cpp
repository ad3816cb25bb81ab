/*
 * Paints an icon button whose colours are worked out afresh at each paint. paintEvent takes them
 * from colors(), which passes the style and the enabled and down states to iconButtonColors, then
 * draws face, bevel and glyph on top of one another. A new symbol or style is stored and shows at
 * the next paint.
 */
#include "ui/controls/IconButton.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace mivo::ui {

namespace {
QColor named(const char* name) { return Theme::color(QString::fromLatin1(name)); }
QColor grey(double opacity)
{
    QColor c = Theme::systemGray();
    c.setAlphaF(opacity);
    return c;
}
} // namespace

QSize IconButtonStyle::faceSize() const
{
    // Rounded to whole points: a height of 24.6 gives a face 25 high.
    const int h = int(std::lround(height));
    return {variableWidth ? int(kVariableWidth) : h, h};
}

int IconButtonStyle::symbolSize() const
{
    switch (imageScale) {
    case SymbolScale::small: return 12;
    case SymbolScale::medium: return 15;
    case SymbolScale::large: return 18;
    }
    // Reached only by a value outside the enumeration, which gets the medium size.
    return 15;
}

IconButtonColors iconButtonColors(const IconButtonStyle& style, bool enabled, bool pressed, bool dark)
{
    IconButtonColors c;
    // The order of the tests is the priority: disabled wins over active, and active over pressed.
    // An active button held down therefore keeps its accent face, and its bottom bevel alone shows
    // the press.
    if (!enabled)
        c.face = named(colors::buttonBgDisabled);
    else if (style.isActive)
        c.face = Theme::accent();
    else if (!pressed)
        c.face = named(colors::buttonBg);
    else
        c.face = grey(dark ? 0.6 : 0.1);

    c.topBevel = enabled ? named(colors::buttonTopBevel) : named(colors::buttonTopBevelDisabled);

    if (!enabled)
        c.bottomBevel = named(colors::buttonBottomBevelDisabled);
    else if (!pressed)
        c.bottomBevel = named(colors::buttonBottomBevel);
    else
        c.bottomBevel = dark ? QColor(Qt::transparent) : grey(0.4);

    if (!enabled)
        c.symbol = grey(0.2);
    else if (style.isActive)
        c.symbol = Qt::white;
    else
        c.symbol = Theme::primaryLabel();
    c.symbolSecondary = enabled && style.usePalette ? QColor(255, 59, 48) : c.symbol;
    return c;
}

IconButton::IconButton(QString symbol, IconButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), style_(style)
{
    // A click leaves the keyboard focus where it was, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The pressed look follows the button's pressed state.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void IconButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void IconButton::setButtonStyle(const IconButtonStyle& style)
{
    style_ = style;
    // The style decides the size that sizeHint reports, so the layout has to ask for it again.
    updateGeometry();
    update();
}

IconButtonColors IconButton::colors() const { return iconButtonColors(style_, isEnabled(), isDown()); }

QSize IconButton::sizeHint() const { return style_.faceSize(); }

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const IconButtonColors c = colors();
    // Centres the face when the widget is larger: a face 25 wide in a widget 31 wide starts at x =
    // 3.
    const QRectF face = QRectF(QPointF(0, 0), QSizeF(style_.faceSize())).translated(
        (width() - style_.faceSize().width()) / 2.0, (height() - style_.faceSize().height()) / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(face, style_.cornerRadius, style_.cornerRadius);
    p.fillPath(shape, c.face);
    // The bevel: a 1-point border inside the edge, top colour to bottom colour.
    QLinearGradient bevel(face.topLeft(), face.bottomLeft());
    bevel.setColorAt(0, c.topBevel);
    bevel.setColorAt(1, c.bottomBevel);
    // A pen 1 wide lies half on each side of its path, so the path moves in by 0.5 to keep the
    // stroke inside the face. The radius shrinks by the same amount, 6 to 5.5, to follow the
    // face's corners.
    const QRectF inner = face.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QBrush(bevel), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, style_.cornerRadius - 0.5, style_.cornerRadius - 0.5);
    const int s = style_.symbolSize();
    const QPixmap glyph = symbolPixmap(symbol_, s, c.symbol, devicePixelRatioF());
    p.drawPixmap(QPointF(face.center().x() - s / 2.0, face.center().y() - s / 2.0), glyph);
}

} // namespace mivo::ui
