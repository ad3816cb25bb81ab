// The preview's rounded black surface, painted in bands so that a picture
// of the view's size is copied plainly between the corners, looks exactly
// as the whole rounded area clipped in one piece did: corners, their
// antialiased edge, the picture up to the edges, at sizes with and without
// rows between the corners.

#include "ui/preview/PreviewSurface.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

using namespace mivo::ui;

namespace {

// A picture in which every pixel differs from its neighbours.
QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 13) & 0xff, (x + y) & 0xff));
    return image;
}

class PictureSurface : public PreviewSurface {
public:
    QImage picture;
    bool fill = true; // the picture covers the area (and says so), or fits inside it
    int paints = 0;

    static void draw(QPainter& p, const QRect& area, const QImage& picture, bool fill)
    {
        drawFitted(p, area, picture, fill);
        p.setPen(Qt::white);
        p.drawLine(area.bottomLeft(), area.topRight()); // crosses every band
    }

protected:
    bool preparePaint() override { return fill; }
    void paintContent(QPainter& p) override
    {
        ++paints;
        draw(p, rect(), picture, fill);
    }
};

const QColor kBackdrop(40, 90, 160);

// The surface as one rounded piece: the black area, then the content under the rounded clip.
QImage wholePiece(QSize size, const QImage& picture, bool fill)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(kBackdrop);
    QPainter p(&out);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(), size), PreviewSurface::kCornerRadius, PreviewSurface::kCornerRadius);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(rounded, Qt::black);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipPath(rounded);
    PictureSurface::draw(p, QRect(QPoint(), size), picture, fill);
    return out;
}

TEST(PreviewSurfaceTest, BandsLookLikeTheWholeRoundedPiece)
{
    struct Case {
        QSize view;
        QSize picture;
        bool fill;
    };
    const Case cases[] = {
        {{320, 180}, {320, 180}, true},  // the camera's own size: copied plainly
        {{101, 63}, {101, 63}, true},
        {{320, 180}, {160, 120}, true},  // scaled up, cut at the sides
        {{320, 180}, {160, 120}, false}, // fitted inside: black bars at the sides
        {{200, 200}, {300, 100}, false}, // black bars above and below, in the rows with corners too
        {{100, 9}, {100, 9}, true},      // one row between the corners
        {{9, 8}, {9, 8}, true},          // none
        {{7, 5}, {3, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.width() << "x" << c.view.height() << " showing "
                                        << c.picture.width() << "x" << c.picture.height() << (c.fill ? " filled" : " fitted"));
        PictureSurface view;
        view.resize(c.view);
        view.picture = pattern(c.picture);
        view.fill = c.fill;
        QImage painted(c.view, QImage::Format_ARGB32_Premultiplied);
        painted.fill(kBackdrop);
        view.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage expected = wholePiece(c.view, view.picture, c.fill);
        int differing = 0;
        for (int y = 0; y < c.view.height(); ++y)
            for (int x = 0; x < c.view.width(); ++x)
                differing += painted.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
        if (c.view.width() > 16 && c.view.height() > 16)
            EXPECT_EQ(painted.pixelColor(0, 0), kBackdrop) << "the corner shows what is behind";
        EXPECT_GE(view.paints, 1);
    }
}

} // namespace
