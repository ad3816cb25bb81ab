#pragma once
// What auto-crop sees and aims at, over the effects preview: the detected
// faces (the framed one in yellow), the target-size box, the overscan
// margins it may use and a face count; in every mode a red tint on any part
// of the crop window that falls outside the source frame. A drawing only.

#include "ui/effects/preview/PAPreviewLayer.h"

#include "streams/MISOStream.h"
#include "video/procamp/ProcAmpSettings.h"

#include <QLabel>

namespace mivo::ui {

// Everything the drawing reads, copied.
struct PAFaceOverlayInput {
    bool autoCropEnabled = false, showGuides = false, showFaceGuides = true, showTargetSizeGuide = true;
    bool extendHorizontal = false, extendVertical = false;
    bool showOverscanHorizontalGuide = true, showOverscanVerticalGuide = true;
    double overscanHorizontal = 0, overscanVertical = 0, targetSize = 0.55, targetVertical = 0.15;
    std::vector<AutoCropFaceRect> faces;
    int selectedFaceIndex = 0;
    PACropPreviewMode cropPreviewMode = PACropPreviewMode::croppedOutput;
    double cropScale = 1, cropPanX = 0, cropPanY = 0, cropRotation = 0;
    QSizeF videoSize{1920, 1080};
};

// The preview crop rectangle: the crop window in full view, the video rectangle otherwise.
QRectF paPreviewCropRect(QSizeF area, const PAFaceOverlayInput& in);
// A frame-normalised point on the preview.
QPointF paFacePoint(QSizeF area, const PAFaceOverlayInput& in, QPointF frame);
void drawFaceOverlay(QPainter& p, QSizeF area, const PAFaceOverlayInput& in);
// "1 face", "0 faces", "2 faces".
QString faceCountText(int count);

class ProcAmpFaceROIOverlay : public PAPreviewLayer {
    Q_OBJECT
public:
    ProcAmpFaceROIOverlay(MISOStreamPtr stream, ProcAmpSettings& settings, std::function<QSizeF()> videoSize,
                          QWidget* parent = nullptr);
    PAFaceOverlayInput input() const;
    // The face count label, drawn into the layer's picture at (8, 8) while
    // the face guides show (not a widget on screen: the preview would paint
    // it on every repaint).
    QLabel* countLabel() const { return label_; }
    bool countShown() const { return countShown_; }

protected:
    void draw(QPainter& p, QSizeF size) override;
    QRectF contentBounds(QSizeF size) const override;

private:
    void changed();
    MISOStreamPtr stream_;
    ProcAmpSettings& settings_;
    std::function<QSizeF()> videoSize_;
    std::vector<Subscription> subs_;
    QLabel* label_ = nullptr;
    bool countShown_ = false;
};

} // namespace mivo::ui
