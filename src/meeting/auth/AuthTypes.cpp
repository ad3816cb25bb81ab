/*
 * Turns sign-in steps and errors into text, and reads JSON records strictly. A reader gets its
 * object from a response body or from one already parsed; its getters note a problem and return an
 * empty value or 0 instead of stopping. A caller can therefore read a whole record in a row and
 * ask ok() once, before using the values.
 */
#include "AuthTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace mivo {

QString stepText(AuthServiceData step)
{
    switch (step) {
    case AuthServiceData::accessToken: return QStringLiteral("authenticate user (1)");
    case AuthServiceData::mak: return QStringLiteral("authenticate user (2)");
    case AuthServiceData::jwt: return QStringLiteral("authenticate SDK");
    }
    return {};
}

QString AuthorizationError::description() const
{
    switch (kind) {
    case Case::networkError:
        return QStringLiteral("A network error occurred with status code: %1").arg(statusCode);
    case Case::notSignedIn:
        return QStringLiteral("No existing verification found");
    default:
        return QStringLiteral("Other");
    }
}

JsonRecordReader::JsonRecordReader(const QByteArray& body, bool oversized)
{
    if (oversized) {
        fail(QStringLiteral("The data couldn't be read because it is too large."));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(QStringLiteral("The data couldn't be read because it isn't in the correct format."));
        return;
    }
    // Valid JSON such as [1] parses without error but has no members to read, so it is refused
    // here.
    if (!doc.isObject()) {
        fail(QStringLiteral("The data couldn't be read because it isn't a JSON object."));
        return;
    }
    object_ = doc.object();
}

JsonRecordReader::JsonRecordReader(QJsonObject object, QString context)
    : object_(std::move(object)), context_(std::move(context))
{
}

void JsonRecordReader::fail(const QString& text)
{
    // error_ doubles as the ok() flag, so the text must not be empty. The first text is the useful
    // one: after a failed parse object_ is empty, and each required member would then be reported
    // as missing.
    if (error_.isEmpty())
        error_ = text;
}

QString JsonRecordReader::requiredString(const QString& key)
{
    const QJsonValue v = object_.value(key);
    // A JSON null is not undefined, so it fails as "not text"; an empty string passes.
    if (v.isUndefined())
        fail(QStringLiteral("The data couldn't be read because the member \"%1\"%2 is missing.").arg(key, context_));
    else if (!v.isString())
        fail(QStringLiteral("The data couldn't be read because the member \"%1\"%2 is not text.").arg(key, context_));
    return v.toString();
}

qint64 JsonRecordReader::requiredInt64(const QString& key)
{
    const QJsonValue v = object_.value(key);
    if (v.isUndefined()) {
        fail(QStringLiteral("The data couldn't be read because the member \"%1\"%2 is missing.").arg(key, context_));
        return 0;
    }
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    // toInteger returns the sentinel for a number that is not whole: 1.5 fails, 3.0 gives 3. The
    // smallest qint64 is refused too, as it cannot be told from the sentinel.
    const qint64 i = v.isDouble() ? v.toInteger(sentinel) : sentinel;
    if (i == sentinel) {
        fail(QStringLiteral("The data couldn't be read because the member \"%1\"%2 is not a whole number.").arg(key, context_));
        return 0;
    }
    return i;
}

std::optional<QString> JsonRecordReader::optionalString(const QString& key)
{
    const QJsonValue v = object_.value(key);
    // Absent and null both mean "no value" without failing; a wrong type returns nullopt as well,
    // so ok() tells the cases apart.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString()) {
        fail(QStringLiteral("The data couldn't be read because the member \"%1\"%2 is not text.").arg(key, context_));
        return std::nullopt;
    }
    return v.toString();
}

QJsonArray JsonRecordReader::requiredArray(const QString& key)
{
    const QJsonValue v = object_.value(key);
    if (v.isUndefined())
        fail(QStringLiteral("The data couldn't be read because the member \"%1\"%2 is missing.").arg(key, context_));
    else if (!v.isArray())
        fail(QStringLiteral("The data couldn't be read because the member \"%1\"%2 is not a list.").arg(key, context_));
    return v.toArray();
}

} // namespace mivo
