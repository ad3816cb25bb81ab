/*
 * Makes and checks HS256 tokens of the form header.payload.signature. signJwt() encodes both JSON
 * parts and signs the joined text; verifyJwt() takes the same path backwards, decoding the parts
 * before it compares the signature and then looks at the times. Both use the same base64url
 * options and the same mac(), which must stay in step or tokens made here would no longer verify.
 */
#include "mivosdk/sim/SimJwt.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace mivosdk::sim {

namespace {
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray& data, const QString& secret)
{
    return QMessageAuthenticationCode::hash(data, secret.toUtf8(), QCryptographicHash::Sha256);
}

// Constant-time comparison of two signatures.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<QJsonObject> decodePart(const QByteArray& part)
{
    // The abort option makes a character outside the alphabet an error; by default Qt would skip
    // it.
    auto decoded = QByteArray::fromBase64Encoding(part, kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(*decoded, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

JwtResult verifyJwt(const QString& token, const QString& secret, qint64 now)
{
    JwtResult r;
    const QByteArray raw = token.trimmed().toUtf8();
    const auto parts = raw.split('.');
    // split() keeps empty parts, so "a..b" also yields three and needs the emptiness tests.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return r;
    const auto header = decodePart(parts[0]);
    const auto payload = decodePart(parts[1]);
    auto signature = QByteArray::fromBase64Encoding(parts[2], kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!header || !payload || !signature)
        return r;
    // A missing or non-string "alg" reads as an empty string and is refused here.
    if (header->value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return r;
    // Set before the remaining checks, so a result other than Valid can carry a payload; callers
    // must look at check first.
    r.payload = *payload;
    // The signature covers the encoded text as received. Encoding the parsed JSON again could
    // change spacing or key order and so the bytes.
    if (!sameBytes(mac(parts[0] + '.' + parts[1], secret), *signature)) {
        r.check = JwtCheck::BadSignature;
        return r;
    }
    // The skew applies to "nbf" and "iat" only. With now = 1000, an "exp" of 1000 has expired, an
    // "nbf" of 1060 passes and one of 1061 doesn't.
    constexpr qint64 skew = 60;
    const auto exp = payload->value(QStringLiteral("exp"));
    if (exp.isDouble() && qint64(exp.toDouble()) <= now) {
        r.check = JwtCheck::Expired;
        return r;
    }
    for (const char* key : {"nbf", "iat"}) {
        const auto v = payload->value(QLatin1String(key));
        if (v.isDouble() && qint64(v.toDouble()) > now + skew) {
            r.check = JwtCheck::NotYetValid;
            return r;
        }
    }
    r.check = JwtCheck::Valid;
    return r;
}

QString signJwt(const QJsonObject& payload, const QString& secret)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray h = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(kB64);
    const QByteArray p = QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(kB64);
    const QByteArray signingInput = h + '.' + p;
    return QString::fromLatin1(signingInput + '.' + mac(signingInput, secret).toBase64(kB64));
}

} // namespace mivosdk::sim
