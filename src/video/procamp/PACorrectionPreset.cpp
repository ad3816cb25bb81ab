/*
 * Turns a colour preset into a flat array of numbers and into JSON text, and back again. Two
 * parallel tables, one of member pointers and one of key names, drive all conversions and are
 * matched by index alone. Writing goes from the fields through the array to named JSON entries.
 * Reading checks every entry into the array first and builds the preset only at the end, so a
 * failed read never yields a half-filled one.
 */
#include "video/procamp/PACorrectionPreset.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace mivo {

namespace {

// Entry i must name the same value as entry i of keys(), or a file would load its numbers into the
// wrong fields. ProcAmpSettings copies by position and relies on the same order: 0 to 9 the basic
// values, 10 to 19 the tone curve, 20 to 28 lift, gamma and gain.
constexpr std::array<double PACorrectionPreset::*, PACorrectionPreset::kCount> kMembers = {
    &PACorrectionPreset::exposure,     &PACorrectionPreset::contrast,     &PACorrectionPreset::vibrance,
    &PACorrectionPreset::sharpness,    &PACorrectionPreset::whiteBalanceK, &PACorrectionPreset::tint,
    &PACorrectionPreset::saturation,   &PACorrectionPreset::highlights,   &PACorrectionPreset::shadows,
    &PACorrectionPreset::vignette,     &PACorrectionPreset::toneCurveP0x, &PACorrectionPreset::toneCurveP0y,
    &PACorrectionPreset::toneCurveP1x, &PACorrectionPreset::toneCurveP1y, &PACorrectionPreset::toneCurveP2x,
    &PACorrectionPreset::toneCurveP2y, &PACorrectionPreset::toneCurveP3x, &PACorrectionPreset::toneCurveP3y,
    &PACorrectionPreset::toneCurveP4x, &PACorrectionPreset::toneCurveP4y, &PACorrectionPreset::liftR,
    &PACorrectionPreset::liftG,        &PACorrectionPreset::liftB,        &PACorrectionPreset::gammaR,
    &PACorrectionPreset::gammaG,       &PACorrectionPreset::gammaB,       &PACorrectionPreset::gainR,
    &PACorrectionPreset::gainG,        &PACorrectionPreset::gainB,
};

} // namespace

const std::array<const char*, PACorrectionPreset::kCount>& PACorrectionPreset::keys()
{
    static constexpr std::array<const char*, kCount> k = {
        "exposure",     "contrast",     "vibrance",     "sharpness",    "whiteBalanceK", "tint",
        "saturation",   "highlights",   "shadows",      "vignette",     "toneCurveP0x",  "toneCurveP0y",
        "toneCurveP1x", "toneCurveP1y", "toneCurveP2x", "toneCurveP2y", "toneCurveP3x",  "toneCurveP3y",
        "toneCurveP4x", "toneCurveP4y", "liftR",        "liftG",        "liftB",         "gammaR",
        "gammaG",       "gammaB",       "gainR",        "gainG",        "gainB"};
    return k;
}

std::array<double, PACorrectionPreset::kCount> PACorrectionPreset::values() const
{
    std::array<double, kCount> v{};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = this->*kMembers[i];
    return v;
}

PACorrectionPreset PACorrectionPreset::fromValues(const std::array<double, kCount>& values)
{
    PACorrectionPreset p;
    for (std::size_t i = 0; i < values.size(); ++i)
        p.*kMembers[i] = values[i];
    return p;
}

QByteArray PACorrectionPreset::toJson() const
{
    QJsonObject o; // QJsonObject keeps its keys sorted
    const auto v = values();
    for (std::size_t i = 0; i < v.size(); ++i)
        o.insert(QLatin1String(keys()[i]), v[i]);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<PACorrectionPreset> PACorrectionPreset::fromJson(const QByteArray& json, QString* error)
{
    // Lets each check below leave in one statement. `error` is written only on failure; after a
    // successful read it still holds what the caller put there.
    const auto fail = [&](const QString& why) -> std::optional<PACorrectionPreset> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError)
        return fail(QStringLiteral("The preset is not JSON: %1.").arg(parse.errorString()));
    if (!doc.isObject())
        return fail(QStringLiteral("The preset is not a JSON object."));
    const QJsonObject o = doc.object();
    std::array<double, kCount> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const QString key = QLatin1String(keys()[i]);
        const QJsonValue value = o.value(key);
        // A missing key reads as undefined, while an explicit null is present but not a number, so
        // the two get different messages.
        if (value.isUndefined())
            return fail(QStringLiteral("The preset has no \"%1\".").arg(key));
        // A number written in quotes is a string and is refused.
        if (!value.isDouble())
            return fail(QStringLiteral("The preset's \"%1\" is not a number.").arg(key));
        v[i] = value.toDouble();
    }
    return fromValues(v);
}

} // namespace mivo
