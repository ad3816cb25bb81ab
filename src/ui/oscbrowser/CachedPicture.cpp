#include "CachedPicture.h"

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
    if (pixmap_.isNull() || key != key_ || pixmap_.deviceIndependentSize().toSize() != size ||
        pixmap_.devicePixelRatio() != dpr) {
        pixmap_ = QPixmap(size * dpr);
        pixmap_.setDevicePixelRatio(dpr);
        pixmap_.fill(Qt::transparent);
        QPainter p(&pixmap_);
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
    if (textFormat() != Qt::PlainText || frameWidth() != 0 || margin() != 0 || indent() > 0 || buddy()) {
        QLabel::paintEvent(event);
        return;
    }
    const QString shown = text();
    if (shown.isEmpty())
        return;
    // As QLabel draws plain text: aligned in the contents, tabs expanded, in the text's direction.
    int flags = int(QStyle::visualAlignment(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment())) |
                Qt::TextExpandTabs | (shown.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    QStyleOption option;
    option.initFrom(this);
    const QColor color = option.palette.color(foregroundRole());
    const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(flags).arg(color.rgba()).arg(font().key()).arg(isEnabled()).arg(shown);
    QPainter painter(this);
    picture_.paint(painter, *this, key, [&](QPainter& p) {
        style()->drawItemText(&p, contentsRect(), flags, option.palette, isEnabled(), shown, foregroundRole());
    });
}

void PictureLabel::hideEvent(QHideEvent* event)
{
    picture_.clear();
    QLabel::hideEvent(event);
}

} // namespace mivo::oscbrowser
