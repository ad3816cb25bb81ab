#pragma once
// A layer over the effects preview's picture. It draws itself into a
// pixmap of its content's bounds only when its inputs change
// (`invalidate`) or its size does. A layer that can tell which part of it a
// change touched (`partialArea`) redraws only that part of its pixmap. The
// preview composes its layers' pixmaps into one picture and, when some of
// them changed, rebuilds only the area they changed, so a repaint for a new
// video picture costs one copy of that composite and no layer drawing, and a
// drag step costs the drawing of what moved.
//
// Layers take no mouse events themselves. The preview hands presses, moves
// and releases to its layers from the top down (`PAPreviewPointerTarget`);
// the first that claims a press gets the rest of that gesture, and a press
// that no layer claims changes nothing.

#include <QPixmap>
#include <QTransform>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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
    // Layer points the last redraw changed (the old and the new content).
    QRectF changedArea() const { return changed_; }
    // A layer whose drawing is one copy of kept pixels (the handles of the
    // overlay being dragged) keeps no pixmap: the preview draws it straight
    // over its kept picture at every paint, so a drag step redraws no kept
    // picture at all, only this one copy.
    virtual bool drawnLive() const { return false; }

protected:
    virtual void draw(QPainter& p, QSizeF size) = 0;
    // Where the layer can draw anything at all now (empty: nothing to draw).
    virtual QRectF contentBounds(QSizeF size) const { return QRectF(QPointF(0, 0), size); }
    // Asked before a redraw of an unchanged size and bounds: the layer points
    // that the changes since the last redraw touch, or nothing when the whole
    // pixmap must be drawn again. `draw` then runs clipped to that area.
    virtual std::optional<QRectF> partialArea(QSizeF) const { return std::nullopt; }
    // Told after every redraw of the pixmap, whole or partial.
    virtual void rendered() {}
    void paintEvent(QPaintEvent*) override {}

private:
    QPixmap cache_;
    QRect bounds_;
    QRectF changed_;
    QSize size_;
    qreal dpr_ = 0;
    bool dirty_ = true;
    int renders_ = 0;
    std::uint64_t generation_ = 0;
};

// Drawings that a drag only moves (an overlay image, its frame and
// handles), kept as pixels already turned and scaled for the painter's
// transform and made once per transform and `key`: drawing one again after
// a move costs one plain copy at the nearest whole pixel, where drawing it
// anew would sample the image and stroke the frame each step (and, over more
// than a few dozen lines, hand the work to Qt's paint threads).
class PAPrerendered {
public:
    // `paint` draws in the painter's current coordinates, inside `local`;
    // `key` names everything it depends on besides the transform.
    void draw(QPainter& p, const QRectF& local, std::size_t key, const std::function<void(QPainter&)>& paint);

private:
    struct Entry {
        std::size_t key;
        QTransform linear;
        QImage pixels;
        QPoint offset; // the pixels' top-left relative to the local origin, device pixels
    };
    std::vector<Entry> entries_;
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
