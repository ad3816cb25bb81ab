/*
 * Draws the add-output control in two forms and turns a click into a request for one more output.
 * The model's stream list drives the enabled state through a subscription held by the button, and
 * a click goes back to the model as a new total, so the button keeps no count of its own. The form
 * is fixed at construction and decides size policy, size hint and painting.
 */
#include "ui/outputs/AddVideoOutputButton.h"

#include "ui/shell/FocusRing.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/ViewGuard.h"

#include "core/GlobalProperties.h"
#include "streams/StreamManagerModel.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace mivo::ui {

AddVideoOutputButton::AddVideoOutputButton(StreamManagerModel& model, AddVideoOutputButtonType type, QWidget* parent)
    : QAbstractButton(parent), model_(model), type_(type)
{
    setObjectName(type == AddVideoOutputButtonType::grid ? QStringLiteral("AddVideoOutputTile")
                                                         : QStringLiteral("AddVideoOutputButton"));
    // The normal form measures and paints this text and icon; the grid tile draws its own plus and
    // shows neither.
    setText(QStringLiteral("Add Output"));
    setToolTip(QStringLiteral("Add Output"));
    setIcon(symbolIcon(QStringLiteral("plus"), Qt::white, 14));
    setCursor(Qt::PointingHandCursor);
    if (type == AddVideoOutputButtonType::normal)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QAbstractButton::clicked, this, [this] { addOutput(); });
    streams_ = model.streams.observe(whileAlive(this, [this](const auto&, const auto&) { refresh(); }));
    // Sets the enabled state for the outputs that exist already, without waiting for the list to
    // change.
    refresh();
}

void AddVideoOutputButton::refresh()
{
    setEnabled(int(model_.streams.get().size()) < GlobalProperties::videoOutputsMax);
}

void AddVideoOutputButton::addOutput()
{
    const int count = int(model_.streams.get().size());
    // The limit is tested again because addOutput() is public and can be called without a click,
    // past the disabled state. The callback may be unset, and then nothing happens. It takes the
    // wanted total, not a step: with 3 outputs it is passed 4.
    if (count < GlobalProperties::videoOutputsMax && model_.updateStreamCountTo)
        model_.updateStreamCountTo(count + 1);
}

QSize AddVideoOutputButton::sizeHint() const
{
    // The 30-point plus with 30 points of room on each side makes 90 by 90.
    if (type_ == AddVideoOutputButtonType::grid)
        return {30 + 2 * 30, 30 + 2 * 30};
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.text = text();
    opt.icon = icon();
    opt.iconSize = QSize(14, 14);
    // Text width plus the 14-point icon and 8 points between them; the style then adds its own
    // frame and margins.
    const QSize content(fontMetrics().horizontalAdvance(text()) + 14 + 8, std::max(14, fontMetrics().height()));
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, this);
}

void AddVideoOutputButton::enterEvent(QEnterEvent* e)
{
    onHover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void AddVideoOutputButton::leaveEvent(QEvent* e)
{
    onHover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void AddVideoOutputButton::paintEvent(QPaintEvent*)
{
    if (type_ == AddVideoOutputButtonType::normal) {
        QStylePainter p(this);
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.text = text();
        opt.icon = icon();
        opt.iconSize = QSize(14, 14);
        // initFrom() fills in the general widget state but not the pressed one, so it is added
        // here.
        if (isDown())
            opt.state |= QStyle::State_Sunken;
        p.drawControl(QStyle::CE_PushButton, opt);
        return;
    }
    // The foreground hierarchy of the dark look: tertiary and quaternary
    // for the symbol, quaternary and quinary for the fill.
    const QColor tertiary(235, 235, 245, 76), quaternary(235, 235, 245, 46), quinary(235, 235, 245, 20);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 20, 20);
    p.fillPath(fill, onHover_ ? quaternary : quinary);
    // Half the glyph's 30 points is taken off the centre on both axes, which keeps the plus
    // centred at any tile size.
    const QRect glyph(width() / 2 - 15, height() / 2 - 15, 30, 30);
    p.drawPixmap(glyph, symbolPixmap(QStringLiteral("plus"), 30, onHover_ ? tertiary : quaternary, devicePixelRatioF()));
    // The focus mark is drawn at full strength, not with the dimming of a disabled tile.
    p.setOpacity(1);
    paintFocusMark(p, *this, rect(), 20);
}

} // namespace mivo::ui
