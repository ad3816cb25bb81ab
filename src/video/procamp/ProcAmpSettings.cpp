/*
 * Holds the editable picture state, ties its change signals to timers and moves the 29 colour
 * values between the fields, the library's order and the preset's order. Every assignment signals
 * objectWillChange, which drives both the preview throttle and the auto-apply delay; four
 * overlay-related fields also signal a slower throttle. The library's order puts lift, gamma and
 * gain before the tone curve and the preset's order puts them after it, so an index is only valid
 * for one of the two. The modified flags compare with fixed defaults, not with the committed
 * values.
 */
#include "video/procamp/ProcAmpSettings.h"

#include <cfloat>
#include <cmath>

namespace mivo {

namespace {

const std::array<QPointF, 5> kDefaultCurve = {QPointF(0, 0), QPointF(0.25, 0.25), QPointF(0.5, 0.5),
                                              QPointF(0.75, 0.75), QPointF(1, 1)};

bool differs(double value, double reference, double tolerance) { return std::abs(value - reference) > tolerance; }

// Device RGB components, or (0, 0, 0, 1) when the colour cannot be converted.
std::array<double, 4> components(const QColor& c)
{
    if (!c.isValid())
        return {0, 0, 0, 1};
    const QColor rgb = c.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

// One component more than 0.01 away is enough, alpha included.
bool colorOff(const QColor& c, const std::array<double, 4>& reference)
{
    const auto v = components(c);
    for (std::size_t i = 0; i < 4; ++i)
        if (differs(v[i], reference[i], 0.01))
            return true;
    return false;
}

} // namespace

float narrowToFloat(double value)
{
    // NaN has no order, so it goes round the clamp, which depends on comparisons.
    if (std::isnan(value))
        return float(value);
    // The clamp has to come before the cast, because a double beyond the range of float has no
    // defined conversion. 1e39 becomes about 3.4e38.
    return float(std::clamp(value, double(-FLT_MAX), double(FLT_MAX)));
}

ProcAmpSettings::ProcAmpSettings(const MISOLibStreamOutputPtr& outputStream)
    : outputStream_(outputStream),
      previewThrottle_(kPreviewInterval, [this] {
          if (pushesLivePreviewToStream_)
              pushToPreviewStream();
      }),
      overlayThrottle_(kOverlayInterval, [this] { overlayStep(); }),
      autoApplyDebounce_(kAutoApplyDelay, [this] { autoApplyStep(); })
{
    // The signal comes before the new value is stored, so the subscribers only start a timer and
    // do not read the field.
    cancellable_ = objectWillChange.subscribe([this] { previewThrottle_.signal(); });
    // These four fields signal objectWillChange too, so changing one also leads to a push of crop
    // and name tag. That is needed for cropPreviewMode, which affects both pushes.
    const auto overlaysChanged = [this](const auto&) { overlayThrottle_.signal(); };
    overlayCancellables_.push_back(customImageOverlays.observe(overlaysChanged));
    overlayCancellables_.push_back(overlayLayerOrder.observe(overlaysChanged));
    overlayCancellables_.push_back(editingOverlayID.observe(overlaysChanged));
    overlayCancellables_.push_back(cropPreviewMode.observe(overlaysChanged));
    autoApplyCancellable_ = objectWillChange.subscribe([this] { autoApplyDebounce_.signal(); });
    // Seeding comes after the subscriptions, so its own assignments start the first preview push.
    if (const auto out = outputStream_.lock())
        seedFromCommitted(*out);
}

// Members are destroyed in reverse order of declaration. The subscriptions are declared last and
// so go before the timers that their callbacks signal; keep them there.
ProcAmpSettings::~ProcAmpSettings() = default;

// ---- the 29 colour values ----

std::array<double, kColorFieldCount> ProcAmpSettings::colorValues() const
{
    const QPointF p[5] = {toneCurveP0, toneCurveP1, toneCurveP2, toneCurveP3, toneCurveP4};
    // Callers cast the index to MISOLibColorField, so the order is fixed: 0 to 9 basic, 10 to 18
    // lift, gamma and gain, 19 to 28 the points as x, y pairs.
    return {exposure,  contrast,  vibrance,  sharpness, whiteBalanceK, tint,      saturation, highlights,
            shadows,   vignette,  liftR,     liftG,     liftB,         gammaR,    gammaG,     gammaB,
            gainR,     gainG,     gainB,     p[0].x(),  p[0].y(),      p[1].x(),  p[1].y(),   p[2].x(),
            p[2].y(),  p[3].x(),  p[3].y(),  p[4].x(),  p[4].y()};
}

// The inverse of colorValues. Each value is set even when it is equal, so one call sends 24 change
// signals, one per number and one per point.
void ProcAmpSettings::setColorValues(const std::array<double, kColorFieldCount>& v)
{
    Published<double>* scalars[] = {&exposure, &contrast,   &vibrance, &sharpness, &whiteBalanceK,
                                    &tint,     &saturation, &highlights, &shadows, &vignette,
                                    &liftR,    &liftG,      &liftB,    &gammaR,    &gammaG,
                                    &gammaB,   &gainR,      &gainG,    &gainB};
    for (std::size_t i = 0; i < std::size(scalars); ++i)
        scalars[i]->set(v[i]);
    Published<QPointF>* points[] = {&toneCurveP0, &toneCurveP1, &toneCurveP2, &toneCurveP3, &toneCurveP4};
    // Point 3 reads 25 and 26.
    for (std::size_t i = 0; i < 5; ++i)
        points[i]->set(QPointF(v[19 + 2 * i], v[20 + 2 * i]));
}

// ---- modified flags ----

bool ProcAmpSettings::anyBasicModified() const
{
    return differs(exposure, 0, 0.001) || differs(contrast, 1, 0.001) || differs(vibrance, 0, 0.001) ||
           differs(sharpness, 0, 0.001) || differs(whiteBalanceK, 6500, 1) || differs(tint, 0, 0.5);
}

bool ProcAmpSettings::anyAdvancedModified() const
{
    return differs(saturation, 1, 0.001) || differs(highlights, 0, 0.001) || differs(shadows, 0, 0.001) ||
           differs(vignette, 0, 0.001);
}

bool ProcAmpSettings::toneCurveModified() const
{
    const QPointF p[5] = {toneCurveP0, toneCurveP1, toneCurveP2, toneCurveP3, toneCurveP4};
    for (std::size_t i = 0; i < 5; ++i) {
        // The distance counts both coordinates together: 0.008 off in x and in y is about 0.0113,
        // which is modified although neither passes 0.01 alone.
        const QPointF d = p[i] - kDefaultCurve[i];
        if (std::hypot(d.x(), d.y()) > 0.01)
            return true;
    }
    return false;
}

bool ProcAmpSettings::anyColorGradingModified() const
{
    if (toneCurveModified())
        return true;
    // Lift is neutral at 0, gamma and gain at 1, hence the two loops.
    for (double lift : {liftR.get(), liftG.get(), liftB.get()})
        if (differs(lift, 0, 0.001))
            return true;
    for (double one : {gammaR.get(), gammaG.get(), gammaB.get(), gainR.get(), gainG.get(), gainB.get()})
        if (differs(one, 1, 0.001))
            return true;
    return false;
}

bool ProcAmpSettings::anyCropModified() const
{
    return differs(cropScale, 1, 0.001) || differs(cropPanX, 0, 0.001) || differs(cropPanY, 0, 0.001) ||
           differs(cropRotation, 0, 0.001);
}

bool ProcAmpSettings::anyOverlayModified() const
{
    // Any image in the list counts as modified. resetAll keeps the images, so this can still be
    // true after it.
    return showNameTag.get() || overlayNameMode.get() == PANameTagNameMode::manual || !overlayName.get().isEmpty() ||
           !overlaySubtitle.get().isEmpty() || nameTagFont.get() != PANameTagFont::tahoma ||
           differs(nameTagSize, 36, 0.001) || differs(nameTagPosition, 10, 0.001) ||
           nameTagPlacement.get() != PANameTagPlacement::center ||
           nameTagTextAlignment.get() != PANameTagTextAlignment::center || differs(nameTagCornerRadius, 8, 0.001) ||
           colorOff(nameTextColor, {1, 1, 1, 1}) || colorOff(nameTagBgColor, {0, 0, 0, 0.7}) ||
           !customImageOverlays.get().empty();
}

// ---- resets ----

void ProcAmpSettings::resetAll()
{
    // The colour defaults come from the preset's member initialisers. They must stay equal to the
    // initial values of the fields here and to the references in the modified flags.
    applyPreset(PACorrectionPreset{}); // the colour values in reset order: basic, curve, grading
    resetCrop();
    overlayNameMode = PANameTagNameMode::automatic;
    overlayName = QString();
    overlaySubtitle = QString();
    showNameTag = false;
    nameTagFont = PANameTagFont::tahoma;
    nameTagSize = 36;
    nameTagPosition = 10;
    nameTagPlacement = PANameTagPlacement::center;
    nameTagTextAlignment = PANameTagTextAlignment::center;
    nameTextColor = QColor::fromRgbF(1, 1, 1, 1);
    nameTagBgColor = QColor::fromRgbF(0, 0, 0, 0.7f);
    nameTagCornerRadius = 8;
    resetCustomImageOverlayDefaults();
}

void ProcAmpSettings::resetCrop()
{
    cropScale = 1;
    cropPanX = 0;
    cropPanY = 0;
    cropRotation = 0;
}

// ---- presets ----

PACorrectionPreset ProcAmpSettings::currentPreset() const
{
    // The preset's order puts the tone curve before lift, gamma and gain.
    const auto v = colorValues();
    std::array<double, PACorrectionPreset::kCount> p{};
    // From library to preset order: 0 to 9 stay, 19 to 28 move to 10 to 19, and 10 to 18 move to
    // 20 to 28. The first point's x goes from 19 to 10, liftR from 10 to 20.
    std::copy(v.begin(), v.begin() + 10, p.begin());
    std::copy(v.begin() + 19, v.end(), p.begin() + 10);
    std::copy(v.begin() + 10, v.begin() + 19, p.begin() + 20);
    return PACorrectionPreset::fromValues(p);
}

// Touches only the colour values; crop, name tag and images stay. The change signals reach the
// preview like any other edit, and nothing is committed here.
void ProcAmpSettings::applyPreset(const PACorrectionPreset& preset)
{
    // Assigned in the preset's order: the basic values, the curve, then the grading.
    const auto p = preset.values();
    Published<double>* basic[] = {&exposure, &contrast, &vibrance,   &sharpness, &whiteBalanceK,
                                  &tint,     &saturation, &highlights, &shadows,  &vignette};
    for (std::size_t i = 0; i < 10; ++i)
        basic[i]->set(p[i]);
    Published<QPointF>* points[] = {&toneCurveP0, &toneCurveP1, &toneCurveP2, &toneCurveP3, &toneCurveP4};
    // The points start at 10 here, not at 19 as in setColorValues; the last one reads 18 and 19.
    for (std::size_t i = 0; i < 5; ++i)
        points[i]->set(QPointF(p[10 + 2 * i], p[11 + 2 * i]));
    Published<double>* grading[] = {&liftR, &liftG, &liftB, &gammaR, &gammaG, &gammaB, &gainR, &gainG, &gainB};
    // The nine grading values fill the end of the preset, 20 to 28.
    for (std::size_t i = 0; i < 9; ++i)
        grading[i]->set(p[20 + i]);
}

} // namespace mivo
