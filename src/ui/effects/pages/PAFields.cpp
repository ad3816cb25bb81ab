/*
 * Implements a painted section title that acts as a button, and a line field tied to a text
 * through getter and setter callbacks. The title only reports clicks; its chevron and dot follow
 * what the owner passes in, and a repaint is requested only on a real change. The field loads its
 * first text before its signals are connected; after that, typing flows out through the setter and
 * outside changes come in through refresh().
 */
#include "ui/effects/pages/PAFields.h"

#include "ui/effects/pages/PAControls.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QPainter>

namespace mivo::ui {

PASectionHeader::PASectionHeader(QString title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    // Built first, because the next line moves the title away.
    setObjectName(QStringLiteral("paSection:") + title);
    setText(std::move(title));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void PASectionHeader::setExpanded(bool expanded)
{
    if (expanded_ != expanded) {
        expanded_ = expanded;
        update();
    }
}

void PASectionHeader::setHasModifications(bool modified)
{
    if (modified_ != modified) {
        modified_ = modified;
        update();
    }
}

void PASectionHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = paSecondaryText();
    const int cy = height() / 2;
    // The chevron in a fixed 12-point slot, then the title 4 points on.
    p.drawPixmap(0, cy - 5, symbolPixmap(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                               10, c));
    const QFont f = paLabelFont(12);
    p.setFont(f);
    p.setPen(c);
    const int titleX = 16;
    const QFontMetrics fm(f);
    // The y given to drawText is the baseline. With ascent 12 and descent 4 it lies at cy + 4, so
    // the glyphs span cy - 8 to cy + 8, centred on the row.
    p.drawText(QPointF(titleX, cy + (fm.ascent() - fm.descent()) / 2.0), text());
    if (modified_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(QPointF(titleX + fm.horizontalAdvance(text()) + 4 + 2.5, cy), 2.5, 2.5);
    }
}

PAStableTextField::PAStableTextField(QString placeholder, std::function<QString()> get,
                                     std::function<void(const QString&)> set, std::function<void()> onEdit,
                                     QWidget* parent)
    : QLineEdit(parent), get_(std::move(get)), set_(std::move(set)), onEdit_(std::move(onEdit))
{
    setObjectName(QStringLiteral("paTextField"));
    setPlaceholderText(placeholder);
    setText(get_());
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setCursorPosition(0); // a long text shows its start while not edited
    // textEdited fires for user edits but not for setText(), so refresh() never writes the model
    // back to itself.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        set_(text);
        if (onEdit_)
            onEdit_();
    });
    connect(this, &QLineEdit::editingFinished, this, [this] { set_(this->text()); });
}

void PAStableTextField::refresh()
{
    const QString model = get_();
    // An unconditional setText() would move the caret to the end and drop the selection.
    if (text() != model)
        setText(model);
}

void PAStableTextField::setPlaceholder(const QString& placeholder)
{
    if (placeholderText() != placeholder)
        setPlaceholderText(placeholder);
}

} // namespace mivo::ui
