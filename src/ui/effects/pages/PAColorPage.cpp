/*
 * Builds a page of two collapsible sections from tables of sliders, adding a tone curve and three
 * grading blocks to the second. Each control gets a binding that reads and writes one field of the
 * shared settings object, so the page holds no values of its own. Edits go straight to the model,
 * and refresh() carries the model's state back to the headers and controls. Whether a section is
 * open is read and written through the callbacks in Expansion. Both columns must be built before
 * the first refresh(), which uses the curve and the grading blocks without a null check.
 */
#include "ui/effects/pages/PAColorPage.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace mivo::ui {

// The order here is the order on screen. Each row names its field by member pointer, so a new
// slider for an existing setting needs only a new row. The last two flags choose the temperature
// or the tint gradient.
const std::vector<PAColorSliderRow>& paAdjustmentRows()
{
    static const std::vector<PAColorSliderRow> rows = {
        {QStringLiteral("Exposure"), &ProcAmpSettings::exposure, -2, 2, 0},
        {QStringLiteral("Contrast"), &ProcAmpSettings::contrast, 0, 2, 1},
        {QStringLiteral("Saturation"), &ProcAmpSettings::saturation, 0, 2, 1},
        {QStringLiteral("Vibrance"), &ProcAmpSettings::vibrance, -1, 1, 0},
        {QStringLiteral("Sharpness"), &ProcAmpSettings::sharpness, 0, 2, 0},
        {QStringLiteral("Temperature"), &ProcAmpSettings::whiteBalanceK, 3000, 10000, 6500, true, false},
        {QStringLiteral("Tint"), &ProcAmpSettings::tint, -150, 150, 0, false, true},
    };
    return rows;
}

const std::vector<PAColorSliderRow>& paAdvancedRows()
{
    static const std::vector<PAColorSliderRow> rows = {
        {QStringLiteral("Highlights"), &ProcAmpSettings::highlights, -1, 1, 0},
        {QStringLiteral("Shadows"), &ProcAmpSettings::shadows, -1, 1, 0},
        {QStringLiteral("Vignette"), &ProcAmpSettings::vignette, 0, 2, 0},
    };
    return rows;
}

// The binding holds a reference to the settings and a copy of the member pointer, so the settings
// object must outlive every control that uses it.
PADoubleBinding bindDouble(ProcAmpSettings& settings, Published<double> ProcAmpSettings::*field)
{
    return {[&settings, field] { return (settings.*field).get(); }, [&settings, field](double v) { (settings.*field) = v; }};
}

namespace {

PAPointBinding bindPoint(ProcAmpSettings& settings, Published<QPointF> ProcAmpSettings::*field)
{
    return {[&settings, field] { return (settings.*field).get(); }, [&settings, field](QPointF p) { (settings.*field) = p; }};
}

} // namespace

PAColorPage::PAColorPage(ProcAmpSettings& settings, Expansion basic, Expansion advanced, QWidget* parent)
    : QWidget(parent), settings_(settings), basic_(std::move(basic)), advanced_(std::move(advanced))
{
    setObjectName(QStringLiteral("paColorPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The callback reads basicColumn_ when the header is clicked, not now, so the header can be
    // created before its column.
    basicHeader_ = new PASectionHeader(QStringLiteral("Adjustments"), [this] { toggle(basic_, basicColumn_); }, this);
    page->addWidget(basicHeader_);
    page->addSpacing(8);
    basicColumn_ = buildColumn(paAdjustmentRows(), false);
    page->addWidget(basicColumn_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    page->addWidget(divider);
    page->addSpacing(8);
    advancedHeader_ = new PASectionHeader(QStringLiteral("Advanced"), [this] { toggle(advanced_, advancedColumn_); }, this);
    page->addWidget(advancedHeader_);
    page->addSpacing(8);
    advancedColumn_ = buildColumn(paAdvancedRows(), true);
    page->addWidget(advancedColumn_);
    page->addStretch(1);
    // The first state is applied directly, without the fade that toggle() uses.
    basicColumn_->setVisible(basic_.get());
    advancedColumn_->setVisible(advanced_.get());
    refresh();
}

// Appends its sliders to sliders_, where refresh() and slider() find them. The call with advanced
// set also fills curve_ and grading_.
QWidget* PAColorPage::buildColumn(const std::vector<PAColorSliderRow>& rows, bool advanced)
{
    auto* column = new QWidget(this);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 12);
    v->setSpacing(18);
    for (const auto& row : rows) {
        // A fresh spec for each row leaves the gradient unset unless a flag asks for one; without
        // it the control uses a plain slider.
        PAControlSliderSpec spec;
        spec.label = row.label;
        spec.lower = row.lower;
        spec.upper = row.upper;
        spec.defaultValue = row.defaultValue;
        if (row.temperatureGradient)
            spec.gradient = paTemperatureGradient();
        if (row.tintGradient)
            spec.gradient = paTintGradient();
        auto* slider = new PAControlSlider(spec, bindDouble(settings_, row.field), column);
        sliders_.push_back(slider);
        v->addWidget(slider);
    }
    if (advanced) {
        curve_ = new PAToneCurveEditor({bindPoint(settings_, &ProcAmpSettings::toneCurveP0),
                                        bindPoint(settings_, &ProcAmpSettings::toneCurveP1),
                                        bindPoint(settings_, &ProcAmpSettings::toneCurveP2),
                                        bindPoint(settings_, &ProcAmpSettings::toneCurveP3),
                                        bindPoint(settings_, &ProcAmpSettings::toneCurveP4)},
                                       column);
        v->addWidget(curve_);
        using S = ProcAmpSettings;
        // Each default lies in the middle of its range, so an untouched handle rests at step 5000
        // of 10000: 0 in -0.2 to 0.2, and 1 in 0.5 to 1.5 for the two blocks below.
        grading_[0] = new PAColorGradingControl(QStringLiteral("Lift (Shadows)"), bindDouble(settings_, &S::liftR),
                                                bindDouble(settings_, &S::liftG), bindDouble(settings_, &S::liftB), -0.2,
                                                0.2, 0, column);
        grading_[1] = new PAColorGradingControl(QStringLiteral("Gamma (Mids)"), bindDouble(settings_, &S::gammaR),
                                                bindDouble(settings_, &S::gammaG), bindDouble(settings_, &S::gammaB), 0.5,
                                                1.5, 1, column);
        grading_[2] = new PAColorGradingControl(QStringLiteral("Gain (Highlights)"), bindDouble(settings_, &S::gainR),
                                                bindDouble(settings_, &S::gainG), bindDouble(settings_, &S::gainB), 0.5,
                                                1.5, 1, column);
        for (auto* g : grading_)
            v->addWidget(g);
    }
    return column;
}

void PAColorPage::toggle(Expansion& e, QWidget* column)
{
    const bool open = !e.get();
    e.set(open);
    // The column fades in or out over 0.2 s; the state is written at once.
    auto* fade = new QGraphicsOpacityEffect(column);
    // The column takes ownership of the effect.
    column->setGraphicsEffect(fade);
    auto* anim = new QPropertyAnimation(fade, "opacity", column);
    anim->setDuration(200);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    anim->setStartValue(open ? 0.0 : 1.0);
    anim->setEndValue(open ? 1.0 : 0.0);
    // When opening, the column must be visible before the fade starts. When closing, it stays
    // visible until the fade ends, or there would be nothing to see fading.
    if (open)
        column->setVisible(true);
    connect(anim, &QPropertyAnimation::finished, column, [column, open] {
        // Clearing the effect also deletes it, so the column is painted directly again once the
        // fade is over.
        column->setGraphicsEffect(nullptr);
        column->setVisible(open);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    // The new state is already stored, so the header switches at the start of the fade and not at
    // its end.
    refresh();
}

// Finds a slider by the object name it builds from its label: "Tint" matches "paSlider:Tint". Only
// the table rows are searched, so a grading title gives null.
PAControlSlider* PAColorPage::slider(const QString& label) const
{
    for (auto* s : sliders_)
        if (s->objectName() == QStringLiteral("paSlider:") + label)
            return s;
    return nullptr;
}

// Copies the model's state to the display. Closed sections are refreshed too, so they are up to
// date when opened.
void PAColorPage::refresh()
{
    basicHeader_->setExpanded(basic_.get());
    advancedHeader_->setExpanded(advanced_.get());
    basicHeader_->setHasModifications(settings_.anyBasicModified());
    advancedHeader_->setHasModifications(settings_.anyAdvancedModified());
    for (auto* s : sliders_)
        s->refresh();
    curve_->refresh();
    for (auto* g : grading_)
        g->refresh();
}

} // namespace mivo::ui
