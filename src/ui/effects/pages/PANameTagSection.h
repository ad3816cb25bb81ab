#pragma once
// The name tag's controls on the Overlays page: "Show name tag", and while
// it is on the name source (Auto from the participant, or Manual with a
// typed name and subtitle), font, size, distance from the bottom edge,
// placement, text alignment, colours and corner radius. Every control
// writes the model at once; the model previews, Apply commits.
//
// The model's archive keeps at most `kMISOLibMaxArchivedText` characters of
// the name and the subtitle; the fields take no more and say so.

#include "ui/effects/pages/PAFields.h"
#include "ui/effects/pages/PAOverlayRows.h"

#include "video/procamp/ProcAmpSettings.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;

namespace mivo::ui {

class PANameTagSection : public QWidget {
    Q_OBJECT
public:
    explicit PANameTagSection(ProcAmpSettings& settings, QWidget* parent = nullptr);
    void refresh();

    PAControlToggle* showToggle() const { return show_; }
    QButtonGroup* modePicker() const { return mode_; }
    PAStableTextField* nameField() const { return name_; }
    PAStableTextField* subtitleField() const { return subtitle_; }
    QComboBox* fontPicker() const { return font_; }
    PAResetButton* fontReset() const { return fontReset_; }
    QButtonGroup* placementPicker() const { return placement_; }
    PAResetButton* placementReset() const { return placementReset_; }
    QButtonGroup* alignmentPicker() const { return alignment_; }
    PAResetButton* alignmentReset() const { return alignmentReset_; }
    QWidget* rows() const { return rows_; }
    QWidget* manualFields() const { return manual_; }
    QLabel* lengthNotice() const { return lengthNotice_; }

private:
    ProcAmpSettings& settings_;
    PAControlToggle* show_ = nullptr;
    QWidget* rows_ = nullptr;
    QButtonGroup* mode_ = nullptr;
    QWidget* manual_ = nullptr;
    PAStableTextField* name_ = nullptr;
    PAStableTextField* subtitle_ = nullptr;
    QLabel* lengthNotice_ = nullptr;
    QComboBox* font_ = nullptr;
    PAResetButton* fontReset_ = nullptr;
    QButtonGroup* placement_ = nullptr;
    PAResetButton* placementReset_ = nullptr;
    QButtonGroup* alignment_ = nullptr;
    PAResetButton* alignmentReset_ = nullptr;
    std::vector<PAOverlaySliderRow*> sliders_;
    std::vector<PAOverlayColorRow*> colors_;
};

// A row of exclusive small buttons; `chosen` gets the index clicked.
QWidget* paSegmentedPicker(const QStringList& titles, QButtonGroup*& group, std::function<void(int)> chosen,
                           QWidget* parent);

} // namespace mivo::ui
