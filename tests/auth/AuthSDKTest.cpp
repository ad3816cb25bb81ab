// Authorisation of the simulated meeting SDK with tokens of the stand-in.

#include "AuthFixture.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/SimMeeting.h"

using namespace mivo;
using namespace mivo::test;
using namespace mivosdk::sim;

namespace {

class AuthSDKTest : public AuthFixture {
protected:
    void SetUp() override
    {
        AuthFixture::SetUp();
        // Has to be set before SimMeeting is built from config.
        config.authOnWorkerThread = true;
        MivoSDK::setSharedSDK(std::make_shared<SimMeeting>(config));
    }
    void TearDown() override
    {
        // Taken out before the base fixture is torn down, the reverse of SetUp.
        MivoSDK::setSharedSDK(nullptr);
        AuthFixture::TearDown();
    }
    // Runs one authorisation in two stages. The callback of authorizeSDK tells only that the token
    // was handed over; the SDK's result comes after config.authDelay on the test clock. The log
    // prefix waited for begins the lines of success and of refusal alike, so callers must check
    // sdkIsAuthorized themselves. Use it once per test: an earlier result line would end the
    // second wait at once.
    void authorise()
    {
        bool tokenHandedOver = false;
        auth().authorizeSDK([&]() { tokenHandedOver = true; });
        ASSERT_TRUE(until([&]() { return tokenHandedOver; }));
        advance(config.authDelay);
        ASSERT_TRUE(until([&]() { return texts().filter(QStringLiteral("Auth: onMivoSDKAuthReturn")).size() > 0; }));
        settle();
    }
    SimConfig config;
};

TEST_F(AuthSDKTest, StandInTokenAuthorisesTheSdkAndInstallsTheDelegatesInOrder)
{
    ASSERT_TRUE(auth().setupSDK());
    settle();
    EXPECT_TRUE(logged(MISOLibLogLevelInfo, QStringLiteral("Auth: SDK initialized successfully")));
    QStringList installed;
    // Each installer notes its row number when it runs, not when it is registered, so the list
    // gives the order of installation: 0, 2, 6.
    for (auto row : {SDKDelegateRow::SignInterpretation, SDKDelegateRow::MeetingService, SDKDelegateRow::Reaction})
        auth().setDelegateInstaller(row, [&installed, row](MivoSDKMeetingService&) { installed << QString::number(int(row)); });
    bool devices = false;
    auth().setDeviceSetup([&]() { devices = true; });
    authorise();
    EXPECT_TRUE(auth().sdkIsAuthorized.get());
    EXPECT_EQ(installed, QStringList({QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("6")}));
    EXPECT_TRUE(devices);
    EXPECT_EQ(texts().last(), QStringLiteral("Auth: onMivoSDKAuthReturn — meeting service delegates configured"));
    EXPECT_NE(MivoSDK::sharedSDK().getMeetingService(), nullptr);
}

TEST_F(AuthSDKTest, TokenSignedWithAnotherSecretIsRefusedBySdk)
{
    ASSERT_TRUE(auth().setupSDK());
    standIn->setSdkSecret("another secret");
    authorise();
    EXPECT_FALSE(auth().sdkIsAuthorized.get());
    EXPECT_TRUE(logged(MISOLibLogLevelError,
                       QStringLiteral("Auth: onMivoSDKAuthReturn — SDK authorization failed with error code 11")));
}

TEST_F(AuthSDKTest, ExpiredIdentityInAMeetingIsOnlyLogged)
{
    ASSERT_TRUE(auth().setupSDK());
    authorise();
    ASSERT_TRUE(auth().sdkIsAuthorized.get());
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    ASSERT_NE(service, nullptr);
    MivoSDKJoinMeetingElements e;
    e.setMeetingNumber(81234567890LL);
    e.setDisplayName(QStringLiteral("Operator"));
    ASSERT_EQ(service->joinMeeting(e), MivoSDKError_Success);
    advance(config.connectDelay);
    settle();
    ASSERT_EQ(service->getMeetingStatus(), MivoSDKMeetingStatus_InMeeting);
    // Baseline after authorise(), which has already fetched a token.
    const int tokenRequests = standIn->requestCount(Endpoint::SDKToken);
    int authorisedChanges = 0;
    // Counts changes as they happen; a flag that fell and rose again would look unchanged to the
    // get() below.
    const Subscription watch = auth().sdkIsAuthorized.observe([&](bool, bool) { ++authorisedChanges; });

    SimMeeting::current()->expireIdentity();
    const QString expired = QStringLiteral("Auth: onMivoAuthIdentityExpired — SDK auth identity has expired");
    ASSERT_TRUE(until([&]() { return logged(MISOLibLogLevelWarning, expired); }));
    // Gives a renewed authorisation the time it would need, or the checks for its absence would
    // pass too early.
    advance(config.authDelay);
    settle();

    EXPECT_TRUE(auth().sdkIsAuthorized.get());
    EXPECT_EQ(authorisedChanges, 0) << "the gate would have dropped to the splash screen";
    // No new authorisation: its first step logs at once, before any request.
    EXPECT_EQ(texts().count(QStringLiteral("Auth: authorizeSDK started")), 1);
    EXPECT_EQ(texts().count(QStringLiteral("Auth: getJWT started")), 1);
    EXPECT_EQ(standIn->requestCount(Endpoint::SDKToken), tokenRequests);
    EXPECT_EQ(texts().count(expired), 1);
    EXPECT_FALSE(auth().didError.get());
}

TEST_F(AuthSDKTest, SignOutLeavesTheMeetingWithoutWaiting)
{
    ASSERT_TRUE(auth().setupSDK());
    authorise();
    storeToken(standIn->issueAccessToken());
    bool done = false;
    auth().signInFromSavedCredentials([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    ASSERT_NE(service, nullptr);
    MivoSDKJoinMeetingElements e;
    e.setMeetingNumber(81234567890LL);
    e.setDisplayName(QStringLiteral("Operator"));
    ASSERT_EQ(service->joinMeeting(e), MivoSDKError_Success);
    advance(config.connectDelay);
    settle();
    ASSERT_EQ(service->getMeetingStatus(), MivoSDKMeetingStatus_InMeeting);

    done = false;
    // The clock is advanced only after this callback has come, so the sign-out can't be waiting
    // for the meeting to end.
    auth().signOut([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return done; }));
    EXPECT_TRUE(logged(MISOLibLogLevelInfo, QStringLiteral("Auth: leaving meeting before sign out")));
    EXPECT_EQ(auth().authStatus.get(), AuthStatus::unauthenticated);
    EXPECT_FALSE(storedToken());
    advance(std::chrono::seconds(3));
    settle();
    EXPECT_TRUE(service->getMeetingStatus() == MivoSDKMeetingStatus_Idle ||
                service->getMeetingStatus() == MivoSDKMeetingStatus_Ended);
}

} // namespace
