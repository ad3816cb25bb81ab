/*
 * Draws the spinner and turns it one spoke every 80 ms, a full turn in 960 ms. The timer starts on
 * show and stops on hide, so a hidden spinner costs no repaints and goes on from the same spoke.
 */
#include "BusySpinner.h"

#include <QPainter>

namespace mivo::ui {

BusySpinner::BusySpinner(int side, QWidget* parent) : QWidget(parent), side_(side)
{
    setObjectName(QStringLiteral("BusySpinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side, side);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*) { timer_.start(); }
void BusySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double outer = side_ / 2.0 - 1, inner = side_ / 4.5;
    for (int i = 0; i < 12; ++i) {
        // The spoke `step_` is brightest; the ones behind it fade.
        const int age = (step_ - i + 12) % 12;
        QColor c(255, 255, 255);
        // Opacity falls from 1.0 to 0.23. With `step_` at 3, spoke 3 has age 0, spoke 2 age 1
        // (0.93) and spoke 4 age 11.
        c.setAlphaF(1.0 - age * 0.07);
        p.setPen(QPen(c, side_ / 11.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.rotate(30);
    }
}

} // namespace mivo::ui
