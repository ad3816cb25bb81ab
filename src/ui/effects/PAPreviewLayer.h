#pragma once
// A layer over the effects preview's picture. It draws itself into a
// pixmap of its content's bounds only when its inputs change
// (`invalidate`) or its size does. The preview composes its layers' pixmaps
// into one picture when one of them changed, so a repaint for a new video
// picture costs one copy of that composite and no layer drawing at all.
//
// Layers take no mouse events themselves. The preview hands presses, moves
// and releases to its layers from the top down (`PAPreviewPointerTarget`);
// the first that claims a press gets the rest of that gesture, and a press
// that no layer claims changes nothing.

#include <QPixmap>
#include <QWidget>

#include <cstdint>

namespace mivo::ui {

class PAPreviewPointerTarget {
public:
    virtual ~PAPreviewPointerTarget() = default;
    // Layer points. `press` answers whether this layer takes the gesture.
    virtual bool pointerPress(QPointF at) = 0;
    virtual void pointerMove(QPointF at) = 0;
    virtual void pointerRelease(QPointF at) = 0;
};

class PAPreviewLayer : public QWidget {
    Q_OBJECT
public:
    explicit PAPreviewLayer(QWidget* parent = nullptr);
    // Draws the pixmap again before the next composition.
    void invalidate();
    // Draws the layer as it is now, at `size`, into any painter (tests, benchmarks).
    void render(QPainter& p, QSizeF size) { draw(p, size); }
    int pixmapRenders() const { return renders_; }

    // ---- composition (the preview) ----
    // Brings the pixmap up to date for the layer's size; true when it was redrawn.
    bool ensureRendered(qreal dpr);
    // Draws the pixmap where it belongs, in layer points.
    void composeInto(QPainter& p) const;
    // Changes with every redraw of the pixmap.
    std::uint64_t generation() const { return generation_; }

protected:
    virtual void draw(QPainter& p, QSizeF size) = 0;
    // Where the layer can draw anything at all now (empty: nothing to draw).
    virtual QRectF contentBounds(QSizeF size) const { return QRectF(QPointF(0, 0), size); }
    void paintEvent(QPaintEvent*) override {}

private:
    QPixmap cache_;
    QRect bounds_;
    QSize size_;
    qreal dpr_ = 0;
    bool dirty_ = true;
    int renders_ = 0;
    std::uint64_t generation_ = 0;
};

// `p` turned by `degrees` about `c` (clockwise on screen for a positive value, y downward).
QPointF paRotatedAbout(QPointF p, QPointF c, double degrees);
// The bounding box of `r` turned by `degrees` about `c`.
QRectF paTurnedBounds(const QRectF& r, QPointF c, double degrees);

// Drag bookkeeping shared by the interactive layers: a press becomes a drag
// once the pointer has moved at least one point from where it went down.
struct PADragTracker {
    QPointF start;
    bool pressed = false;
    bool dragging = false;
    // True on every move that belongs to a drag (the first one included).
    bool moveTo(QPointF at);
    void reset() { pressed = dragging = false; }
};

} // namespace mivo::ui
