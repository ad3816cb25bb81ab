#pragma once
// The crop box of the full-view preview: the whole source frame is shown,
// everything outside the crop window is dimmed, and the window is outlined,
// turned by the crop rotation about the view's centre. While interactive
// (auto-crop off) the box moves by dragging it, resizes from its corners
// keeping the output's W:H with the opposite corner fixed, and turns with
// the knob that hangs from its top edge. Every drag step writes the model's
// crop at once; nothing is committed here. Empty outside full view.

#include "ui/effects/preview/PAPreviewLayer.h"

#include "video/procamp/ProcAmpSettings.h"

#include <optional>

namespace mivo::ui {

enum class CropHandleCorner { topLeft, topRight, bottomLeft, bottomRight };
inline constexpr std::array<CropHandleCorner, 4> kAllCropHandleCorners = {
    CropHandleCorner::topLeft, CropHandleCorner::topRight, CropHandleCorner::bottomLeft, CropHandleCorner::bottomRight};

// The centre of a box of the given size whose corner opposite `corner` lies at `opposite`.
QPointF centerPreservingOpposite(CropHandleCorner corner, QPointF opposite, double cropWidth, double cropHeight);
// The crop window in a view of `size`, before the turn (scale below 1 counts as 1).
QRectF unrotatedCropRect(const ProcAmpSettings& settings, QSizeF size);

class ProcAmpCropRegionOverlay : public PAPreviewLayer, public PAPreviewPointerTarget {
    Q_OBJECT
public:
    static constexpr double kHandleRadius = 5;
    static constexpr double kRotationStemLength = 24;

    ProcAmpCropRegionOverlay(ProcAmpSettings& settings, QWidget* parent = nullptr);
    void setInteractive(bool interactive);
    bool interactive() const { return interactive_; }
    bool isDragging() const { return drag_.dragging; }

    // Screen points of the handles (tests): a corner, the rotation knob.
    QPointF cornerPoint(CropHandleCorner corner) const;
    QPointF rotationKnobPoint() const;

    bool pointerPress(QPointF at) override;
    void pointerMove(QPointF at) override;
    void pointerRelease(QPointF at) override;

protected:
    void draw(QPainter& p, QSizeF size) override;
    QRectF contentBounds(QSizeF size) const override { return active() ? QRectF(QPointF(0, 0), size) : QRectF(); }

private:
    enum class Part { none, move, corner, rotation };
    QPointF turned(QPointF unrotated, double degrees) const;
    bool active() const;

    ProcAmpSettings& settings_;
    std::vector<Subscription> subs_;
    bool interactive_ = true;
    PADragTracker drag_;
    Part part_ = Part::none;
    CropHandleCorner corner_ = CropHandleCorner::topLeft;
    // Gesture states, captured at a drag's first change.
    struct MoveOrigin { double panX, panY, scale, rotation; };
    struct ResizeOrigin { double rotation; QPointF oppositeUnrotated; };
    std::optional<MoveOrigin> moveOrigin_;
    std::optional<ResizeOrigin> resizeOrigin_;
    std::optional<double> rotationOrigin_;
};

// The handles' look, shared with the image-overlay handles.
void paintHandleCircle(QPainter& p, QPointF centre, double radius);
void paintRotationKnob(QPainter& p, QPointF centre, double radius);
QPen paDashedBorderPen();

} // namespace mivo::ui
