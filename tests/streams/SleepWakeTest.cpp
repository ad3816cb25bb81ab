// Sleep and wake of the hardware outputs, with the sleep signal injected and
// the settle delay on virtual time.

#include "streams/sleepwake/StreamManagerSleepWake.h"

#include "streams/StreamsTestSupport.h"

#include "misolib/MISOLib.h"
#include "misolib/SDIOutputs.h"
#include "misolib/StandardKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// A sleep signal the test sends.
class InjectedSleep : public SleepSignalSource {
public:
    // Takes over both callbacks, which the test then calls itself to play a sleep or a wake. When
    // the source is marked unavailable it fills in the reason, returns false and leaves the
    // callbacks empty.
    bool start(std::function<void()> willSleep, std::function<void()> didWake, QString* why) override
    {
        if (!available) {
            *why = QStringLiteral("no system bus");
            return false;
        }
        sleep = std::move(willSleep);
        wake = std::move(didWake);
        return true;
    }
    bool available = true;
    // Empty until start has succeeded; calling an empty std::function throws.
    std::function<void()> sleep, wake;
};

// Sets up two hardware outputs and one plain one, replaces the system hooks with recorders in
// calls_, and drives sleep and wake through signal_. Time moves only through advance(), so the
// two-second delay costs no real waiting.
class SleepWakeTest : public test::StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        kinds_ = registerStandardOutputKinds(MISOLib::sharedManager());
        // One card of each maker, so both hardware paths are covered. The test of failures later
        // unplugs the first by its id, 500.
        kinds_.sdi->plug({SDIMaker::BMD, QStringLiteral("Card B"), 500, {}, 1, true});
        kinds_.sdi->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 1, true});
        model_ = StreamManagerModel::create();
        for (const auto& d : MISOLib::sharedManager().availableDevices()) {
            // The device list may hold more than the two cards, so they are picked by the first
            // card's id and by the second one's class name.
            if (d->destination().persistentID() == 500 || d->destination().className() == QLatin1String("MISOLibAJAOutput")) {
                auto s = MISOStream::create(d->destination().className(), d);
                model_->append(s);
                hardware_.push_back(s);
            }
        }
        ASSERT_EQ(hardware_.size(), 2u);
        model_->append(MISOStream::create(QStringLiteral("plain"))); // not hardware: left alone
        auto src = std::make_unique<InjectedSleep>();
        // The raw pointer is taken before ownership moves to the sleep handler. It stays valid
        // until that handler is replaced or dropped.
        signal_ = src.get();
        // The handler outlives the model in TearDown order, so it gets a weak pointer and does not
        // keep the model alive.
        std::weak_ptr<StreamManagerModel> weak = model_;
        // The hooks are replaced before registration, so no signal can reach the real ones.
        sleepWake().inputs.sdiPrepareForSleep = [this] { calls_ << QStringLiteral("sdi sleep"); };
        sleepWake().inputs.ajaPrepareForSleep = [this] { calls_ << QStringLiteral("aja sleep"); };
        sleepWake().inputs.audioPrepareForSleep = [this] { calls_ << QStringLiteral("audio sleep"); };
        sleepWake().inputs.sdiHandleSystemDidWake = [this] { calls_ << QStringLiteral("sdi wake"); };
        sleepWake().inputs.ajaHandleSystemDidWake = [this] { calls_ << QStringLiteral("aja wake"); };
        sleepWake().inputs.reconcileVirtualAudioConnections = [this](const QString& r) { calls_ << QStringLiteral("audio ") + r; };
        sleepWake().registerSleepWakeObservers([weak] { return weak.lock(); }, std::move(src));
        // Throws away the lines logged during setup, so that the tests count only their own.
        takeLog();
    }
    void TearDown() override
    {
        // Dropped first, because its hooks capture this fixture and its signal source is the one
        // signal_ points to.
        MOSCStreamManagerSleepWake::setShared(nullptr);
        hardware_.clear();
        model_.reset();
        kinds_ = {};
        StreamsFixture::TearDown();
    }
    static MOSCStreamManagerSleepWake& sleepWake() { return MOSCStreamManagerSleepWake::shared(); }
    // Counts restart attempts whatever their outcome: a successful one is logged at level 3 and a
    // failed one at level 1, with the same beginning.
    int restarts(const std::vector<std::pair<int, QString>>& log) const
    {
        return count(log, 3, QStringLiteral("restartStream amRunning=")) + count(log, 1, QStringLiteral("restartStream amRunning="));
    }

    MISOLibStandardKinds kinds_;
    std::shared_ptr<StreamManagerModel> model_;
    std::vector<MISOStreamPtr> hardware_;
    InjectedSleep* signal_ = nullptr;
    QStringList calls_;
};

TEST_F(SleepWakeTest, HardwareOutputsRestartOnceTwoSecondsAfterTheLastWake)
{
    // Counted on the lane thread, which outlives this body: shared, not on the stack.
    auto scopeFrames = std::make_shared<std::atomic<int>>(0);
    hardware_[0]->outputStream()->routes().setPostProcessedFrameHandler(
        [scopeFrames](const I420View&, std::int64_t) { ++*scopeFrames; });

    signal_->sleep();
    // The exact list also fixes the order in which the parts are prepared for sleep.
    EXPECT_EQ(calls_, (QStringList{QStringLiteral("sdi sleep"), QStringLiteral("aja sleep"), QStringLiteral("audio sleep")}));
    signal_->wake();
    advance(1s);
    signal_->wake(); // a second wake 1 s later: one recovery, 2 s after it
    // Now 2.9 s after the first wake but 1.9 s after the second. The first deadline has passed
    // without a restart, which shows that the second wake replaced it.
    advance(1900ms);
    EXPECT_EQ(restarts(takeLog()), 0);
    EXPECT_TRUE(sleepWake().wakeRestartPending());
    // Reaches exactly 2 s after the second wake, when the restart falls due.
    advance(100ms);
    auto log = takeLog();
    EXPECT_EQ(restarts(log), 2) << "the two hardware outputs, once each";
    EXPECT_EQ(count(log, 3, QStringLiteral("[SleepWake] Hardware output restart complete: 2/2 hardware output(s) recovered")), 1);
    EXPECT_EQ(count(log, 3, QStringLiteral("[SleepWake] Post-wake recovery complete")), 1);
    EXPECT_TRUE(calls_.endsWith(QStringLiteral("audio system wake")));
    EXPECT_TRUE(hardware_[0]->outputStream()->routes().postProcessedFrameHandler()) << "the scope callback is kept";
    // Goes well past the delay to show that the timer does not repeat and that no second recovery
    // was left over.
    advance(10s);
    EXPECT_EQ(restarts(takeLog()), 0) << "never run again";
}

TEST_F(SleepWakeTest, SleepCancelsAPendingRecoveryAndFailuresAreCounted)
{
    signal_->wake();
    advance(1s);
    signal_->sleep();
    // Long enough for the cancelled recovery to have run, had it still been scheduled.
    advance(5s);
    EXPECT_EQ(restarts(takeLog()), 0);
    EXPECT_FALSE(sleepWake().wakeRestartPending());

    // The BMD card is gone when the machine wakes: its output does not come back.
    kinds_.sdi->unplug(SDIMaker::BMD, 500);
    signal_->wake();
    const auto scheduled = takeLog();
    EXPECT_EQ(count(scheduled, 3, QStringLiteral("[SleepWake] Wake recovery scheduled (will execute in 2.0s)")), 1);
    advance(2s);
    const auto log = takeLog();
    EXPECT_EQ(count(log, 1, QStringLiteral("restartStream amRunning=false")), 1);
    // A failed output is missing from the first number but still counted in the second.
    EXPECT_EQ(count(log, 3, QStringLiteral("restart complete: 1/2 hardware output(s) recovered")), 1);
}

TEST_F(SleepWakeTest, RegistrationHappensOnceAndAMissingBusIsLoggedOnce)
{
    // Already registered: a second call changes nothing.
    sleepWake().registerSleepWakeObservers({}, std::make_unique<InjectedSleep>());
    EXPECT_TRUE(takeLog().empty());
    signal_->wake();
    EXPECT_TRUE(sleepWake().wakeRestartPending()) << "the first source still drives it";
    takeLog();

    // Starts over with a fresh handler. signal_ must not be used after this, since its source went
    // with the old one.
    MOSCStreamManagerSleepWake::setShared(nullptr);
    auto missing = std::make_unique<InjectedSleep>();
    missing->available = false;
    sleepWake().registerSleepWakeObservers({}, std::move(missing));
    // Although this source is available, the call adds no log line: a failed registration still
    // counts as the one attempt.
    sleepWake().registerSleepWakeObservers({}, std::make_unique<InjectedSleep>());
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, 2);
    EXPECT_TRUE(log[0].second.startsWith(QStringLiteral("[SleepWake] Sleep and wake are not followed (no system bus)")));

    // No streams at all: 0/0, and the inputs are still woken.
    calls_.clear();
    // The fresh handler does not carry the fixture's recorders, so this one hook is set again; it
    // records the bare reason without a prefix.
    sleepWake().inputs.reconcileVirtualAudioConnections = [this](const QString& r) { calls_ << r; };
    // Called directly, so there is no delay to advance through, and the handler has no stream list
    // to work on.
    sleepWake().performWakeRestart();
    EXPECT_EQ(count(takeLog(), 3, QStringLiteral("restart complete: 0/0 hardware output(s) recovered")), 1);
    EXPECT_EQ(calls_, QStringList{QStringLiteral("system wake")});
}

} // namespace
