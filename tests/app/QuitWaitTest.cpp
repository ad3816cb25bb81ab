/*
 * Checks that quitting waits no longer than it must. One half covers leaving a meeting, where the
 * wait is counted in slices; the other covers draining HTTP and keychain work up to a limit. Both
 * measure elapsed time on the fixture's program clock, the one handed to the functions under test,
 * and not on the wall clock.
 */
#include "app/QuitWait.h"
#include "meeting/auth/HttpClient.h"
#include "meeting_session/FakeMeetingSdk.h"
#include "support/TestSupport.h"
#include "system/Keychain.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <future>

using namespace mivo;

class QuitWaitTest : public test::CoreFixture {};

TEST_F(QuitWaitTest, LeavesAndWaitsOnlyWhileTheMeetingRuns)
{
    struct Case {
        const char* name;
        bool hasService;
        MivoSDKMeetingStatus status;
        std::size_t leaves;
        // A slice is 50 ms, so two seconds are 40 slices. One more is allowed, which gives the
        // 2050 ms bound in the loop.
        int minSlices, maxSlices;
    };
    const Case cases[] = {
        {"no meeting service", false, MivoSDKMeetingStatus_InMeeting, 0, 0, 0},
        {"idle: no leave, no wait", true, MivoSDKMeetingStatus_Idle, 0, 0, 0},
        {"already ended: leave sent, no wait", true, MivoSDKMeetingStatus_Ended, 1, 0, 0},
        {"never leaves: about two seconds", true, MivoSDKMeetingStatus_InMeeting, 1, 40, 41},
    };
    for (const auto& c : cases) {
        // A new SDK for each case, so the recorded leave commands start from none.
        test::FakeMeetingSdk sdk;
        sdk.hasService = c.hasService;
        sdk.service.status = c.status;
        const TimePoint before = clock().now();
        const int slices = leaveMeetingAndWait(sdk, clock());
        EXPECT_EQ(sdk.service.leaves.size(), c.leaves) << c.name;
        // The count check above does not stop the test, so an empty list has to be kept from being
        // indexed.
        if (!sdk.service.leaves.empty()) {
            EXPECT_EQ(sdk.service.leaves[0], LeaveMeetingCmd_Leave) << c.name;
        }
        EXPECT_GE(slices, c.minSlices) << c.name;
        EXPECT_LE(slices, c.maxSlices) << c.name;
        EXPECT_LE(clock().now() - before, std::chrono::milliseconds(2050)) << c.name;
    }
}

TEST_F(QuitWaitTest, StopsWaitingOnceTheMeetingHasLeft)
{
    test::FakeMeetingSdk sdk;
    sdk.service.status = MivoSDKMeetingStatus_InMeeting;
    // The meeting reaches idle 0.3 s after the leave command, served by the wait itself.
    singleShot(std::chrono::milliseconds(300), [&] { sdk.service.status = MivoSDKMeetingStatus_Idle; });
    const int slices = leaveMeetingAndWait(sdk, clock());
    // 300 ms in slices of 50 ms. If the wait did not run the program's timers, the status would
    // never change and it would last the full 40 slices.
    EXPECT_EQ(slices, 6);
}

namespace {

// A keychain whose writes wait until the test lets them through.
class StuckKeychain final : public KeychainBackend {
public:
    explicit StuckKeychain(std::shared_future<void> gate) : gate_(std::move(gate)) {}
    int add(const QString&, const QString&, const QByteArray&) override
    {
        // Blocks the calling thread until the test fulfils the promise. Of the four operations
        // only this one waits.
        gate_.wait();
        return 0;
    }
    int update(const QString&, const QString&, const QByteArray&) override { return 0; }
    int remove(const QString&, const QString&) override { return 0; }
    int read(const QString&, const QString&, QByteArray*) override { return kKeychainItemNotFound; }
    QString name() const override { return QStringLiteral("stuck"); }

private:
    std::shared_future<void> gate_;
};

} // namespace

TEST_F(QuitWaitTest, BackgroundDrainIsBoundedOnTheProgramClockAndAbortsUnansweredRequests)
{
    // A server that takes connections and never answers.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which the request's URL then reads back.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Keeps the accepted connections open. The sockets are children of the server; declared after
    // it, this list is destroyed first and they are not deleted twice.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (auto* s = silent.nextPendingConnection())
            held.emplace_back(s);
    });
    HttpClient::setShared(std::make_shared<HttpClient>());
    std::optional<HttpResponse> answer;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/never").arg(silent.serverPort()));
    // Far beyond the drain's two seconds, so the request cannot end by its own timeout during the
    // test.
    request.timeoutSeconds = 600;
    HttpClient::shared().send(request, [&](const HttpResponse& r) { answer = r; });

    std::promise<void> open;
    KeychainWrapper::setShared(std::make_shared<KeychainWrapper>(std::make_unique<StuckKeychain>(open.get_future().share())));
    KeychainWrapper::shared().save(QStringLiteral("token"), QStringLiteral("service"), QStringLiteral("account"));

    const TimePoint before = clock().now();
    const BackgroundLeft left = drainBackgroundRequests(clock(), std::chrono::seconds(2));
    const auto waited = clock().now() - before;
    // With both jobs stuck the drain uses its whole limit; the upper bound leaves it 100 ms to
    // notice that time is up.
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::milliseconds(2100));
    EXPECT_EQ(left.httpRequests, 1);
    // Counted but not ended: the write stays blocked until the promise is fulfilled below.
    EXPECT_EQ(left.keychainOperations, 1u);
    EXPECT_EQ(left.meetingRequests, 0);

    // The unanswered request was ended: its completion reports a transport failure.
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->transportFailed);
    EXPECT_EQ(HttpClient::shared().requestsInFlight(), 0);

    // Lets the blocked write finish, and the wait after it sees that none is left behind for the
    // next test.
    open.set_value();
    EXPECT_TRUE(test::waitUntil([] { return KeychainWrapper::shared().pendingOperations() == 0; }));
}

TEST_F(QuitWaitTest, BackgroundDrainWithNothingRunningReturnsAtOnce)
{
    HttpClient::setShared(std::make_shared<HttpClient>());
    KeychainWrapper::setShared(std::make_shared<KeychainWrapper>(std::make_unique<MemoryKeychainBackend>()));
    KeychainWrapper::shared().save(QStringLiteral("token"), QStringLiteral("service"), QStringLiteral("account"));
    // The save must be over before the drain starts, or it would count as work still running.
    ASSERT_TRUE(test::waitUntil([] { return KeychainWrapper::shared().pendingOperations() == 0; }));
    const TimePoint before = clock().now();
    EXPECT_FALSE(drainBackgroundRequests(clock(), std::chrono::seconds(2)).any());
    // Equality, not a bound: with nothing to wait for, not even one slice may pass.
    EXPECT_EQ(clock().now(), before);
}
