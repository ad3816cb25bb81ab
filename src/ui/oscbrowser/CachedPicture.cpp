/*
 * Paints a label's text from a stored pixmap and runs the real text drawing only when something it
 * depends on has changed. PictureLabel condenses those inputs into a string key: changeEvent
 * advances a counter, and paintEvent joins it with the layout flags and the text. CachedPicture
 * compares the key, the widget's size and its pixel ratio with those of its pixmap. Hiding the
 * label drops the pixmap, so the first paint after it is shown again draws afresh.
 */
#include "CachedPicture.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace mivo::oscbrowser {

void CachedPicture::paint(QPainter& painter, const QWidget& widget, const QString& key,
                          const std::function<void(QPainter&)>& draw)
{
    const qreal dpr = widget.devicePixelRatioF();
    const QSize size = widget.size();
    if (size.isEmpty())
        return;
    // The size is compared after rounding because fractional ratios do not divide evenly: a width
    // of 101 at ratio 1.25 is stored as 126 pixels, which reads back as 100.8.
    if (pixmap_.isNull() || key != key_ || pixmap_.deviceIndependentSize().toSize() != size ||
        pixmap_.devicePixelRatio() != dpr) {
        // Allocated in device pixels; the ratio set next lets `draw` work in the widget's own
        // coordinates.
        pixmap_ = QPixmap(size * dpr);
        pixmap_.setDevicePixelRatio(dpr);
        pixmap_.fill(Qt::transparent);
        QPainter p(&pixmap_);
        // A painter opened on a pixmap does not pick up the widget's font by itself.
        p.setFont(widget.font());
        draw(p);
        p.end();
        key_ = key;
        ++drawings_;
    }
    painter.drawPixmap(QPoint(0, 0), pixmap_);
}

void CachedPicture::clear()
{
    pixmap_ = QPixmap();
    key_.clear();
}

void PictureLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = text();
    const bool selectable =
        textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable);
    if (shown.isEmpty() || textFormat() != Qt::PlainText || selectable || frameWidth() != 0 || margin() != 0 ||
        indent() > 0 || buddy()) {
        QLabel::paintEvent(event); // a picture or movie, rich or selectable text, a frame: as any label
        return;
    }
    // As QLabel draws plain text: aligned in the contents, tabs expanded, in the text's direction.
    int flags = int(QStyle::visualAlignment(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment())) |
                Qt::TextExpandTabs | (shown.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    // Font, palette, enabled state and style changes count in `looks_`; alignment and wrapping are in the flags.
    const QString key = QString::number(looks_) + QLatin1Char('|') + QString::number(flags) + QLatin1Char('|') + shown;
    QPainter painter(this);
    picture_.paint(painter, *this, key, [&](QPainter& p) {
        QStyleOption option;
        // Picks the palette's colour group from the enabled and active state, which is why
        // changeEvent counts changes of both.
        option.initFrom(this);
        style()->drawItemText(&p, contentsRect(), flags, option.palette, isEnabled(), shown, foregroundRole());
    });
}

void PictureLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::ActivationChange:
        // The counter only goes up, so a key made before the change cannot match again.
        ++looks_;
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void PictureLabel::hideEvent(QHideEvent* event)
{
    picture_.clear();
    QLabel::hideEvent(event);
}

} // namespace mivo::oscbrowser
