#pragma once
// A colour preset: the 29 colour values of the picture-correction model
// (no crop, name tag or overlay), and its file form: one JSON object with
// exactly these 29 keys, each a number. Reading needs all 29 as numbers
// (integers read as fractions too); other keys are ignored; values are
// taken as they are, without limits.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace mivo {

struct PACorrectionPreset {
    static constexpr int kCount = 29;
    // The keys in field order.
    static const std::array<const char*, kCount>& keys();

    double exposure = 0, contrast = 1, vibrance = 0, sharpness = 0, whiteBalanceK = 6500, tint = 0, saturation = 1,
           highlights = 0, shadows = 0, vignette = 0;
    double toneCurveP0x = 0, toneCurveP0y = 0, toneCurveP1x = 0.25, toneCurveP1y = 0.25, toneCurveP2x = 0.5,
           toneCurveP2y = 0.5, toneCurveP3x = 0.75, toneCurveP3y = 0.75, toneCurveP4x = 1, toneCurveP4y = 1;
    double liftR = 0, liftG = 0, liftB = 0, gammaR = 1, gammaG = 1, gammaB = 1, gainR = 1, gainG = 1, gainB = 1;

    // The values in field order.
    std::array<double, kCount> values() const;
    static PACorrectionPreset fromValues(const std::array<double, kCount>& values);

    // Pretty-printed, keys sorted.
    QByteArray toJson() const;
    // None, with the reason in `error`, when the text is not a JSON object
    // with all 29 keys as numbers.
    static std::optional<PACorrectionPreset> fromJson(const QByteArray& json, QString* error = nullptr);

    bool operator==(const PACorrectionPreset&) const = default;
};

} // namespace mivo
