#include "TruncatingLabel.h"

namespace mivo::ui {

TruncatingLabel::TruncatingLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

void TruncatingLabel::setFullText(const QString& text)
{
    full_ = text;
    refresh();
    updateGeometry();
}

QSize TruncatingLabel::sizeHint() const
{
    // As wide as the whole text, whatever is shown now.
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2 * margin() + 1,
            QLabel::sizeHint().height()};
}

QSize TruncatingLabel::minimumSizeHint() const
{
    // Any width will do: the text shortens to fit.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2, QLabel::minimumSizeHint().height()};
}

void TruncatingLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    refresh();
}

void TruncatingLabel::refresh()
{
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
    if (shown != text())
        setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

} // namespace mivo::ui
