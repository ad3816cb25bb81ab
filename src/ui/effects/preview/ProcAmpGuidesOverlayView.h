#pragma once
// Framing guides and the aspect-ratio mask over the effects preview: thirds,
// centre lines, a crosshair, a person silhouette and safe areas, drawn in
// the output picture fitted into the layer; in full view they frame the
// crop window and turn with the crop about the video's centre, so they
// show what the cropped output will look like. Drawing aids only.
//
// The silhouette is the image at `InterfaceSettings::customFramingGuideURL`
// when that loads, else our own built-in outline.

#include "ui/effects/preview/PAPreviewLayer.h"

#include "video/types/PAEnumerations.h"
#include "video/types/PreviewGuides.h"

#include <QImage>
#include <QUrl>

#include <optional>
#include <set>

namespace mivo::ui {

struct PAGuidesInput {
    std::set<GuideOverlay> activeGuides;
    AspectRatioOverlay aspectRatio = AspectRatioOverlay::none;
    QSizeF videoSize{1920, 1080};
    PACropPreviewMode cropPreviewMode = PACropPreviewMode::croppedOutput;
    double cropScale = 1, cropPanX = 0, cropPanY = 0, cropRotation = 0;
    std::optional<QUrl> customFramingGuideURL;
    bool operator==(const PAGuidesInput&) const = default;
};

// The video fitted into `canvas` (the whole canvas when a size is not positive).
QRectF paFittedVideoRect(QSizeF canvas, QSizeF video);
// The rectangle the guides frame, before the full-view turn.
QRectF paGuideRect(QSizeF canvas, const PAGuidesInput& in);
// The clear window of a mask inside the guide rectangle (null for none).
QRectF paAspectMaskRect(const QRectF& guide, AspectRatioOverlay mask);
// The person outline drawn when no custom image loads ("person_frame_guide_mivoiso").
const QImage& builtInPersonFrameGuide();
void drawGuides(QPainter& p, QSizeF canvas, const PAGuidesInput& in);
// Where the drawing can fall (empty when nothing is drawn).
QRectF guidesBounds(QSizeF canvas, const PAGuidesInput& in);

class ProcAmpGuidesOverlayView : public PAPreviewLayer {
    Q_OBJECT
public:
    explicit ProcAmpGuidesOverlayView(QWidget* parent = nullptr);
    // Redraws only when something changed.
    void setInput(const PAGuidesInput& in);
    const PAGuidesInput& input() const { return in_; }

protected:
    void draw(QPainter& p, QSizeF size) override { drawGuides(p, size, in_); }
    QRectF contentBounds(QSizeF size) const override;

private:
    PAGuidesInput in_;
};

} // namespace mivo::ui
