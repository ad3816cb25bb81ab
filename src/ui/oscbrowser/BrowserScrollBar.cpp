/*
 * Lays out and paints scroll bars with a proxy style that handles CC_ScrollBar itself and passes
 * other controls to the base style. Painting takes the thumb from the same subControlRect that Qt
 * asks when it places clicks, so the thumb seen and the thumb grabbed come from one calculation.
 * useBrowserScrollBar stores the track colour in the bar's own palette, and drawing reads it back
 * from there. That keeps the style free of per-bar state, so one instance can serve bars on
 * different tracks.
 */
#include "BrowserScrollBar.h"

#include "BrowserControls.h"
#include "BrowserTheme.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace mivo::oscbrowser {

namespace {

// The application's style for everything but the scroll bar's geometry and
// look; the track colour is the bar's palette Window colour.
class BrowserScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* option, SubControl sc,
                         const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (cc != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(cc, option, sc, widget);
        const bool vertical = bar->orientation == Qt::Vertical;
        const QRect r = bar->rect;
        const int length = vertical ? r.height() : r.width();
        // Taken in 64 bits because the distance between the two ends can exceed an int when the
        // minimum is negative.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int thumb = length;
        int start = 0;
        if (range > 0) {
            // Capped at the bar's length because std::clamp needs a lower bound no greater than
            // the upper one; a very short bar gets a thumb that fills it.
            const int shortest = std::min(length, pixelMetric(PM_ScrollBarSliderMin, bar, widget));
            // The thumb is to the bar as a page is to the whole content: length 200, range 300 and
            // page step 100 give 200 * 100 / 400 = 50.
            thumb = std::clamp(int(qint64(length) * bar->pageStep / (range + bar->pageStep)), shortest, length);
            // The thumb travels over what it leaves free: with those numbers 150 pixels, so
            // position 150 in 0..300 starts it at 75.
            start = QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                                    bar->upsideDown);
        }
        const auto span = [&](int from, int to) {
            return vertical ? QRect(r.left(), r.top() + from, r.width(), to - from)
                            : QRect(r.left() + from, r.top(), to - from, r.height());
        };
        switch (sc) {
        case SC_ScrollBarGroove:
            return r;
        case SC_ScrollBarSlider:
            return span(start, start + thumb);
        case SC_ScrollBarSubPage:
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + thumb, length);
        default:
            return {}; // no arrow buttons
        }
    }

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* option, QPainter* p,
                            const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (cc != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(cc, option, p, widget);
            return;
        }
        const QColor track = bar->palette.color(QPalette::Window);
        p->fillRect(bar->rect, track);
        if (bar->maximum == bar->minimum)
            return; // nothing to scroll: no thumb
        const bool vertical = bar->orientation == Qt::Vertical;
        const QRect slider = subControlRect(cc, bar, SC_ScrollBarSlider, widget);
        // Only the painted thumb is inset, 3 pixels across the bar and 2 along it; the area that
        // can be grabbed stays the full slider rectangle.
        const QRect thumb = vertical ? slider.adjusted(3, 2, -3, -2) : slider.adjusted(2, 3, -2, -3);
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
        const QColor fill = QColor::fromRgbF(1, 1, 1, active ? 0.34f : 0.2f);
        paintOpaqueRoundedRect(*p, thumb, std::min(thumb.width(), thumb.height()) / 2, fill, fill, track);
    }
};

// One style for every browser scroll bar, gone with the application.
QStyle* browserScrollBarStyle()
{
    // The QPointer turns null when the application deletes the style, so a later call makes a new
    // one instead of returning a dangling pointer.
    static QPointer<QStyle> style;
    if (!style) {
        // Created by name so that the proxy gets a base style of its own; a QProxyStyle given a
        // style object takes ownership of it, which must not happen to the application's style.
        style = new BrowserScrollBarStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

} // namespace

void useBrowserScrollBar(QScrollBar* bar, const QColor& track)
{
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, track);
    bar->setPalette(pal);
    // setStyle does not take ownership, which is what lets the bars share one object.
    bar->setStyle(browserScrollBarStyle());
}

} // namespace mivo::oscbrowser
