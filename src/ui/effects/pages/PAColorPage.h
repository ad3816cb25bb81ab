#pragma once
// The Color page of the effects panel: "Adjustments" (exposure, contrast,
// saturation, vibrance, sharpness, temperature, tint) and "Advanced"
// (highlights, shadows, vignette, the tone curve, lift, gamma and gain),
// each behind a section header whose dot comes from the model: Saturation,
// though it sits under Adjustments, marks Advanced, and the curve and the
// grading mark neither. The sections' open state is the panel's,
// remembered in the user defaults.

#include "ui/effects/pages/PAColorGrading.h"
#include "ui/effects/pages/PAControls.h"
#include "ui/effects/pages/PAFields.h"
#include "ui/effects/pages/PAToneCurve.h"

#include "video/procamp/ProcAmpSettings.h"

#include <QWidget>

#include <vector>

namespace mivo::ui {

// One slider of the page: label, range, default, the field it edits.
struct PAColorSliderRow {
    QString label;
    Published<double> ProcAmpSettings::*field;
    double lower, upper, defaultValue;
    bool temperatureGradient = false, tintGradient = false;
};
const std::vector<PAColorSliderRow>& paAdjustmentRows();
const std::vector<PAColorSliderRow>& paAdvancedRows();

// A binding to a published double of the model.
PADoubleBinding bindDouble(ProcAmpSettings& settings, Published<double> ProcAmpSettings::*field);

class PAColorPage : public QWidget {
    Q_OBJECT
public:
    struct Expansion {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    PAColorPage(ProcAmpSettings& settings, Expansion basic, Expansion advanced, QWidget* parent = nullptr);
    // Reads the model again (the panel calls it after every change).
    void refresh();

    PASectionHeader* basicHeader() const { return basicHeader_; }
    PASectionHeader* advancedHeader() const { return advancedHeader_; }
    QWidget* basicColumn() const { return basicColumn_; }
    QWidget* advancedColumn() const { return advancedColumn_; }
    PAControlSlider* slider(const QString& label) const;
    PAToneCurveEditor* toneCurve() const { return curve_; }
    PAColorGradingControl* grading(int i) const { return grading_[std::size_t(i)]; }

private:
    QWidget* buildColumn(const std::vector<PAColorSliderRow>& rows, bool advanced);
    void toggle(Expansion& e, QWidget* column);

    ProcAmpSettings& settings_;
    Expansion basic_, advanced_;
    PASectionHeader* basicHeader_ = nullptr;
    PASectionHeader* advancedHeader_ = nullptr;
    QWidget* basicColumn_ = nullptr;
    QWidget* advancedColumn_ = nullptr;
    std::vector<PAControlSlider*> sliders_;
    PAToneCurveEditor* curve_ = nullptr;
    std::array<PAColorGradingControl*, 3> grading_{};
};

} // namespace mivo::ui
