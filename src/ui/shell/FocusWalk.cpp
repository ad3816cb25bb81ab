#include "FocusWalk.h"

#include "FocusRing.h"
#include "LayoutReviewParts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace mivo::ui {

namespace {

constexpr int kEnoughMarkPixels = 48;

// Tab as the keyboard gives it to the focused widget (Qt marks the window
// as navigated by keyboard, so the style draws its focus frames).
void pressTab(QWidget* receiver)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(receiver, &release);
}

QWidget* focusIn(QWidget* window)
{
    QWidget* f = QApplication::focusWidget();
    return f && f->window() == window ? f : nullptr;
}

// The next stop after the current one. A widget that takes Tab for its
// own moves (a table stepping through its cells) keeps the focus for a
// while; past that the Tab is handed to its holder, as Qt does at its end.
QWidget* nextStop(QWidget* window, QWidget* current)
{
    QWidget* sender = current ? current : window;
    for (int i = 0; i < 64; ++i) {
        pressTab(sender);
        QWidget* now = focusIn(window);
        if (now != current)
            return now;
    }
    if (current && current->parentWidget()) {
        pressTab(current->parentWidget());
        return focusIn(window);
    }
    return current;
}

QImage grabAround(QWidget* window, const QRect& around) { return window->grab(around).toImage(); }

// Whether `w`, focused, shows a mark: its place (and a margin for a ring
// drawn around it, or an outline of the box that holds it) seen focused and
// then with no focus.
bool marksFocus(QWidget* window, QWidget* w)
{
    const QRect around = QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-8, -8, 8, 8) & window->rect();
    const QImage focused = grabAround(window, around);
    w->clearFocus();
    const QImage unfocused = grabAround(window, around);
    w->setFocus(Qt::TabFocusReason);
    return showsFocusMark(unfocused, focused, w->size());
}

} // namespace

int focusMarkPixels(const QImage& unfocused, const QImage& focused)
{
    if (unfocused.size() != focused.size())
        return 0;
    const QImage a = unfocused.convertToFormat(QImage::Format_RGB32);
    const QImage b = focused.convertToFormat(QImage::Format_RGB32);
    int marked = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int change = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                         std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
            if (change >= 40 && isFocusColour(QColor(rb[x])))
                ++marked;
        }
    }
    return marked;
}

bool showsFocusMark(const QImage& unfocused, const QImage& focused, QSize size)
{
    // A fifth of the control's outline; on a wide control (a check box
    // stretched across a form) a ring round a 12-point square is enough.
    const int outline = 2 * (size.width() + size.height());
    return focusMarkPixels(unfocused, focused) >= std::min(outline / 5, kEnoughMarkPixels);
}

QStringList walkFocus(QWidget* window, int maxStops, QList<QWidget*>* stops)
{
    QStringList findings;
    if (!window || !window->isActiveWindow())
        return findings;
    if (QWidget* f = focusIn(window))
        f->clearFocus();
    std::set<QWidget*> seen;
    QPointer<QWidget> current; // a view may retire it while it settles
    for (int i = 0; i < maxStops; ++i) {
        QPointer<QWidget> w = nextStop(window, current);
        if (!w || w == current || seen.count(w))
            break; // back round to a stop already looked at
        seen.insert(w);
        current = w;
        if (stops)
            stops->append(w);
        const QRect seenPart = visiblePart(w, window);
        if (seenPart.isEmpty()) {
            findings << QStringLiteral("Tab takes the focus to %1, out of sight").arg(describeWidget(w));
            continue;
        }
        if (!marksFocus(window, w)) {
            // A view that moved to show it (a list scrolled, its cards fading
            // in) is looked at again once it has settled.
            QDeadlineTimer settle(std::chrono::milliseconds(400));
            while (!settle.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (w && !marksFocus(window, w))
                findings << QStringLiteral("Tab reaches %1, which shows no mark in the focus colour").arg(describeWidget(w));
        }
    }
    if (QWidget* f = focusIn(window))
        f->clearFocus();
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    return findings;
}

} // namespace mivo::ui
