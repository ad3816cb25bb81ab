#include "meeting/auth/UrlRouter.h"

#include "AuthFixture.h"

using namespace mivo;
using namespace mivo::test;

namespace {

TEST(UrlRouterTest, SignInCodeTakesTheCodeMemberOrTheTextAfterTheOnlyEqualsSign)
{
    // A code member is found in any position and percent-decoded, so a%2Bb gives a+b. Without one,
    // a single equals sign is needed: a=b&c=d has two and gives nothing, as does an empty value.
    const QList<QPair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("mivoisov3://signin?code=X"), QStringLiteral("X")},
        {QStringLiteral("mivoisov3://signin?code=abc&state=1"), QStringLiteral("abc")},
        {QStringLiteral("mivoisov3://signin?state=1&code=a%2Bb"), QStringLiteral("a+b")},
        {QStringLiteral("mivooscv5://cb=abc"), QStringLiteral("abc")},
        {QStringLiteral("mivoisov3://cb?token=abc"), QStringLiteral("abc")},
        {QStringLiteral("mivoisov3://cb?a=b&c=d"), std::nullopt},
        {QStringLiteral("mivoisov3://cb"), std::nullopt},
        {QStringLiteral("mivoisov3://signin?code="), std::nullopt},
    };
    for (const auto& [url, code] : cases)
        EXPECT_EQ(UrlRouter::signInCode(url), code) << url.toStdString();
}

class UrlRouterRouting : public AuthFixture {};

TEST_F(UrlRouterRouting, SchemesAreRoutedWithoutRegardToCaseAndOnlyTheFirstUrlCounts)
{
    QStringList links;
    UrlRouter::setMeetingLinkHandler([&](const QString& u) { links << u; });
    // The second URL could start a sign-in, so the unauthenticated status below shows it was
    // ignored.
    UrlRouter::handleOpenURLs({QStringLiteral("MIVOMTG://join?confno=1"), QStringLiteral("mivoisov3://x?code=1")});
    UrlRouter::handleOpenURLs({QStringLiteral("https://example.invalid/?code=1")});
    UrlRouter::handleOpenURLs({});
    settle();
    EXPECT_EQ(links, QStringList({QStringLiteral("MIVOMTG://join?confno=1")}));
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::unauthenticated);

    bool signedIn = false;
    // Observing starts before the URL is handled, and the flag stays set even if the status
    // changes again.
    auto sub = auth().authStatus.observe([&](const AuthStatus& s, const AuthStatus&) {
        signedIn = signedIn || s == AuthStatus::authenticated;
    });
    UrlRouter::handleOpenURLs({QStringLiteral("MivoISOv3://signin?code=fresh")});
    ASSERT_TRUE(until([&]() { return signedIn; }));
    EXPECT_EQ(QJsonDocument::fromJson(standIn->requests(Endpoint::TokenExchange).first().body)
                  .object()
                  .value(QStringLiteral("code"))
                  .toString(),
              QStringLiteral("fresh"));
    // The handler is static and refers to the local list.
    UrlRouter::setMeetingLinkHandler({});
}

} // namespace
