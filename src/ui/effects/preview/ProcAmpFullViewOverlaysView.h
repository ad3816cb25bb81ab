#pragma once
// The name tag and the image overlays of the full-view preview. There the
// library shows the whole source frame and leaves them out, since they
// belong to the cropped output; this layer draws them inside the crop box,
// in the model's stacking order, sized for a 1920-wide output scaled to the
// box (k = box width / 1920), and turns the set with the crop rotation
// about the area's centre. Empty in the cropped-output preview and in bypass.
// The overlay being edited is left to the handles layer, which draws it.
// When only image items changed since the last drawing (a handle drag step),
// only those items' old and new places are drawn again.

#include "ui/effects/preview/PreviewOverlayImages.h"
#include "ui/effects/preview/PAPreviewLayer.h"

#include "video/procamp/ProcAmpSettings.h"

namespace mivo::ui {

// The name tag's measures in a crop box `b` (tests and drawing share them).
struct PANameTagLayout {
    QString name, subtitle;
    double nameSize = 0, subtitleSize = 0, padH = 0, padV = 0, spacing = 0;
    QPointF centre;
    QSizeF size;
};
PANameTagLayout layoutNameTag(const ProcAmpSettings& settings, const QRectF& box);
// The name the preview shows: the typed one in manual mode when not empty, else the fallback.
QString resolvedPreviewName(const ProcAmpSettings& settings);

class ProcAmpFullViewOverlaysView : public PAPreviewLayer {
    Q_OBJECT
public:
    ProcAmpFullViewOverlaysView(ProcAmpSettings& settings, PreviewOverlayImages& cache, QWidget* parent = nullptr);
    void setBypass(bool on);

protected:
    void draw(QPainter& p, QSizeF size) override;
    QRectF contentBounds(QSizeF size) const override;
    std::optional<QRectF> partialArea(QSizeF size) const override;
    void rendered() override;

private:
    // Where `item` shows in an area of `size`, turned, with a margin for smoothing.
    QRectF imageBounds(const CustomImageOverlayItem& item, QSizeF size) const;

    ProcAmpSettings& settings_;
    PreviewOverlayImages& cache_;
    PAPrerendered images_;
    std::vector<Subscription> subs_;
    bool bypass_ = false;
    // Changes since the last drawing: all of them, and those of the image items.
    int changes_ = 0, imageChanges_ = 0;
    std::vector<CustomImageOverlayItem> drawnItems_;
    QRectF tagBounds_; // where the name tag was drawn, turned
};

} // namespace mivo::ui
