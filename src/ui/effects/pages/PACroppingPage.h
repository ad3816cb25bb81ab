#pragma once
// The Cropping page of the effects panel: the preview mode, auto-crop (a
// face-following framing that the stream's engine drives, with its guides,
// target and overscan) and the manual transform (scale, pans, rotation),
// which is usable only while auto-crop is off.
//
// The preview mode and the manual transform are fields of the window's
// model and reach the output on the next commit; the auto-crop settings
// are the stream's and act on the output at once. While the page is shown
// the model's `skipCropApply` follows `autoCropEnabled`, so no commit
// overwrites the crop that auto-crop drives.

#include "ui/effects/pages/PAControls.h"

#include "streams/MISOStream.h"
#include "video/procamp/ProcAmpSettings.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace mivo::ui {

// Drawn at 0.4 while dimmed, 1 otherwise.
void paSetDimmed(QWidget* w, bool dimmed);
double paOpacity(const QWidget* w);

class PACroppingPage : public QWidget {
    Q_OBJECT
public:
    PACroppingPage(MISOStreamPtr stream, ProcAmpSettings& settings, QWidget* parent = nullptr);
    // Reads the model and the stream again (the panel calls it after every change).
    void refresh();

    // ---- parts (tests) ----
    QAbstractButton* previewModeSegment(PACropPreviewMode mode) const;
    PAControlToggle* toggle(const QString& label) const;
    PAControlSlider* slider(const QString& label) const;
    QWidget* guidesRow() const { return guidesRow_; }
    PAGuideVisibilityButton* faceGuidesButton() const { return faceEye_; }
    QWidget* autoCropControls() const { return autoControls_; }
    PAResponsivenessPicker* responsivenessPicker() const { return responsiveness_; }
    QWidget* manualBlock() const { return manual_; }
    QLabel* manualCaption() const { return manualCaption_; }
    PAResetButton* resetCropButton() const { return resetCrop_; }

private:
    PAControlToggle* addToggle(QLayout* into, const QString& label, Observable<bool> MISOStream::*field,
                               const QString& info = {});
    PAControlSlider* addSlider(QLayout* into, PAControlSliderSpec spec, PADoubleBinding value);

    MISOStreamPtr stream_;
    ProcAmpSettings& settings_;
    Subscription skipSub_;
    QButtonGroup* modes_ = nullptr;
    std::vector<std::pair<QString, PAControlToggle*>> namedToggles_;
    std::vector<std::pair<QString, PAControlSlider*>> sliders_;
    QWidget* guidesRow_ = nullptr;
    PAGuideVisibilityButton* faceEye_ = nullptr;
    QWidget* autoControls_ = nullptr;
    PAResponsivenessPicker* responsiveness_ = nullptr;
    QWidget* manual_ = nullptr;
    QLabel* manualCaption_ = nullptr;
    PAResetButton* resetCrop_ = nullptr;
};

} // namespace mivo::ui
