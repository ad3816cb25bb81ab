#include "AuthFixture.h"

#include "core/TimerService.h"
#include "system/Workspace.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

using namespace mivo;
using namespace mivo::test;

namespace {

const QString kNetwork503 = QStringLiteral("A network error occurred with status code: 503");

class AuthServiceTest : public AuthFixture {
protected:
    // Becomes true when authorizeSDK calls back, after a failure as well as after a success.
    bool jwtFinished = false;
    void authorize()
    {
        // Without the reset, a second call in one test would be taken for finished at once.
        jwtFinished = false;
        auth().authorizeSDK([this]() { jwtFinished = true; });
    }
    bool signedIn() const { return AuthService::shared().authStatus.get() == AuthStatus::authenticated; }

    // A browser sign-in that ends (either way).
    void browserSignIn(const QString& code)
    {
        bool done = false;
        // The callback also follows a failed exchange, which leaves the status inProgress, so
        // callers check the status themselves.
        auth().handleSignInWith(code, [&]() { done = true; });
        ASSERT_TRUE(until([&]() { return done; }));
        settle();
    }
};

TEST_F(AuthServiceTest, SdkTokenRefusedWith503ThreeTimesMakesThreeRequestsAndRecordsTheFailure)
{
    // Three refusals use up the whole allowance: the first request and two retries. The number
    // logged is what is left after the failed request, hence 2, 1, 0.
    standIn->script(Endpoint::SDKToken, Answer::withStatus(503), 3);
    authorize();
    ASSERT_TRUE(until([&]() { return jwtFinished; }));
    settle();

    EXPECT_EQ(standIn->requestCount(Endpoint::SDKToken), 3);
    EXPECT_EQ(textsStartingWith(QStringLiteral("Auth: getJWT — HTTP ")),
              QStringList({QStringLiteral("Auth: getJWT — HTTP 503, retries remaining: 2"),
                           QStringLiteral("Auth: getJWT — HTTP 503, retries remaining: 1"),
                           QStringLiteral("Auth: getJWT — HTTP 503, retries remaining: 0")}));
    // One line from getJWT for each failed request, then a single one from authorizeSDK when it
    // gives up: four in all.
    EXPECT_EQ(texts(MISOLibLogLevelError),
              QStringList({QStringLiteral("Auth: getJWT failed — ") + kNetwork503,
                           QStringLiteral("Auth: getJWT failed — ") + kNetwork503,
                           QStringLiteral("Auth: getJWT failed — ") + kNetwork503,
                           QStringLiteral("Auth: authorizeSDK failed — ") + kNetwork503}));
    EXPECT_EQ(texts(MISOLibLogLevelVerbose).count(QStringLiteral("Auth: getJWT started")), 3);
    EXPECT_EQ(auth().errorDetails.get().title, QStringLiteral("SDK Authorization Error"));
    EXPECT_EQ(auth().errorDetails.get().message, kNetwork503 + QStringLiteral(" while trying to authenticate SDK"));
    EXPECT_TRUE(auth().didError.get());
    EXPECT_FALSE(auth().sdkIsAuthorized.get());
    EXPECT_FALSE(texts().contains(QStringLiteral("Auth: authorizeSDK — calling sdkAuth with JWT")));
}

TEST_F(AuthServiceTest, SdkTokenAfterOne500IsFetchedOnTheSecondRequest)
{
    standIn->script(Endpoint::SDKToken, Answer::withStatus(500));
    authorize();
    ASSERT_TRUE(until([&]() { return jwtFinished; }));
    settle();
    EXPECT_EQ(standIn->requestCount(Endpoint::SDKToken), 2);
    EXPECT_EQ(textsStartingWith(QStringLiteral("Auth: getJWT — HTTP ")),
              QStringList({QStringLiteral("Auth: getJWT — HTTP 500, retries remaining: 2")}));
    EXPECT_TRUE(texts().contains(QStringLiteral("Auth: getJWT — JWT received successfully")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Auth: authorizeSDK — calling sdkAuth with JWT")));
    EXPECT_FALSE(auth().didError.get());
    EXPECT_EQ(auth().errorDetails.get(), ErrorDetails{});
    // The request the sign-in service saw.
    const auto req = standIn->requests(Endpoint::SDKToken).first();
    EXPECT_EQ(req.query.queryItemValue(QStringLiteral("product")), QStringLiteral("ISO"));
    EXPECT_EQ(req.headers.value("content-type"), QByteArray("application/json"));
    // Compared as parsed objects, so spacing and member order don't count; role must be the number
    // 0 and meetingNumber an empty text.
    EXPECT_EQ(QJsonDocument::fromJson(req.body).object(),
              QJsonObject({{QStringLiteral("meetingNumber"), QString()}, {QStringLiteral("role"), 0}}));
}

TEST_F(AuthServiceTest, SdkTokenTimeOutIsATransportFailureAndIsNotRetried)
{
    standIn->script(Endpoint::SDKToken, Answer::noAnswer());
    authorize();
    // The request must be on its way before the clock moves, or the timeout would not be running
    // yet.
    ASSERT_TRUE(until([&]() { return standIn->requestCount(Endpoint::SDKToken) == 1; }));
    // Still waiting at 9.9 s, finished at 10.1 s: the two steps put the timeout between them.
    advance(secondsF(9.9));
    settle();
    EXPECT_FALSE(jwtFinished);
    advance(secondsF(0.2));
    ASSERT_TRUE(until([&]() { return jwtFinished; }));
    settle();
    EXPECT_EQ(standIn->requestCount(Endpoint::SDKToken), 1);
    EXPECT_TRUE(auth().didError.get());
    // A transport failure raises didError but leaves errorDetails as it was, here at its default.
    EXPECT_EQ(auth().errorDetails.get(), ErrorDetails{});
    EXPECT_TRUE(logged(MISOLibLogLevelError, QStringLiteral("Auth: getJWT failed — The request timed out.")));
}

TEST_F(AuthServiceTest, BadSdkTokenBodiesAreRefusedWithoutRetry)
{
    // Each answer has a different defect in its body, and the text names it, so a body refused for
    // the wrong reason fails the test. Unlike a 503, a bad body isn't asked for again: one request
    // per case.
    const QList<QPair<Answer, QString>> cases = {
        {Answer::withBody(R"({"token":"x"})"), QStringLiteral("member \"sdk_jwt\" is missing")},
        {Answer::withBody(R"({"sdk_jwt":42})"), QStringLiteral("member \"sdk_jwt\" is not text")},
        {Answer::malformedBody(), QStringLiteral("isn't in the correct format")},
        {Answer::withBody(R"(["sdk_jwt"])"), QStringLiteral("isn't a JSON object")},
        {Answer::oversized(2 * 1024 * 1024), QStringLiteral("too large")},
    };
    for (const auto& [answer, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        // Lines and requests of the case before would otherwise be counted in this one.
        lines.clear();
        standIn->clearRequests();
        standIn->script(Endpoint::SDKToken, answer);
        authorize();
        ASSERT_TRUE(until([&]() { return jwtFinished; }));
        settle();
        EXPECT_EQ(standIn->requestCount(Endpoint::SDKToken), 1);
        EXPECT_TRUE(auth().didError.get());
        EXPECT_EQ(auth().errorDetails.get(), ErrorDetails{});
        const QStringList failures = textsStartingWith(QStringLiteral("Auth: getJWT failed — "));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(text)) << failures[0].toStdString();
    }
}

TEST_F(AuthServiceTest, NonHttpAnswerIsAnInvalidResponse)
{
    // A file origin answers a GET without an HTTP status.
    const QString dir = testRoot() + QStringLiteral("/nonhttp");
    QDir().mkpath(dir);
    // The key request's path ends in mak, so with a directory as origin this file is what it
    // reads. The content is a valid key answer, which leaves the lacking HTTP status as the one
    // reason to refuse it.
    QFile f(dir + QStringLiteral("/mak"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"mak":"m","access_token":"t"})");
    f.close();
    auto config = ServiceConfig::current();
    config.signInOrigin = QUrl::fromLocalFile(dir).toString();
    ServiceConfig::setCurrent(config);
    // Without a stored token the launch sign-in would end before sending a request.
    storeToken(QStringLiteral("stored"));
    bool done = false;
    auth().signInFromSavedCredentials([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    settle();
    EXPECT_TRUE(logged(MISOLibLogLevelError, QStringLiteral("Auth: getMAK failed — Other"))) << texts().join(QLatin1Char(10)).toStdString();
    EXPECT_EQ(auth().errorDetails.get(), (ErrorDetails{QStringLiteral("Error"), QStringLiteral("Other")}));
    EXPECT_TRUE(auth().didError.get());
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::unauthenticated);
}

TEST_F(AuthServiceTest, RecordingAFailureFollowsTheErrorKind)
{
    struct Case {
        AuthFailure failure;
        std::optional<ErrorDetails> expected; // none: unchanged
    };
    // Errors with a status take the caller's title and add the service's number in brackets: 401
    // for mak ends in "authenticate user (2)" under the title "T". The other authorisation errors
    // here bring the fixed title "Error". Transport and decoding failures change no details at
    // all.
    const QList<Case> cases = {
        {AuthFailure::of(AuthorizationError::networkError(401, AuthServiceData::mak)),
         ErrorDetails{QStringLiteral("T"), QStringLiteral("A network error occurred with status code: 401 while trying to authenticate user (2)")}},
        {AuthFailure::of(AuthorizationError::networkError(500, AuthServiceData::accessToken)),
         ErrorDetails{QStringLiteral("T"), QStringLiteral("A network error occurred with status code: 500 while trying to authenticate user (1)")}},
        {AuthFailure::of(AuthorizationError::of(AuthorizationError::Case::notSignedIn)),
         ErrorDetails{QStringLiteral("Error"), QStringLiteral("No existing verification found")}},
        {AuthFailure::of(AuthorizationError::of(AuthorizationError::Case::decodingError)),
         ErrorDetails{QStringLiteral("Error"), QStringLiteral("Other")}},
        {AuthFailure::transport(QStringLiteral("Connection refused")), std::nullopt},
        {AuthFailure::decoding(QStringLiteral("bad")), std::nullopt},
    };
    for (const auto& c : cases) {
        // A marker instead of empty details, so that "left unchanged" can be told from "cleared".
        auth().errorDetails = ErrorDetails{QStringLiteral("before"), QStringLiteral("before")};
        auth().didError = false;
        auth().recordFailure(c.failure, QStringLiteral("T"));
        EXPECT_TRUE(auth().didError.get());
        EXPECT_EQ(auth().errorDetails.get(), c.expected.value_or(ErrorDetails{QStringLiteral("before"), QStringLiteral("before")}));
    }
}

TEST_F(AuthServiceTest, IdentityExpiryIsLoggedAndKeepsTheAuthorisationAsItIs)
{
    // Run from both values, since a handler that forced the flag one way would pass with the
    // other.
    for (const bool authorised : {true, false}) {
        lines.clear();
        auth().sdkIsAuthorized = authorised;
        auth().onMivoAuthIdentityExpired();
        settle();
        EXPECT_EQ(auth().sdkIsAuthorized.get(), authorised);
        EXPECT_EQ(texts(), QStringList{QStringLiteral("Auth: onMivoAuthIdentityExpired — SDK auth identity has expired")});
        EXPECT_TRUE(logged(MISOLibLogLevelWarning, QStringLiteral("Auth: onMivoAuthIdentityExpired — SDK auth identity has expired")));
    }
    EXPECT_EQ(standIn->requestCount(Endpoint::SDKToken), 0);
}

TEST_F(AuthServiceTest, SdkAuthResultsSetTheFlagOnTheMainThread)
{
    auth().onMivoSDKAuthReturn(0);
    EXPECT_FALSE(auth().sdkIsAuthorized.get()); // queued, not inline
    settle();
    EXPECT_TRUE(auth().sdkIsAuthorized.get());
    EXPECT_TRUE(logged(MISOLibLogLevelInfo, QStringLiteral("Auth: onMivoSDKAuthReturn — SDK authorization successful")));
    EXPECT_EQ(texts().last(), QStringLiteral("Auth: onMivoSDKAuthReturn — meeting service delegates configured"));
    auth().onMivoSDKAuthReturn(11);
    settle();
    EXPECT_FALSE(auth().sdkIsAuthorized.get());
    EXPECT_TRUE(logged(MISOLibLogLevelError,
                       QStringLiteral("Auth: onMivoSDKAuthReturn — SDK authorization failed with error code 11")));
}

// ---- user sign-in ----

TEST_F(AuthServiceTest, BrowserSignInExchangesTheCodeAndStoresTheTokenOfTheMakAnswer)
{
    // The way through: the code is exchanged for an access token, that token is the bearer of the
    // key request, and the key's answer brings another token, which is the one to be stored.
    browserSignIn(QStringLiteral("code-1"));
    ASSERT_TRUE(signedIn());
    ASSERT_EQ(standIn->requestCount(Endpoint::TokenExchange), 1);
    const auto exchange = standIn->requests(Endpoint::TokenExchange).first();
    EXPECT_EQ(QJsonDocument::fromJson(exchange.body).object().value(QStringLiteral("code")).toString(), QStringLiteral("code-1"));
    // Decoded in full because the address is percent-encoded inside the query.
    EXPECT_EQ(exchange.query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              standIn->origin() + QStringLiteral("/loginsuccess?app=ISOV3"));
    EXPECT_EQ(exchange.query.queryItemValue(QStringLiteral("product")), QStringLiteral("ISOV3"));
    ASSERT_EQ(standIn->requestCount(Endpoint::MAK), 1);
    const QString exchanged = standIn->requests(Endpoint::MAK).first().bearer();
    const auto stored = storedToken();
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, exchanged); // the MAK answer's token replaces the exchanged one
    EXPECT_TRUE(standIn->isValidAccessToken(*stored));
    // Must exist before the lines below use it; signing in is what starts it.
    ASSERT_NE(auth().makRefreshTimer(), nullptr);
    EXPECT_TRUE(auth().makRefreshTimer()->isRunning());
    EXPECT_EQ(auth().makRefreshTimer()->name(), QStringLiteral("MAK Updater"));
    // In seconds: 45 minutes times 60.
    EXPECT_EQ(auth().makRefreshTimer()->interval(), 2700.0);
    EXPECT_TRUE(texts().contains(QStringLiteral("Auth: handleSignIn completed successfully")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Auth: no stored access token, fetching new one")));
}

TEST_F(AuthServiceTest, BrowserSignInWithAValidStoredTokenIgnoresTheCode)
{
    // The stored token is tried first; a code is exchanged only when there is none or it is
    // refused.
    storeToken(standIn->issueAccessToken());
    browserSignIn(QStringLiteral("unused"));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(standIn->requestCount(Endpoint::TokenExchange), 0);
    EXPECT_TRUE(texts().contains(QStringLiteral("Auth: found existing access token in keychain")));
}

TEST_F(AuthServiceTest, BrowserSignInWithARefusedStoredTokenExchangesTheFreshCode)
{
    // Issued and then refused, so the token is found in the keychain and fails only at the key
    // request.
    const QString stale = standIn->issueAccessToken();
    standIn->refuseAccessToken(stale);
    storeToken(stale);
    browserSignIn(QStringLiteral("fresh"));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(standIn->requestCount(Endpoint::MAK), 4); // three refusals, then the new token
    EXPECT_EQ(standIn->requestCount(Endpoint::TokenExchange), 1);
    const auto stored = storedToken();
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, stale);
    EXPECT_TRUE(standIn->isValidAccessToken(*stored));
}

TEST_F(AuthServiceTest, BrowserSignInFailureStaysInProgressWithLoginFailed)
{
    // Three answers, so that retries meet the refusal as well and none gets the normal answer.
    standIn->script(Endpoint::TokenExchange, Answer::withStatus(400), 3);
    browserSignIn(QStringLiteral("bad"));
    // A failed browser sign-in stays inProgress, whereas a failed launch sign-in goes back to
    // unauthenticated.
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::inProgress);
    EXPECT_EQ(auth().errorDetails.get().title, QStringLiteral("Login failed"));
    EXPECT_EQ(auth().errorDetails.get().message,
              QStringLiteral("A network error occurred with status code: 400 while trying to authenticate user (1)"));
    EXPECT_FALSE(storedToken());
    EXPECT_EQ(standIn->requestCount(Endpoint::MAK), 0);
}

TEST_F(AuthServiceTest, BadTokenExchangeBodyIsADecodingError)
{
    // The member is present but a number, not text. Such an answer isn't asked for again, and as
    // it carries no failing status the details say "Error" and "Other" instead of "Login failed".
    standIn->script(Endpoint::TokenExchange, Answer::withBody(R"({"access_token":7})"));
    browserSignIn(QStringLiteral("c"));
    EXPECT_TRUE(logged(MISOLibLogLevelWarning, QStringLiteral("Auth: fetchAccessToken — failed to decode response")));
    EXPECT_EQ(auth().errorDetails.get(), (ErrorDetails{QStringLiteral("Error"), QStringLiteral("Other")}));
    EXPECT_EQ(standIn->requestCount(Endpoint::TokenExchange), 1);
}

TEST_F(AuthServiceTest, BadKeyAnswersLeaveTheStoredTokenAsItWas)
{
    const QString stored = standIn->issueAccessToken();
    storeToken(stored);
    // Set by hand, as getAndRefreshMAK sends nothing unless signed in, and a real sign-in would
    // already replace the stored token.
    auth().authStatus = AuthStatus::authenticated;
    // The second and third answers hold a usable mak but no usable token. They must be refused as
    // a whole, or the stored token would be overwritten with nothing.
    const QList<QPair<Answer, QString>> cases = {
        {Answer::withBody(R"({"access_token":"t"})"), QStringLiteral("member \"mak\" is missing")},
        {Answer::withBody(R"({"mak":"m","access_token":null})"), QStringLiteral("member \"access_token\" is not text")},
        {Answer::withBody(R"({"mak":"m","access_token":""})"), QStringLiteral("\"access_token\" is empty")},
        {Answer::malformedBody(), QStringLiteral("isn't in the correct format")},
        {Answer::oversized(3 * 1024 * 1024), QStringLiteral("too large")},
    };
    for (const auto& [answer, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        lines.clear();
        standIn->clearRequests();
        standIn->script(Endpoint::MAK, answer);
        // Unset until the callback runs, then empty for success or the error's text. An unexpected
        // success therefore fails the contains() check.
        std::optional<QString> error;
        auth().getAndRefreshMAK([&](const auto& r) { error = r.ok() ? QString() : r.error().description(); });
        ASSERT_TRUE(until([&]() { return error.has_value(); }));
        EXPECT_TRUE(error->contains(text)) << error->toStdString();
        EXPECT_EQ(standIn->requestCount(Endpoint::MAK), 1);
        // The failed renewal costs neither the token nor the sign-in.
        EXPECT_EQ(storedToken(), stored);
        EXPECT_TRUE(signedIn());
    }
}

TEST_F(AuthServiceTest, LaunchWithoutStoredTokenSendsNothing)
{
    bool done = false;
    auth().signInFromSavedCredentials([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    EXPECT_EQ(texts(), QStringList({QStringLiteral("Auth: signInFromSavedCredentials started"),
                                    QStringLiteral("Auth: no saved credentials found in keychain, skipping auto sign-in")}));
    EXPECT_TRUE(standIn->allRequests().isEmpty());
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::unauthenticated);
}

TEST_F(AuthServiceTest, LaunchWithStoredTokenSignsInWithoutTheBrowser)
{
    storeToken(standIn->issueAccessToken());
    bool done = false;
    auth().signInFromSavedCredentials([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(standIn->requestCount(Endpoint::AuthorizePage), 0);
    EXPECT_EQ(standIn->requestCount(Endpoint::TokenExchange), 0);
    EXPECT_TRUE(texts().contains(QStringLiteral("Auth: signInFromSavedCredentials completed successfully")));
}

TEST_F(AuthServiceTest, LaunchWithRefusedTokenSignsOutAndForgetsIt)
{
    // Refuses whatever token is sent, so all three attempts fail and the launch ends in a sign-out
    // that deletes the token.
    standIn->refuseAllAccessTokens(true);
    storeToken(standIn->issueAccessToken());
    bool done = false;
    auth().signInFromSavedCredentials([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    settle();
    EXPECT_EQ(standIn->requestCount(Endpoint::MAK), 3);
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::unauthenticated);
    EXPECT_FALSE(storedToken());
    EXPECT_EQ(auth().errorDetails.get().title, QStringLiteral("Login failed"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Auth: signOut completed — credentials cleared")));
}

TEST_F(AuthServiceTest, MakAfterOne500StartsTheTimerOnce)
{
    storeToken(standIn->issueAccessToken());
    standIn->script(Endpoint::MAK, Answer::withStatus(500));
    bool done = false;
    auth().signInFromSavedCredentials([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(textsStartingWith(QStringLiteral("Auth: getMAK — HTTP ")),
              QStringList({QStringLiteral("Auth: getMAK — HTTP 500, retries remaining: 2")}));
    // Captures the console around this one call; a timer that is already running must be left
    // alone without a word.
    testing::internal::CaptureStdout();
    auth().startMAKRefreshTimer(); // a second success: same timer, period not reset
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()), QString());
}

TEST_F(AuthServiceTest, RefreshTimerFetchesANewKeyEvery45MinutesAndSurvivesFailures)
{
    storeToken(standIn->issueAccessToken());
    bool done = false;
    auth().signInFromSavedCredentials([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    const auto first = storedToken();
    // One second short of 2700 s: the count is still the 1 from signing in. The next second makes
    // the period full.
    advance(secondsF(2699));
    settle();
    EXPECT_EQ(standIn->requestCount(Endpoint::MAK), 1);
    advance(secondsF(1));
    // Waits for the token rather than the count, which rises as the request arrives, before the
    // answer is stored.
    ASSERT_TRUE(until([&]() { return storedToken() != first; }));
    EXPECT_EQ(standIn->requestCount(Endpoint::MAK), 2);

    // A failed refresh: logged, still signed in, token kept.
    const auto second = storedToken();
    // All three attempts must fail; with fewer, a retry would succeed and store a new token.
    standIn->script(Endpoint::MAK, Answer::withStatus(502), 3);
    advance(secondsF(2700));
    ASSERT_TRUE(until([&]() { return texts().contains(QStringLiteral(
                                  "Failed to update MAK: A network error occurred with status code: 502")); }));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(storedToken(), second);
}

TEST_F(AuthServiceTest, OnDemandRefreshCases)
{
    // Not signed in: nothing.
    std::optional<bool> hadKey;
    // Checked right after the call, without waiting: the callback runs before getAndRefreshMAK
    // returns. hadKey false means it ran and brought no key; unset would mean it never ran.
    auth().getAndRefreshMAK([&](const auto& r) { hadKey = r.ok() && r.value().has_value(); });
    EXPECT_EQ(hadKey, std::optional<bool>(false));
    EXPECT_TRUE(standIn->allRequests().isEmpty());

    // Signed in, token gone, in a meeting: warns, stays signed in.
    auth().authStatus = AuthStatus::authenticated;
    bool meeting = true;
    // Asked through a reference, so setting meeting to false below changes the answer without a
    // new provider.
    auth().setInMeetingProvider([&]() { return meeting; });
    hadKey.reset();
    auth().getAndRefreshMAK([&](const auto& r) { hadKey = r.ok() && r.value().has_value(); });
    settle();
    EXPECT_EQ(hadKey, std::optional<bool>(false));
    EXPECT_TRUE(logged(MISOLibLogLevelWarning, QStringLiteral("Auth: getAndRefreshMAK — no access token in keychain")));
    EXPECT_TRUE(signedIn());

    // Outside a meeting: signs out.
    meeting = false;
    auth().getAndRefreshMAK([](const auto&) {});
    settle();
    EXPECT_TRUE(logged(MISOLibLogLevelWarning,
                       QStringLiteral("Auth: getAndRefreshMAK — no access token in keychain, signing out")));
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::unauthenticated);
}

TEST_F(AuthServiceTest, SignOutInAMeetingLeavesItAndClearsEverything)
{
    browserSignIn(QStringLiteral("c"));
    UserInformationService::shared().myUserInfo = UserInformation{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A B"), {}, 1};
    auth().setInMeetingProvider([]() { return true; });
    std::vector<AuthStatus> seen;
    // Observed from here on, after the sign-in, so the list holds the steps of the sign-out alone.
    auto sub = auth().authStatus.observe([&](const AuthStatus& s, const AuthStatus&) { seen.push_back(s); });
    bool done = false;
    auth().signOut([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    EXPECT_EQ(seen, (std::vector<AuthStatus>{AuthStatus::inProgress, AuthStatus::unauthenticated}));
    EXPECT_TRUE(logged(MISOLibLogLevelInfo, QStringLiteral("Auth: leaving meeting before sign out")));
    EXPECT_FALSE(storedToken());
    EXPECT_FALSE(UserInformationService::shared().myUserInfo.get().has_value());
    // The timer object stays after the sign-out; it is only stopped.
    EXPECT_FALSE(auth().makRefreshTimer()->isRunning());
    EXPECT_FALSE(auth().didError.get());
}

TEST_F(AuthServiceTest, SignOutWhileARefreshIsOutLeavesNoTokenStored)
{
    browserSignIn(QStringLiteral("c"));
    // Holds the answer back so that the sign-out falls between the request and its answer, which
    // brings a new token.
    standIn->script(Endpoint::MAK, Answer::delayed(150));
    bool refreshed = false;
    auth().getAndRefreshMAK([&](const auto&) { refreshed = true; });
    // The second key request, the first being that of the sign-in. Waiting for it makes sure the
    // old token has gone out before it is deleted.
    ASSERT_TRUE(until([&]() { return standIn->requestCount(Endpoint::MAK) == 2; }));
    auth().signOut();
    // The refresh still calls back, and only then can the check show that its late token was not
    // stored.
    ASSERT_TRUE(until([&]() { return refreshed; }));
    settle();
    EXPECT_FALSE(storedToken());
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::unauthenticated);
    EXPECT_FALSE(auth().makRefreshTimer()->isRunning());
}

TEST_F(AuthServiceTest, KeychainReadAfterSaveSeesTheNewToken)
{
    // Repeated because an ordering fault might show only now and then.
    for (int i = 0; i < 20; ++i) {
        const QString t = QStringLiteral("token-%1").arg(i);
        storeToken(t);
        EXPECT_EQ(storedToken(), t);
        KeychainWrapper::shared().deleteItem(accessTokenKey(), keychainAccount());
        EXPECT_FALSE(storedToken());
    }
}

TEST_F(AuthServiceTest, LoginLinkOpensTheAuthorisationPageWithItsQuery)
{
    QUrl opened;
    Workspace::shared().setOpener([&](const QUrl& u) {
        opened = u;
        return true;
    });
    auth().redirectToLoginLink();
    // Removed before the test ends, as the lambda refers to the local opened.
    Workspace::shared().setOpener({});
    settle();
    const QString text = opened.toString(QUrl::FullyEncoded);
    const QString port = QString::number(standIn->port());
    // Inside redirect_uri the colon after http and the slashes are escaped, while the colon before
    // the port, the "?" and the last "=" stay as they are. Comparing the encoded text fixes this
    // exact form.
    EXPECT_EQ(text, standIn->origin() + QStringLiteral("/oauth/authorize?client_id=Rk7wNd2LxVq9TbMe3HsZpA&response_type=code"
                                                       "&redirect_uri=http%3A%2F%2F127.0.0.1:") +
                        port + QStringLiteral("%2Floginsuccess?app=ISOV3"));
    EXPECT_TRUE(logged(MISOLibLogLevelVerbose, QStringLiteral("Auth: opened sign-in URL in default browser")));
}

TEST_F(AuthServiceTest, SimulatedBrowserCompletesTheSignInThroughTheCallback)
{
    QStringList delivered;
    Workspace::shared().setApplicationURLHandler([&](const QStringList& urls) { delivered += urls; });
    Workspace::shared().setOpener([](const QUrl& u) { return SimulatedBrowser::open(u); });
    auth().redirectToLoginLink();
    // The opener has been called by the time redirectToLoginLink returns. The URL handler must
    // stay longer, as the delivery comes later.
    Workspace::shared().setOpener({});
    ASSERT_TRUE(until([&]() { return !delivered.isEmpty(); }));
    Workspace::shared().setApplicationURLHandler({});
    EXPECT_TRUE(delivered.first().startsWith(QStringLiteral("mivoisov3://signin?code=")));
    EXPECT_EQ(standIn->requestCount(Endpoint::LandingPage), 1);
}

TEST_F(AuthServiceTest, NoSecretReachesTheLog)
{
    browserSignIn(QStringLiteral("secret-code-123"));
    const QString exchanged = standIn->requests(Endpoint::MAK).first().bearer();
    const auto stored = storedToken();
    ASSERT_TRUE(stored);
    bool done = false;
    // The key is known only from this answer, so the lines are searched in here. A failed ASSERT
    // leaves just the lambda; done then stays false and the wait below fails too.
    auth().getAndRefreshMAK([&](const auto& r) {
        ASSERT_TRUE(r.ok() && r.value());
        const QString mak = r.value()->mak;
        for (const auto& [level, text] : lines)
            EXPECT_FALSE(text.contains(mak)) << text.toStdString();
        done = true;
    });
    ASSERT_TRUE(until([&]() { return done; }));
    authorize();
    ASSERT_TRUE(until([&]() { return jwtFinished; }));
    settle();
    for (const auto& [level, text] : lines) {
        // Known values are searched for in full. The last two are fragments, which catch tokens
        // the test never gets to see; eyJ is how an encoded JWT starts.
        for (const QString& secret : {QStringLiteral("secret-code-123"), exchanged, *stored, QStringLiteral("mivo-at."),
                                      QStringLiteral("eyJ")})
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
}

} // namespace
