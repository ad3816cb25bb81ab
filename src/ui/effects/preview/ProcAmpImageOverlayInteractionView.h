#pragma once
// Handles for the image overlays over the effects preview. A click on an
// overlay selects it (a second click deselects), a drag moves it (and
// selects it), the four corners of the selected one scale it uniformly
// about its centre and the knob above its top edge turns it. Every drag
// step writes the item and pushes the overlays to the preview at once;
// nothing is committed here. The selected overlay, which the library leaves
// out of the preview while it is edited, is drawn by this layer.
//
// Geometry: in the cropped-output preview the picture fills the layer; in
// full view the overlays sit in the crop window and the whole set turns
// with the crop rotation about the layer's centre, as the full-view
// drawing places them, so the handles lie over the drawn overlays and
// drags are measured in the crop's own axes.
//
// Nothing shows and nothing can be picked while bypass is on.

#include "ui/effects/preview/PreviewOverlayImages.h"
#include "ui/effects/preview/PAPreviewLayer.h"

#include "video/procamp/ProcAmpSettings.h"

#include "core/Observable.h"

#include <optional>

namespace mivo::ui {

enum class OverlayCorner { topLeft, topRight, bottomLeft, bottomRight };

class ProcAmpImageOverlayInteractionView : public PAPreviewLayer, public PAPreviewPointerTarget {
    Q_OBJECT
public:
    static constexpr double kHandleRadius = 5;
    static constexpr double kRotationStemLength = 24;
    static constexpr double kMinimumHitSide = 20;

    ProcAmpImageOverlayInteractionView(ProcAmpSettings& settings, Observable<std::optional<QUuid>>& selectedOverlayID,
                                       QWidget* parent = nullptr);
    void setBypass(bool on);
    PreviewOverlayImages& imageCache() { return cache_; }

    // ---- geometry in layer points (before the full-view turn) ----
    QPointF normalizedToView(double nx, double ny, QSizeF viewSize) const;
    double effectiveWidth(QSizeF viewSize) const;
    double effectiveHeight(QSizeF viewSize) const;
    // The item at `index`, or a neutral placeholder when the list has no such index.
    CustomImageOverlayItem item(int index) const;
    // A point of the unturned layer space as the screen shows it, and back.
    QPointF toScreen(QPointF unturned) const;
    QPointF fromScreen(QPointF screen) const;
    // Screen points of the selected overlay's handles (tests).
    QPointF overlayCentre(int index) const;
    QPointF cornerPoint(int index, OverlayCorner corner) const;
    QPointF knobPoint(int index) const;

    bool pointerPress(QPointF at) override;
    void pointerMove(QPointF at) override;
    void pointerRelease(QPointF at) override;

    // One copy of the overlay's kept drawing: cheaper drawn at every paint than kept.
    bool drawnLive() const override { return true; }

protected:
    void draw(QPainter& p, QSizeF size) override;

private:
    enum class Part { none, body, corner, knob };
    bool fullView() const;
    double turnDegrees() const;
    QRectF overlayRect(const CustomImageOverlayItem& it) const;
    void writeItem(int index, const std::function<void(CustomImageOverlayItem&)>& change);
    void overlaysChanged(const std::vector<CustomImageOverlayItem>& now);

    ProcAmpSettings& settings_;
    Observable<std::optional<QUuid>>& selected_;
    std::vector<Subscription> subs_;
    PreviewOverlayImages cache_;
    PAPrerendered drawings_;
    bool bypass_ = false;
    std::size_t lastCount_ = 0;

    PADragTracker drag_;
    Part part_ = Part::none;
    int index_ = -1;
    std::optional<QPointF> moveOrigin_;
    std::optional<double> scaleOrigin_;
    std::optional<double> rotationOrigin_;
    double lastAngle_ = 0, turned_ = 0; // the knob's unfolded turn so far, radians
    QPointF knobCentre_;
};

} // namespace mivo::ui
