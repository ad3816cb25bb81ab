#pragma once
// HS256 JSON web tokens, as the sign-in service issues them for the SDK.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace mivosdk::sim {

enum class JwtCheck {
    Valid,
    Malformed,    // not three base64url parts of JSON, or not HS256
    BadSignature, // signed with another secret
    Expired,      // "exp" lies in the past
    NotYetValid,  // "nbf" or "iat" lies in the future (beyond a minute of skew)
};

struct JwtResult {
    JwtCheck check = JwtCheck::Malformed;
    QJsonObject payload;
};

// Checks `token` against `secret` at the time `now` (seconds since 1970).
JwtResult verifyJwt(const QString& token, const QString& secret, qint64 now);

// Makes a token (tests and the local web stand-in).
QString signJwt(const QJsonObject& payload, const QString& secret);

} // namespace mivosdk::sim
