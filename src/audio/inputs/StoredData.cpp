/*
 * Reads single members of a stored JSON object, giving either the value or an error that names the
 * key. The typed readers check presence first through `missing`, then the JSON type, so an absent
 * key and a wrong type are told apart and nothing is converted from one type to another.
 */
#include "audio/inputs/StoredData.h"


namespace mivo::audioin {

StoredDataError typeMismatch(const QString& key, const QString& expected)
{
    // The text names the expected type first, so the arguments are in the reverse of the
    // parameters' order.
    return {StoredDataError::Kind::TypeMismatch, QStringLiteral("Expected %1 for \"%2\".").arg(expected, key)};
}

Read<StoredObject> StoredObject::from(const QJsonValue& v, const QString& what)
{
    if (!v.isObject())
        return typeMismatch(what, QStringLiteral("an object"));
    return StoredObject(v.toObject());
}

std::optional<StoredDataError> StoredObject::missing(const QString& key) const
{
    // A stored null counts as present: `value` hands it on, and the typed readers report it as a
    // type mismatch.
    if (o_.contains(key))
        return std::nullopt;
    return StoredDataError{StoredDataError::Kind::KeyNotFound, QStringLiteral("No value for key \"%1\".").arg(key)};
}

Read<QJsonValue> StoredObject::value(const QString& key) const
{
    if (auto e = missing(key))
        return *e;
    return o_.value(key);
}

Read<QString> StoredObject::string(const QString& key) const
{
    if (auto e = missing(key))
        return *e;
    const QJsonValue v = o_.value(key);
    if (!v.isString())
        return typeMismatch(key, QStringLiteral("a string"));
    return v.toString();
}

Read<bool> StoredObject::boolean(const QString& key) const
{
    if (auto e = missing(key))
        return *e;
    const QJsonValue v = o_.value(key);
    if (!v.isBool())
        return typeMismatch(key, QStringLiteral("a boolean"));
    return v.toBool();
}

Read<std::int64_t> StoredObject::integer(const QString& key, std::int64_t min, std::int64_t max) const
{
    if (auto e = missing(key))
        return *e;
    const QJsonValue v = o_.value(key);
    if (!v.isDouble())
        return typeMismatch(key, QStringLiteral("a number"));
    // Whole numbers are kept exactly (64-bit identifiers do not fit a double);
    // fractional or out-of-range numbers are refused rather than cut.
    const qint64 i = v.toInteger(0);
    // `toInteger` returns its default when the number is not whole or does not fit, so two
    // different defaults expose that: 2.5 gives 0 and then 1 and is refused, while a stored 0
    // gives 0 both times. Both bounds are allowed values.
    if (i != v.toInteger(1) || i < min || i > max)
        return typeMismatch(key, QStringLiteral("a whole number from %1 to %2").arg(
                QString::number(min), QString::number(max)));
    return std::int64_t(i);
}

} // namespace mivo::audioin
