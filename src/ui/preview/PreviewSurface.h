#pragma once
// The common ground of the meeting preview's views: a black area with
// corners rounded by 4 points, on which each view paints its content, and
// the small type and secondary colour of their captions.
//
// A surface never claims to paint all of its pixels (no opaque paint
// event): outside the rounding its corners show what lies under it, and
// inside a view that fades in its pixels are only part of what is shown.
// Claimed, the window would leave there whatever it held before, such as
// the splash screen at launch.

#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <vector>

namespace mivo::ui {

class PreviewSurface : public QWidget {
public:
    static constexpr double kCornerRadius = 4.0;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) final;
    // Clipped to the rounded area, over black. Called once for each piece
    // of the area (the rows between the corners, each row with corners),
    // each time with the painter clipped to that piece.
    virtual void paintContent(QPainter& p) = 0;
    // Called once per paint before `paintContent`: a view takes here what it
    // shows, so that both passes show the same. True when the content covers
    // the whole area, which then needs no black under it.
    virtual bool preparePaint() { return false; }
    // Called once per paint after the last `paintContent`: what was taken is dropped here.
    virtual void paintFinished() {}

    // `image` fitted inside (`fill` false) or filling (`fill` true) the area, centred.
    static void drawFitted(QPainter& p, const QRect& area, const QImage& image, bool fill);
    // Centred text in the caption type and secondary colour.
    static void drawCaption(QPainter& p, const QRect& area, const QString& text);
    static QFont captionFont(const QWidget& w);

private:
    // The pieces of the rounded area, made again for a new size.
    void updateShape();

    struct Edge {
        QPoint at;
        QImage image;
    };
    std::vector<QRect> plain_; // the area inside the rounding, in rectangles
    std::vector<QRect> black_; // the area outside the corners' squares
    std::vector<Edge> edges_;  // the corners' smoothed edges
    QPainterPath rounded_;     // a view too small for corners of their own
    QSize shapeSize_;
    qreal shapeRatio_ = 0;
};

} // namespace mivo::ui
