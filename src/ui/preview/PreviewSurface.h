#pragma once
// The common ground of the meeting preview's views: a black area with
// corners rounded by 4 points, on which each view paints its content, and
// the small type and secondary colour of their captions.

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace mivo::ui {

class PreviewSurface : public QWidget {
public:
    static constexpr double kCornerRadius = 4.0;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) final;
    // Clipped to the rounded area, over black. Called once for the rows
    // between the corners and once for the rows with them, each time with
    // the painter clipped to those rows.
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
    // The rows between the corners (empty when the view is too low to have any).
    QRect middleBand() const;
    // The rounded area and the rows with corners, made again for a new size.
    void updateShape();

    QPainterPath rounded_;
    QRegion cornerRows_;
    QSize shapeSize_;
};

} // namespace mivo::ui
