// The callback contract of the SDK layer: callbacks of one object never
// overlap, and once a delegate setter or unInitSDK returns nothing runs in
// the old delegate and nothing reaches it any more, whichever thread was
// delivering.

#include "SimTestSupport.h"

#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimJwt.h"

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::test;
using namespace mivosdk::sim;
using namespace std::chrono_literals;

namespace {

SimUserSpec guest(const QString& name)
{
    SimUserSpec s;
    s.name = name;
    return s;
}

// Spins (yielding) until `done` holds; false after `limit` of real time.
template <class Pred>
bool spinUntil(Pred done, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Notes who is inside it and whether a call came after it was removed.
struct Receiver {
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> afterRemoval{0};
    std::atomic<bool> removed{false};

    void call(int work = 0)
    {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        if (removed)
            ++afterRemoval;
        ++calls;
        // Long enough that the other thread meets this call in flight.
        for (int i = 0; i < work; ++i)
            std::this_thread::yield();
        inside.fetch_sub(1);
    }
};

TEST(DelegateSlot, RemovalWaitsForADeliveryOnAnotherThreadAndNoneStartsAfter)
{
    DelegateSlot<Receiver> slot;
    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0};
    std::thread deliverer([&] {
        while (!stop) {
            slot.deliver([](Receiver& r) { r.call(200); });
            ++attempts;
        }
    });
    for (int round = 0; round < 50; ++round) {
        Receiver r;
        slot.set(&r);
        ASSERT_TRUE(spinUntil([&] { return r.calls > 0; }));
        slot.set(nullptr);
        EXPECT_EQ(r.inside, 0) << "a callback still runs after the removal returned, round " << round;
        r.removed = true;
        // The deliverer keeps trying; none of its attempts may reach `r`.
        const int seen = attempts;
        ASSERT_TRUE(spinUntil([&] { return attempts >= seen + 20; }));
        EXPECT_EQ(r.afterRemoval, 0) << "round " << round;
        EXPECT_FALSE(slot.deliver([](Receiver& x) { x.call(); }));
    }
    stop = true;
    deliverer.join();
}

TEST(DelegateSlot, DeliveriesFromSeveralThreadsNeverOverlap)
{
    DelegateSlot<Receiver> slot;
    Receiver r;
    slot.set(&r);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
                slot.deliver([](Receiver& x) { x.call(5); });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(r.calls, 900);
    EXPECT_EQ(r.overlaps, 0);
}

// On the delivering thread itself: a callback that removes its delegate or
// delivers again goes on at once instead of waiting for itself.
TEST(DelegateSlot, ACallbackMayRemoveItsOwnDelegateOrDeliverAgain)
{
    DelegateSlot<Receiver> slot;
    Receiver r;
    slot.set(&r);
    bool nested = false;
    EXPECT_TRUE(slot.deliver([&](Receiver& x) {
        nested = slot.deliver([](Receiver& y) { y.call(); });
        slot.set(nullptr);
        x.call();
    }));
    EXPECT_TRUE(nested);
    EXPECT_EQ(r.calls, 2);
    EXPECT_FALSE(slot.installed());
    EXPECT_FALSE(slot.deliver([](Receiver& x) { x.call(); }));
}

// A thread waiting for its turn gives up once the delegate is removed, so a
// callback that removes it and then joins that thread does not deadlock.
TEST(DelegateSlot, AWaitingDeliveryGivesUpWhenTheDelegateIsRemoved)
{
    DelegateSlot<Receiver> slot;
    Receiver r;
    slot.set(&r);
    std::atomic<int> result{-1};
    slot.deliver([&](Receiver& x) {
        std::atomic<bool> started{false};
        std::thread other([&] {
            started = true;
            result = slot.deliver([](Receiver& y) { y.call(); }) ? 1 : 0;
        });
        EXPECT_TRUE(spinUntil([&] { return started.load(); }));
        for (int i = 0; i < 1000 && result < 0; ++i)
            std::this_thread::yield();
        EXPECT_EQ(result, -1) << "delivered while another delivery ran";
        slot.set(nullptr);
        other.join();
        x.call();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r.calls, 1);
}

// ---------------------------------------------------------------- the simulated meeting

class SimCallbackContractTest : public SimMeetingFixture {
protected:
    MivoSDKAuthContext validToken() const
    {
        MivoSDKAuthContext ctx;
        ctx.setJwtToken(signJwt(QJsonObject{}, sim_->config().jwtSecret));
        return ctx;
    }
};

struct AuthReceiver final : MivoSDKAuthDelegate {
    void onMivoSDKAuthReturn(MivoSDKAuthError result) override
    {
        if (result == MivoSDKAuthError_Success)
            ++successes;
        r.call();
    }
    void onMivoAuthIdentityExpired() override { r.call(); }
    Receiver r;
    std::atomic<int> successes{0};
};

// The auth answer is worked out on the simulation's worker thread and handed
// to the main thread; uninitialising while it is anywhere on that road (the
// worker still checking, the answer due, the hand-over queued) stops it: the
// delegate of that round hears nothing afterwards. Initialising again works.
TEST_F(SimCallbackContractTest, UnInitWhileTheAuthAnswerIsOnItsWayStopsEveryCallback)
{
    SimConfig config;
    config.authOnWorkerThread = true;
    makeSim(config, true);
    std::vector<std::unique_ptr<AuthReceiver>> rounds;
    for (int round = 0; round < 80; ++round) {
        if (round > 0) {
            ASSERT_EQ(sim().initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
        }
        auto* service = sim().getAuthService();
        ASSERT_NE(service, nullptr);
        rounds.push_back(std::make_unique<AuthReceiver>());
        AuthReceiver& receiver = *rounds.back();
        service->setDelegate(&receiver);
        ASSERT_EQ(service->sdkAuth(validToken()), MivoSDKError_Success);
        switch (round % 4) {
        case 0: break;                                    // the worker may still be checking
        case 1: advance(config.authDelay); break;         // due: delivered, or waiting for the worker
        case 2: sim().expireIdentity(); break;            // a second job on the worker
        case 3: advance(config.authDelay / 2); break;     // not yet due
        }
        ASSERT_EQ(sim().unInitSDK(), MivoSDKError_Success);
        EXPECT_EQ(receiver.r.inside, 0) << "round " << round;
        receiver.r.removed = true;
        // Whatever was queued for the main thread or the clock runs now.
        drainMainThread();
        advance(config.authDelay * 2);
        drainMainThread();
    }

    // A fresh start authorises as usual, with the answer on the main thread.
    ASSERT_EQ(sim().initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
    EXPECT_EQ(sim().getMeetingService(), nullptr);
    AuthReceiver last;
    sim().getAuthService()->setDelegate(&last);
    ASSERT_EQ(sim().getAuthService()->sdkAuth(validToken()), MivoSDKError_Success);
    advance(config.authDelay);
    ASSERT_TRUE(waitUntil([&] { return last.successes == 1; }));
    EXPECT_NE(sim().getMeetingService(), nullptr);

    for (std::size_t i = 0; i < rounds.size(); ++i)
        EXPECT_EQ(rounds[i]->r.afterRemoval, 0) << "round " << i;
    sim().getAuthService()->setDelegate(nullptr);
}

// Uninitialising inside a meeting drops the whole pending timeline (queued
// callbacks, scripts, the rest of a join) and every delegate; after a new
// initialisation the meeting is joined again from the start.
TEST_F(SimCallbackContractTest, UnInitDropsPendingWorkAndAFreshInitStartsOver)
{
    makeSim();
    enter();
    bool scriptRan = false;
    sim().scheduleScript(5s, [&] { scriptRan = true; });
    sim().addUser(guest(QStringLiteral("Ann"))); // its callbacks are queued, not yet delivered
    rec.clear();
    ASSERT_EQ(MivoSDK::sharedSDK().unInitSDK(), MivoSDKError_Success);
    EXPECT_EQ(clock().pendingTimers(), 0u);
    advance(1min);
    drainMainThread();
    EXPECT_FALSE(scriptRan);
    EXPECT_TRUE(rec.lines.isEmpty()) << rec.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_Idle);
    EXPECT_EQ(MivoSDK::sharedSDK().getMeetingService(), nullptr);
    EXPECT_EQ(MivoSDK::sharedSDK().unInitSDK(), MivoSDKError_Uninitialize);

    // The delegates went with the old session: a new one hears nothing until they are installed again.
    ASSERT_EQ(sim().initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
    MivoSDKJoinMeetingElements e;
    e.setMeetingNumber(81234567890LL);
    ASSERT_EQ(MivoSDK::sharedSDK().getMeetingService()->joinMeeting(e), MivoSDKError_Success);
    advance(sim().config().connectDelay);
    EXPECT_TRUE(rec.lines.isEmpty());
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_InMeeting);

    ASSERT_EQ(sim().unInitSDK(), MivoSDKError_Success);
    ASSERT_EQ(sim().initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
    sim().setMeetingDelegate(&rec);
    sim().setActionDelegate(&rec);
    enter();
    EXPECT_EQ(rec.with(QStringLiteral("status")), (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 3 0 0")}));
    EXPECT_FALSE(rec.with(QStringLiteral("join")).isEmpty());
}

// A callback may uninitialise the SDK: no deadlock, and the callbacks that
// were queued behind it never arrive.
TEST_F(SimCallbackContractTest, ACallbackMayUninitialiseTheSDK)
{
    struct Quitter final : MivoSDKMeetingServiceDelegate {
        void onMeetingStatusChange(MivoSDKMeetingStatus s, MivoSDKMeetingError, EndMeetingReason) override
        {
            statuses.push_back(s);
            if (s == MivoSDKMeetingStatus_InMeeting)
                result = MivoSDK::sharedSDK().unInitSDK();
        }
        std::vector<MivoSDKMeetingStatus> statuses;
        MivoSDKError result = MivoSDKError_UnKnown;
    } quitter;
    makeSim();
    sim().addUser(guest(QStringLiteral("Ann")));
    sim().setMeetingDelegate(&quitter);
    MivoSDKJoinMeetingElements e;
    e.setMeetingNumber(81234567890LL);
    ASSERT_EQ(MivoSDK::sharedSDK().getMeetingService()->joinMeeting(e), MivoSDKError_Success);
    advance(sim().config().connectDelay);
    advance(1min);
    EXPECT_EQ(quitter.result, MivoSDKError_Success);
    EXPECT_EQ(quitter.statuses,
              (std::vector<MivoSDKMeetingStatus>{MivoSDKMeetingStatus_Connecting, MivoSDKMeetingStatus_InMeeting}));
    EXPECT_TRUE(rec.with(QStringLiteral("join")).isEmpty()) << "the roster queued behind the status arrived";
    EXPECT_FALSE(sim().isInitialized());
}

} // namespace
