#pragma once
// Texts a widget paints itself (a chart's scale, a rotated heading, a status
// line drawn beside its icon) are invisible to a review of the widget tree.
// A widget that paints text implements `PaintedTexts`, returning each text
// as it paints it: the view's paint code draws from the same list (through
// `drawPaintedText`), so what the review checks cannot drift from what an
// operator sees.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <vector>

class QPainter;

namespace mivo::ui {

struct PaintedText {
    QString text;  // as painted (elided where the view elides it)
    QString whole; // the whole text, where `text` is a cut of it
    QFont font;
    QColor color;
    QRectF rect;          // the box it is drawn into, before `transform`
    int flags = Qt::AlignLeft | Qt::AlignVCenter; // as QPainter::drawText takes them
    QTransform transform; // from the box's coordinates to the widget's (a rotated heading)
    bool wholeOnHover = false; // the view shows `whole` as a tooltip over it
    // User data (a participant's or an output's name) where its room can
    // grow no further: it may be cut short while the whole shows on hover.
    // Any other text (a title, a heading, a label, a button's) an operator
    // must read whole, tooltip or not.
    bool userData = false;
};

class PaintedTexts {
public:
    virtual ~PaintedTexts() = default;
    // Each text as the view paints it now, in the widget's coordinates.
    virtual std::vector<PaintedText> paintedTexts() const = 0;
};

// Draws `t` as the review reads it: its font, colour, box, flags and transform.
void drawPaintedText(QPainter& p, const PaintedText& t);

} // namespace mivo::ui
