/*
 * Reads typed values out of one store's JSON object and reports those it cannot take. Each typed
 * read looks the key up, returns a fitting value, quietly gives the fallback (or none) when the
 * key is absent, and otherwise writes a refusal line first. Those lines go through
 * refuseStoredValue() to the shared StoredValueRefusals, which puts a repeat limiter in front of
 * the log.
 */
#include "core/settings/StoredValues.h"

#include "core/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace mivo {

QString shownStoredValue(const QJsonValue& value, bool secret)
{
    switch (value.type()) {
    // Lists, objects and null are described by type alone, so `secret` is tested only in the cases
    // that would show content.
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        return QStringLiteral("nothing");
    case QJsonValue::String:
        if (secret)
            return QStringLiteral("a text");
        return QLatin1Char('"') + cutForLog(value.toString(), kShownStoredCharacters) + QLatin1Char('"');
    case QJsonValue::Double: {
        if (secret)
            return QStringLiteral("a number");
        const double d = value.toDouble();
        // With 17 significant digits two different doubles never look the same; 0.1 is shown as
        // 0.10000000000000001.
        return std::isfinite(d) ? QString::number(d, 'g', 17) : QStringLiteral("a number too large");
    }
    case QJsonValue::Bool:
        return secret ? QStringLiteral("a flag") : (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return QString();
}

void refuseStoredValue(const QString& store, const QString& key, const QJsonValue& value, const QString& used, bool secret)
{
    StoredValueRefusals::shared().refuse(store, key, shownStoredValue(value, secret), used);
}

StoredValueRefusals::StoredValueRefusals() : lines_([](int level, const QString& text) { logMessage(level, text); }) {}

void StoredValueRefusals::refuse(const QString& store, const QString& key, const QString& shown, const QString& used)
{
    // One arg() call fills in all four texts, so a "%1" inside a stored key or value is not taken
    // for a placeholder.
    lines_.tell(2, QStringLiteral("%1: stored \"%2\" cannot be read (%3); %4").arg(store, key, shown, used));
}

StoredValues::StoredValues(QString store, const QJsonObject& object, QString path)
    : store_(std::move(store)), object_(object), path_(std::move(path))
{
}

StoredValues StoredValues::entry(const QString& key, const QJsonObject& object) const
{
    // No separator is added: to name "devices[2].enabled", the key passed here must be
    // "devices[2]." with its dot.
    return StoredValues(store_, object, path_ + key);
}

QString StoredValues::used(bool flag) { return flag ? QStringLiteral("on is used") : QStringLiteral("off is used"); }

QString StoredValues::used(double number)
{
    return QString::number(number, 'g', 12) + QStringLiteral(" is used");
}

QString StoredValues::used(const QString& text)
{
    return QLatin1Char('"') + cutForLog(text, kShownStoredCharacters) + QStringLiteral("\" is used");
}

void StoredValues::refuse(const char* key, const QString& used) const { refuse(QLatin1String(key), value(key), used); }

void StoredValues::refuse(const QString& key, const QJsonValue& value, const QString& used, bool secret) const
{
    refuseStoredValue(store_, path_ + key, value, used, secret);
}

bool StoredValues::flag(const char* key, bool fallback) const
{
    const QJsonValue v = value(key);
    // Only a JSON boolean counts; a stored 1 or "true" is refused.
    if (v.isBool())
        return v.toBool();
    if (!v.isUndefined())
        refuse(key, used(fallback));
    return fallback;
}

double StoredValues::number(const char* key, double fallback, double min, double max) const
{
    const QJsonValue v = value(key);
    if (v.isUndefined())
        return fallback;
    // A wrong type becomes NaN, so the finite test below also turns away texts, lists and null.
    const double d = v.isDouble() ? v.toDouble() : std::nan("");
    if (std::isfinite(d) && d >= min && d <= max)
        return d;
    refuse(key, used(fallback));
    return fallback;
}

std::optional<std::int64_t> StoredValues::whole(const char* key, std::int64_t min, std::int64_t max,
                                                const QString& usedInstead) const
{
    const QJsonValue v = value(key);
    if (v.isUndefined())
        return std::nullopt;
    // 3.0 is taken but 3.5 is not, as its floor is 3. The cast comes after the tests because
    // converting a double outside the int64 range is undefined.
    const double d = v.isDouble() ? v.toDouble() : std::nan("");
    // Beyond 2^63 a double no longer converts to a whole number.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18 && d >= double(min) && d <= double(max))
        return std::int64_t(d);
    refuse(key, usedInstead);
    return std::nullopt;
}

std::int64_t StoredValues::whole(const char* key, std::int64_t fallback, std::int64_t min, std::int64_t max) const
{
    // The cast to double picks an overload of used(), which would be ambiguous for an int64. With
    // fallback 5 and range 1 to 10, a stored 12 logs "5 is used" and gives 5.
    return whole(key, min, max, used(double(fallback))).value_or(fallback);
}

QString StoredValues::text(const char* key, const QString& fallback) const
{
    const QJsonValue v = value(key);
    if (v.isString())
        return v.toString();
    if (!v.isUndefined())
        refuse(key, used(fallback));
    return fallback;
}

} // namespace mivo
