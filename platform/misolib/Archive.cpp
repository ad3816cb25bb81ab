/*
 * Wraps an object in a JSON envelope with a type and a version, and reads such envelopes back
 * under strict checks. Opening goes from the byte limit to the JSON parse and then to a reader
 * over the envelope, the same reader that serves an object's own members. The typed reads share
 * one lookup and one error slot, so a caller can make a series of reads and test for failure once
 * at the end.
 */
#include "misolib/Archive.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace mivo {

QByteArray makeArchive(const QString& type, int version, const QJsonObject& object)
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("archive"), type);
    envelope.insert(QStringLiteral("version"), version);
    envelope.insert(QStringLiteral("object"), object);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// Checks only the envelope's form: whether the type and version are ones the caller knows is left
// to the caller.
std::optional<OpenedArchive> openArchive(const QByteArray& bytes, QString* error)
{
    auto failed = [error](const QString& text) -> std::optional<OpenedArchive> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Tested before parsing, so oversized input costs no parse. Exactly 65536 bytes still pass;
    // 65537 do not.
    if (bytes.size() > kMaxArchiveBytes)
        return failed(QStringLiteral("the archive is %1 bytes, more than the %2 allowed").arg(
                QString::number(bytes.size()), QString::number(kMaxArchiveBytes)));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(QStringLiteral("the archive is not valid JSON (%1 at offset %2)")
                          .arg(parseError.errorString(), QString::number(parseError.offset)));
    if (!doc.isObject())
        return failed(QStringLiteral("the archive is not a JSON object"));
    const QJsonObject envelope = doc.object();
    ArchiveReader reader(envelope);
    OpenedArchive opened;
    opened.type = reader.text(QStringLiteral("archive"), true, {}, 128);
    // The upper limit of 1000000 also keeps the narrowing to int lossless.
    opened.version = int(reader.integer(QStringLiteral("version"), true, 1, 1000000));
    if (auto object = reader.object(QStringLiteral("object"), true))
        opened.object = *object;
    // One test covers all three reads, as the first failure makes the later ones return at once.
    if (!reader.ok())
        return failed(QStringLiteral("the archive's envelope is damaged: %1").arg(reader.error()));
    return opened;
}

// Keeps the root cause. The text must not be empty, since ok() judges by that alone.
void ArchiveReader::fail(const QString& error)
{
    if (error_.isEmpty())
        error_ = error;
}

// None means absent, wrongly typed or an earlier failure; ok() tells absence of an optional member
// from the rest. A wrong type is an error even when the member is optional.
std::optional<QJsonValue> ArchiveReader::member(const QString& key, bool required, bool (QJsonValue::*is)() const,
                                                const char* kind)
{
    if (!ok())
        return std::nullopt;
    const QJsonValue v = object_.value(key);
    if (v.isUndefined()) {
        if (required)
            fail(QStringLiteral("\"%1\" is missing").arg(key));
        return std::nullopt;
    }
    if (!(v.*is)()) {
        fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(kind)));
        return std::nullopt;
    }
    return v;
}

QString ArchiveReader::text(const QString& key, bool required, const QString& fallback, qsizetype maxLength)
{
    const auto v = member(key, required, &QJsonValue::isString, "a text");
    if (!v)
        return fallback;
    QString s = v->toString();
    // Too long is refused, not cut. The length counts UTF-16 units, so a character outside the
    // basic plane counts as two.
    if (s.size() > maxLength) {
        fail(QStringLiteral("\"%1\" is longer than %2 characters").arg(key, QString::number(maxLength)));
        return fallback;
    }
    return s;
}

std::optional<QString> ArchiveReader::optionalText(const QString& key, qsizetype maxLength)
{
    // Handled before text(), which would report a null as a wrong type. An absent key is
    // undefined, not null, and is caught below, so a present empty text still comes back as a
    // value.
    if (object_.value(key).isNull())
        return std::nullopt;
    const QString s = text(key, false, {}, maxLength);
    if (!ok() || object_.value(key).isUndefined())
        return std::nullopt;
    return s;
}

qint64 ArchiveReader::integer(const QString& key, bool required, qint64 min, qint64 max, qint64 fallback)
{
    const auto v = member(key, required, &QJsonValue::isDouble, "a number");
    if (!v)
        return fallback;
    // JSON numbers arrive as doubles. With limits 1 to 10, 3.0 gives 3, while 2.5 differs from its
    // floor of 2 and fails, as does 11.
    const double d = v->toDouble();
    // Compare as doubles first: converting an out-of-range double is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(min) || d > double(max)) {
        fail(QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(key, QString::number(min),
                                                                              QString::number(max)));
        return fallback;
    }
    return qint64(d);
}

bool ArchiveReader::boolean(const QString& key, bool required, bool fallback)
{
    // Nothing is coerced: 1 or "true" is an error, not true.
    const auto v = member(key, required, &QJsonValue::isBool, "a Boolean");
    return v ? v->toBool() : fallback;
}

std::optional<QJsonObject> ArchiveReader::object(const QString& key, bool required)
{
    const auto v = member(key, required, &QJsonValue::isObject, "an object");
    if (!v)
        return std::nullopt;
    return v->toObject();
}

} // namespace mivo
