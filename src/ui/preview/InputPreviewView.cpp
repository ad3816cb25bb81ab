/*
 * Shows the latest picture of a polled input feed or, with none, a turning spinner. Showing the
 * view registers one consumer and starts the timer; hiding or destroying it undoes both. Ticks
 * compare the feed's serial with the last one seen and ask for a repaint, while the picture itself
 * is fetched at paint time.
 */
#include "ui/preview/InputPreviewView.h"

#include "videoin/preview/InputPreviewFeed.h"

#include <QPainter>

namespace mivo::ui {

InputPreviewView::InputPreviewView(videoin::InputPreviewFeed& feed, QString caption, QWidget* parent)
    : PreviewSurface(parent), feed_(feed), caption_(std::move(caption))
{
}

InputPreviewView::~InputPreviewView() { release(); }

void InputPreviewView::showEvent(QShowEvent*)
{
    // The flag pairs each addConsumer with one removeConsumer, since release runs on hide and
    // again on destruction.
    if (!consuming_) {
        consuming_ = true;
        feed_.addConsumer();
    }
    // Forgetting the last serial makes the first tick repaint if the feed already has a picture.
    shown_ = 0;
    timer_.start(kPollInterval, true, [this] { tick(); });
}

void InputPreviewView::hideEvent(QHideEvent*) { release(); }

void InputPreviewView::release()
{
    timer_.stop();
    if (consuming_) {
        consuming_ = false;
        feed_.removeConsumer();
    }
}

void InputPreviewView::tick()
{
    const std::uint64_t now = feed_.serial();
    if (now != shown_) {
        shown_ = now;
        update();
    } else if (now == 0) {
        spin_ = (spin_ + 1) % 12; // the spinner turns while there is no picture
        update();
    }
}

bool InputPreviewView::preparePaint()
{
    picture_ = shown_ != 0 ? feed_.picture() : QImage();
    return false; // fitted inside: black around it
}

void InputPreviewView::paintContent(QPainter& p)
{
    const QRect area = rect();
    if (!picture_.isNull()) {
        drawFitted(p, area, picture_, false);
        return;
    }
    // A small spinner above the caption, 6 points apart, centred.
    const QFont font = captionFont(*this);
    const int textHeight = QFontMetrics(font).height();
    constexpr int kSpinner = 14;
    const int top = area.center().y() - (kSpinner + 6 + textHeight) / 2;
    const QRectF spinner(area.center().x() - kSpinner / 2.0, top, kSpinner, kSpinner);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < 12; ++i) {
        // The spoke at spin_ has age 0 and alpha 230, the one behind it 1 and 214, down to 11 and
        // 54: with spin_ 3, spoke 4 is the faintest.
        const int age = (spin_ - i + 12) % 12;
        p.save();
        p.translate(spinner.center());
        p.rotate(i * 30.0);
        p.setPen(QPen(QColor(255, 255, 255, 230 - age * 16), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -kSpinner / 2.0), QPointF(0, -kSpinner / 4.0));
        p.restore();
    }
    p.setFont(font);
    drawCaption(p, QRect(area.left(), top + kSpinner + 6, area.width(), textHeight), caption_);
}

} // namespace mivo::ui
