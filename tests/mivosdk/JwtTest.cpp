/*
 * Signs tokens with signJwt and checks which verdict verifyJwt gives when the secret, the time
 * claims or the form is wrong. The present moment is passed in as a number, so the results do not
 * depend on the machine's clock.
 */
#include "mivosdk/sim/SimJwt.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace mivosdk::sim;

namespace {

const QString kSecret = QStringLiteral("mivoiso-simulated-sdk-secret");
constexpr qint64 kNow = 1800000000;

QString token(qint64 exp, const QString& secret = kSecret)
{
    return signJwt(QJsonObject{{QStringLiteral("iat"), double(kNow - 10)}, {QStringLiteral("exp"), double(exp)}}, secret);
}

TEST(SimJwt, ChecksSignatureTimeAndForm)
{
    const QString good = token(kNow + 3600);
    EXPECT_EQ(verifyJwt(good, kSecret, kNow).check, JwtCheck::Valid);
    EXPECT_EQ(verifyJwt(good, kSecret, kNow).payload.value(QStringLiteral("exp")).toDouble(), double(kNow + 3600));
    EXPECT_EQ(verifyJwt(token(kNow + 3600, QStringLiteral("other")), kSecret, kNow).check, JwtCheck::BadSignature);
    // The second of expiry already counts as expired: with exp equal to kNow the token is refused.
    EXPECT_EQ(verifyJwt(token(kNow), kSecret, kNow).check, JwtCheck::Expired);

    // A payload changed after signing no longer matches its signature.
    auto parts = good.split(QLatin1Char('.'));
    // The header and signature of the good token stay. The new payload uses the same unpadded
    // URL-safe base64, so the check gets as far as the signature and does not stop at Malformed.
    parts[1] = QString::fromLatin1(QJsonDocument(QJsonObject{{QStringLiteral("exp"), double(kNow + 99999)}})
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(verifyJwt(parts.join(QLatin1Char('.')), kSecret, kNow).check, JwtCheck::BadSignature);

    const QString future = signJwt(QJsonObject{{QStringLiteral("nbf"), double(kNow + 3600)}}, kSecret);
    EXPECT_EQ(verifyJwt(future, kSecret, kNow).check, JwtCheck::NotYetValid);

    for (const char* bad : {"", "abc", "a.b", "a.b.c", "..", "e30.e30.", "!!!.???.###"})
        EXPECT_EQ(verifyJwt(QString::fromLatin1(bad), kSecret, kNow).check, JwtCheck::Malformed) << bad;

    // Only HS256 is accepted, whatever the signature.
    const QString none = QStringLiteral("eyJhbGciOiJub25lIn0.e30.c2ln");
    EXPECT_EQ(verifyJwt(none, kSecret, kNow).check, JwtCheck::Malformed);
}

} // namespace
