#pragma once
// A layer over the effects preview's picture. It draws itself once into a
// pixmap when its inputs change (`invalidate`) or its size does, and each
// paint afterwards only copies that pixmap: the preview repaints for every
// new picture, and the layers above it must cost no more than a blit then.
//
// Layers take no mouse events themselves. The preview hands presses, moves
// and releases to its layers from the top down (`PAPreviewPointerTarget`);
// the first that claims a press gets the rest of that gesture, and a press
// that no layer claims changes nothing.

#include <QPixmap>
#include <QWidget>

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
    // Draws the pixmap again at the next paint.
    void invalidate();
    // Draws the layer as it is now, at `size`, into any painter (tests, benchmarks).
    void render(QPainter& p, QSizeF size) { draw(p, size); }
    int pixmapRenders() const { return renders_; }

protected:
    virtual void draw(QPainter& p, QSizeF size) = 0;
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap cache_;
    bool dirty_ = true;
    int renders_ = 0;
};

// `p` turned by `degrees` about `c` (clockwise on screen for a positive value, y downward).
QPointF paRotatedAbout(QPointF p, QPointF c, double degrees);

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
