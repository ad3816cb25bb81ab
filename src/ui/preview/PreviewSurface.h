#pragma once
// The common ground of the meeting preview's views: a black area with
// corners rounded by 4 points, on which each view paints its content, and
// the small type and secondary colour of their captions.

#include <QWidget>

namespace mivo::ui {

class PreviewSurface : public QWidget {
public:
    static constexpr double kCornerRadius = 4.0;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) final;
    // Clipped to the rounded area, over black.
    virtual void paintContent(QPainter& p) = 0;

    // `image` fitted inside (`fill` false) or filling (`fill` true) the area, centred.
    static void drawFitted(QPainter& p, const QRect& area, const QImage& image, bool fill);
    // Centred text in the caption type and secondary colour.
    static void drawCaption(QPainter& p, const QRect& area, const QString& text);
    static QFont captionFont(const QWidget& w);
};

} // namespace mivo::ui
