#include "webstandin/WebStandIn.h"

#include "support/TestSupport.h"
#include "system/Workspace.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

using namespace mivo;
using namespace mivo::webstandin;

namespace {

// What a test needs of one answer. The status stays 0 when the connection ended without an HTTP
// status.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray location;
};

class WebStandInTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        bypassProxyForLoopback();
        // Must be fatal: after a failed ASSERT in SetUp the test body is skipped, so no request
        // goes to a server that is not listening.
        ASSERT_TRUE(server.start());
    }
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
               const QByteArray& bearer = {})
    {
        QNetworkRequest r(QUrl(server.origin() + pathAndQuery));
        // Redirects must come back as they are. If they were followed, the tests would never see
        // the 302 or its Location, and the last hop uses a scheme that is not HTTP.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!bearer.isEmpty())
            r.setRawHeader("Authorization", "Bearer " + bearer);
        QNetworkReply* reply = nam.sendCustomRequest(r, method, body);
        EXPECT_TRUE(test::waitUntil([&]() { return reply->isFinished(); }));
        // Copied out before the reply is handed to deleteLater; the body can be read only once.
        Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                  reply->rawHeader("Location")};
        reply->deleteLater();
        return out;
    }
    // A body that is not a JSON object gives an empty object, so a missing field reads as an empty
    // string or 0 and fails the comparison instead of crashing.
    QJsonObject json(const Reply& r) { return QJsonDocument::fromJson(r.body).object(); }

    WebStandIn server;
    // Declared after the server, so it is destroyed first and its connections end while the server
    // still exists.
    QNetworkAccessManager nam;
};

TEST_F(WebStandInTest, BrowserStepRedirectsToTheLandingPageAndOnToTheCallbackScheme)
{
    // The redirect address is itself a query value, so its "://" is written as %3A%2F%2F and the
    // slash before loginsuccess as %2F.
    const Reply page = send("GET", QStringLiteral("/oauth/authorize?client_id=abc&response_type=code&redirect_uri=") +
                                       server.origin().replace(QStringLiteral("://"), QStringLiteral("%3A%2F%2F")) +
                                       QStringLiteral("%2Floginsuccess?app=ISOV3"));
    ASSERT_EQ(page.status, 302);
    const QUrl landing(QString::fromUtf8(page.location));
    EXPECT_EQ(landing.path(), QStringLiteral("/loginsuccess"));
    const QString code = QUrlQuery(landing).queryItemValue(QStringLiteral("code"));
    EXPECT_FALSE(code.isEmpty());

    // send puts the server's origin in front, so only the path and query of the landing address
    // are passed on.
    const Reply back = send("GET", landing.path() + QLatin1Char('?') + landing.query());
    ASSERT_EQ(back.status, 302);
    EXPECT_EQ(back.location, (QStringLiteral("mivoisov3://signin?code=") + code).toUtf8());

    // The issued code is accepted by the token exchange even when only issued codes are.
    server.setAcceptAnyCode(false);
    // A code the server never issued; it must fail here, or the success below would prove nothing
    // about the issued one.
    EXPECT_EQ(send("POST", QStringLiteral("/authorize"), R"({"code":"other"})").status, 400);
    const Reply token = send("POST", QStringLiteral("/authorize"), QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson());
    ASSERT_EQ(token.status, 200);
    EXPECT_TRUE(server.isValidAccessToken(json(token).value(QStringLiteral("access_token")).toString()));

    // Without automatic approval the page waits for a person.
    server.setAutoApprove(false);
    EXPECT_EQ(send("GET", QStringLiteral("/oauth/authorize?client_id=a&response_type=code&redirect_uri=x")).status, 200);
    // Only response_type differs from the request above, so the 400 comes from asking for a token
    // instead of a code.
    EXPECT_EQ(send("GET", QStringLiteral("/oauth/authorize?client_id=a&response_type=token&redirect_uri=x")).status, 400);
}

TEST_F(WebStandInTest, AccessTokensCheckThemselvesAcrossInstancesAndCanBeRefused)
{
    const QString token = server.issueAccessToken();
    WebStandIn other;
    // This instance neither issued the token nor was started, so it can judge only by the token
    // itself. One added character is enough to make it invalid.
    EXPECT_TRUE(other.isValidAccessToken(token));
    EXPECT_FALSE(other.isValidAccessToken(token + QLatin1Char('0')));
    EXPECT_FALSE(other.isValidAccessToken(QStringLiteral("mivo-at.abc.def")));

    const Reply mak = send("GET", QStringLiteral("/mak?product=ISO"), {}, token.toUtf8());
    ASSERT_EQ(mak.status, 200);
    EXPECT_TRUE(json(mak).value(QStringLiteral("mak")).isString());
    // The answer also carries an access token, and it must be a new one, not the one sent.
    EXPECT_NE(json(mak).value(QStringLiteral("access_token")).toString(), token);
    server.refuseAccessToken(token);
    // The same request gave 200 above, so refusing overrides a token that is otherwise valid.
    EXPECT_EQ(send("GET", QStringLiteral("/mak?product=ISO"), {}, token.toUtf8()).status, 401);
    EXPECT_EQ(send("GET", QStringLiteral("/v2/users/me")).status, 401);
}

TEST_F(WebStandInTest, SdkTokenIsAnHs256JwtSignedWithTheSharedSecret)
{
    const Reply r = send("POST", QStringLiteral("/sdkjwt?product=ISO"), R"({"meetingNumber":"","role":0})");
    ASSERT_EQ(r.status, 200);
    const QByteArray jwt = json(r).value(QStringLiteral("sdk_jwt")).toString().toUtf8();
    QJsonObject payload;
    EXPECT_TRUE(WebStandIn::verifyJwt(jwt, kDefaultSdkSecret, &payload));
    EXPECT_FALSE(WebStandIn::verifyJwt(jwt, "another secret"));
    // exp is in seconds since the epoch and is compared with the program's clock, not the
    // system's.
    EXPECT_GT(payload.value(QStringLiteral("exp")).toInteger(), Clock::shared().currentDateTime().toSecsSinceEpoch());
}

TEST_F(WebStandInTest, ScriptedAnswersAreUsedInOrderThenNormalServiceResumes)
{
    // Three answers queue up for one endpoint and each request takes one, so the fourth request
    // gets the normal version, 3.0.0.
    server.script(Endpoint::LatestVersion, Answer::withStatus(503));
    server.script(Endpoint::LatestVersion, Answer::malformedBody());
    server.script(Endpoint::LatestVersion, Answer::withBody(R"({"version":"9.9.9"})"));
    EXPECT_EQ(send("GET", QStringLiteral("/latestMivoISOVersion")).status, 503);
    const Reply bad = send("GET", QStringLiteral("/latestMivoISOVersion"));
    EXPECT_EQ(bad.status, 200);
    // The malformed answer still has status 200; only parsing the body shows the fault.
    EXPECT_TRUE(QJsonDocument::fromJson(bad.body).isNull());
    EXPECT_EQ(json(send("GET", QStringLiteral("/latestMivoISOVersion"))).value(QStringLiteral("version")).toString(),
              QStringLiteral("9.9.9"));
    EXPECT_EQ(json(send("GET", QStringLiteral("/latestMivoISOVersion"))).value(QStringLiteral("version")).toString(),
              QStringLiteral("3.0.0"));
    // Scripted answers count as requests too: 503, malformed, 9.9.9 and the normal one make 4.
    EXPECT_EQ(server.requestCount(Endpoint::LatestVersion), 4);
    EXPECT_EQ(send("GET", QStringLiteral("/nowhere")).status, 404);
    // In turn: no status, an unknown endpoint, a status that is not a number, a repeat count of
    // zero, and a number that is no HTTP status.
    for (const char* bad : {"sdkjwt", "nothing=503", "mak=abc", "mak=503*0", "mak=42"})
        EXPECT_FALSE(server.scriptFromText(QString::fromLatin1(bad))) << bad;
    // "502*2" queues the answer twice, so two requests fail and the third is normal. Without a
    // count, as for profile, it is given without a repeat.
    EXPECT_TRUE(server.scriptFromText(QStringLiteral("version=502*2, profile=500")));
    EXPECT_EQ(send("GET", QStringLiteral("/latestMivoISOVersion")).status, 502);
    EXPECT_EQ(send("GET", QStringLiteral("/latestMivoISOVersion")).status, 502);
    EXPECT_EQ(send("GET", QStringLiteral("/latestMivoISOVersion")).status, 200);
    // A known path with a method it does not serve is answered like an unknown path.
    EXPECT_EQ(send("DELETE", QStringLiteral("/mak")).status, 404);
}

TEST_F(WebStandInTest, OversizedAndBrokenRequestsAreRefused)
{
    // Refused with 413 before the upload ends (the client may only see the close).
    const int status = send("POST", QStringLiteral("/authorize"), QByteArray(2 * 1024 * 1024, 'x')).status;
    EXPECT_TRUE(status == 413 || status == 0) << status;
    // The refused upload is not counted, so it never reached the token exchange.
    EXPECT_EQ(server.requestCount(Endpoint::TokenExchange), 0);
    // QNetworkAccessManager writes only well-formed requests, so a broken request line needs a
    // bare socket.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write("NONSENSE\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(test::waitUntil([&]() {
        // The answer may arrive in pieces, so they are gathered until the blank line that ends the
        // headers.
        answer += raw.readAll();
        return answer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 400"));
}

TEST_F(WebStandInTest, EventsRequireATokenAndAKnownRole)
{
    const QByteArray token = server.issueAccessToken().toUtf8();
    const Reply hosted = send("GET", QStringLiteral("/v2/mivo_events/events?role_type=host"), {}, token);
    ASSERT_EQ(hosted.status, 200);
    EXPECT_EQ(json(hosted).value(QStringLiteral("total_records")).toInt(), 2);
    EXPECT_EQ(send("GET", QStringLiteral("/v2/mivo_events/events?role_type=panelist"), {}, token).status, 400);
    // An unknown event is a 400, not a 404, even with a valid token.
    EXPECT_EQ(send("GET", QStringLiteral("/v2/mivo_events/events/ev-999/sessions"), {}, token).status, 400);
    EXPECT_EQ(send("GET", QStringLiteral("/v2/mivo_events/events/ev-100/sessions/ev-100-s1/join_token"), {}, token).status, 200);
    // The same request as the first but without the token, so the 401 can come only from that.
    EXPECT_EQ(send("GET", QStringLiteral("/v2/mivo_events/events?role_type=host")).status, 401);
}

} // namespace
