// Ducking, the meeting microphone's suppression and the warning banners on
// the program's clock: scripts of reports at given times and what each step
// sends (background volumes), holds (the suppression flag) or shows.

#include "talkback/gate/MeetingMicSuppression.h"
#include "talkback/gate/TalkbackBanners.h"
#include "talkback/gate/TalkbackDuckingManager.h"

#include "support/AllocationCounter.h"
#include "support/TestSupport.h"

using namespace mivo;
using namespace mivo::talkback;
using namespace std::chrono_literals;
using DeviceID = audioin::AudioDeviceIdentifier;

namespace {

// Records what the ducking manager sends and sets. Its inputs are plain public fields, and
// assigning them notifies nobody, so a test that changes `active` or `trigger` must also call the
// manager's matching change method.
class FakeTalkbackModel final : public TalkbackDuckingModel {
public:
    std::vector<DuckingChannel> channels() const override
    {
        // Counted so that a test can prove that a code path looked up single channels instead of
        // copying the whole list; `channelWithID` leaves the count alone.
        ++listReads;
        return list;
    }
    std::optional<DuckingChannel> channelWithID(const QUuid& id) const override
    {
        for (const auto& c : list)
            if (c.id == id)
                return c;
        return std::nullopt;
    }
    QSet<QUuid> activeChannelIDs() const override { return active; }
    bool isTalkingToAll() const override { return toAll; }
    DuckingTrigger duckingTrigger() const override { return trigger; }
    // Each send becomes one string, id then volume. 0.4f widened to double is not exactly 0.4, but
    // the default six significant digits of `arg` turn it into "0.4", which is what the expected
    // lists spell out.
    void queueSetChannelBackgroundVolume(float v, const QString& id) override { sent << QStringLiteral("%1 %2").arg(id).arg(double(v)); }
    void setIsDucking(bool on) override { ducking = on; }

    std::vector<DuckingChannel> list;
    QSet<QUuid> active;
    bool toAll = false;
    DuckingTrigger trigger = DuckingTrigger::audioDetected;
    QStringList sent;
    bool ducking = false;
    // How often the whole channel list was read.
    mutable int listReads = 0;
};

// One step of a script: at `at` (from the script's start) do `act`, then
// what was sent since the last step is `sends`.
template <class Ctx>
struct Step {
    // An offset from the start of the script, not from the previous step, so the steps of a script
    // must be listed in time order.
    Duration at;
    std::function<void(Ctx&)> act;
    QStringList sends;
};

// Two inputs feed two outputs with an overlap: Y hears A alone, X hears A and B. That overlap lets
// the scripts tell a channel that has lost its last talking input from one that another input
// still holds down.
class DuckingTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        routing.configureDevice(A, 2);
        routing.configureDevice(B, 1);
        // A's channel 1 feeds X and Y; B's channel 1 feeds X as well.
        routing.setRouting(true, A, 0, X);
        routing.setRouting(true, A, 0, Y);
        routing.setRouting(true, B, 0, X);
        // Routes name the stream (X), the active set names the channel (cX), and volume sends name
        // the string id ("tb-x"). The last value is the background volume the channel is ducked
        // to.
        model->list = {{cX, X, QStringLiteral("tb-x"), 0.4f}, {cY, Y, QStringLiteral("tb-y"), 0.3f}};
        model->active = {cX, cY};
    }

public:
    // Public, like the fields below, because the steps reach them through a `DuckingTest&`, which
    // the classes made by TEST_F could not do with protected members. State carries over from one
    // script to the next within a test, so a script should end with nobody talking and the volumes
    // restored.
    void run(const char* name, const std::vector<Step<DuckingTest>>& steps)
    {
        const TimePoint start = clock().now();
        for (const auto& s : steps) {
            // Moving the clock fires the timers that fall due up to this step, so a delayed
            // restore lands in `sent` before `act` runs and is compared with this step's list. A
            // step with a null `act` only checks what the passing time has sent.
            advance(start + s.at - clock().now());
            if (s.act)
                s.act(*this);
            // Sends of one step go in no particular order (the channels' set order).
            QStringList got = model->sent, want = s.sends;
            got.sort();
            want.sort();
            EXPECT_EQ(got, want) << name << " at " << std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count() << " ms";
            // Emptied after the comparison so that the next step sees only its own sends.
            model->sent.clear();
        }
    }

    const QUuid X = QUuid::createUuid(), Y = QUuid::createUuid(), cX = QUuid::createUuid(), cY = QUuid::createUuid();
    const DeviceID A = DeviceID::coreAudio(1, QStringLiteral("desk")), B = DeviceID::coreAudio(2, QStringLiteral("stage"));
    AudioInputRoutingManager routing;
    std::shared_ptr<FakeTalkbackModel> model = std::make_shared<FakeTalkbackModel>();
    // Declared after `routing` and `model`, since members are built in declaration order and this
    // one is constructed from both.
    TalkbackDuckingManager ducking{routing, model};
};

using S = Step<DuckingTest>;
const QStringList none;
// The volumes are those given to the two channels in SetUp; a restore sends 1.
const QStringList duckBoth{QStringLiteral("tb-x 0.4"), QStringLiteral("tb-y 0.3")};
const QStringList restoreBoth{QStringLiteral("tb-x 1"), QStringLiteral("tb-y 1")};

} // namespace

// All scripts run on one manager, and only the first one allows ducking at its start; the later
// ones rely on that. `ducked` builds a step that checks the flag after the timers of its time have
// run.
TEST_F(DuckingTest, VoiceStartDucksAndTheSingleCheckRestores)
{
    auto allow = [](DuckingTest& t) { t.ducking.setDuckingAllowed(true); };
    auto startA = [](DuckingTest& t) { t.ducking.voiceStarted(t.A); };
    auto endA = [](DuckingTest& t) { t.ducking.voiceEnded(t.A); };
    auto startB = [](DuckingTest& t) { t.ducking.voiceStarted(t.B); };
    auto endB = [](DuckingTest& t) { t.ducking.voiceEnded(t.B); };
    auto ducked = [](bool on) { return [on](DuckingTest& t) { EXPECT_EQ(t.model->ducking, on); }; };

    // The end at 500 ms plus one second gives 1500 ms: nothing is sent at 1499 ms, and both
    // channels are restored one millisecond later.
    run("level at voice start, restored one second after the end",
        {{0ms, allow, none}, {0ms, startA, duckBoth}, {0ms, ducked(true), none}, {500ms, endA, none},
         {1499ms, nullptr, none}, {1500ms, ducked(false), restoreBoth}});
    // The end at 100 ms would restore at 1100 ms, but the voice is back at 600 ms, so the duck
    // still holds then. The end at 1200 ms counts afresh and restores at 2200 ms.
    run("voice back within the second sends nothing",
        {{0ms, startA, duckBoth}, {100ms, endA, none}, {600ms, startA, none}, {1100ms, ducked(true), none}, {1200ms, endA, none},
         {2200ms, ducked(false), restoreBoth}});
    // The gate stays open for a second after the voice ends: so does the duck.
    run("a pause inside a sentence keeps the duck",
        {{0ms, startA, duckBoth}, {500ms, endA, none}, {800ms, startA, none}, {1320ms, endA, none}, {1500ms, ducked(true), none},
         {1680ms, startA, none}, {2500ms, endA, none}, {3499ms, ducked(true), none}, {3500ms, ducked(false), restoreBoth}});
    // A's second is over at 1010 ms and frees Y, which only A feeds. X stays down although B went
    // quiet at 810 ms, because B's own second runs until 1810 ms. The flag stays true as long as
    // one channel is ducked.
    run("devices ending at 0 s and 0.8 s are each restored a second after their own end",
        {{0ms, startA, duckBoth}, {0ms, startB, none}, {10ms, endA, none}, {810ms, endB, none},
         {1010ms, ducked(true), {QStringLiteral("tb-y 1")}}, {1809ms, ducked(true), none}, {1810ms, ducked(false), {QStringLiteral("tb-x 1")}}});
    // Here B is still talking when A's second is over, so only Y comes back at 1000 ms. X waits
    // for B: 1500 ms plus one second is 2500 ms.
    run("an input that stops leaves the channel that another talking input feeds ducked",
        {{0ms, startA, duckBoth}, {0ms, startB, none}, {0ms, endA, none}, {1000ms, ducked(true), {QStringLiteral("tb-y 1")}},
         {1500ms, endB, none}, {2500ms, ducked(false), {QStringLiteral("tb-x 1")}}});
    // Forbidding does not wait for the second. Voices are still followed while ducking is
    // forbidden: B's start at 20 ms sends nothing, and at 30 ms both channels are ducked again
    // without a new voice start. From there each input's end restores after its own second, at
    // 1040 and 1050 ms.
    run("ducking forbidden restores at once; allowed again ducks who still talks",
        {{0ms, startA, duckBoth}, {10ms, [](DuckingTest& t) { t.ducking.setDuckingAllowed(false); }, restoreBoth},
         {20ms, startB, none}, {30ms, allow, duckBoth}, {40ms, endA, none}, {50ms, endB, none},
         {1040ms, ducked(true), {QStringLiteral("tb-y 1")}}, {1050ms, ducked(false), {QStringLiteral("tb-x 1")}}});
}

// Under the channel-open trigger a channel is ducked while it is open, and
// every way it stops being open or ducked restores it and `isDucking` says so.
TEST_F(DuckingTest, ChannelOpenDuckingIsRecordedAndRestored)
{
    model->trigger = DuckingTrigger::channelOpen;
    // SetUp leaves both channels open; the script needs them closed so that the first `open` is a
    // real change.
    model->active = {};
    // The model is updated before the manager is told, so both agree during the call. The
    // arguments are the open channels before and after the change.
    auto open = [](DuckingTest& t) { t.model->active = {t.cX}; t.ducking.activeChannelsChanged({}, {t.cX}); };
    auto close = [](DuckingTest& t) { t.model->active = {}; t.ducking.activeChannelsChanged({t.cX}, {}); };
    auto ducked = [](bool on) { return [on](DuckingTest& t) { EXPECT_EQ(t.model->ducking, on); }; };
    const QStringList duckX{QStringLiteral("tb-x 0.4")}, restoreX{QStringLiteral("tb-x 1")};
    ducking.setDuckingAllowed(true);
    // No voice is involved, so closing, forbidding and `reset` each restore in the same step,
    // without the one-second wait. Allowing again at 40 ms ducks X because the model still lists
    // it as open. Only the switch to voice detection at 70 ms goes through the delayed check,
    // hence 1070 ms.
    run("channel-open",
        {{0ms, open, duckX}, {0ms, ducked(true), none}, {10ms, close, restoreX}, {10ms, ducked(false), none},
         {20ms, open, duckX}, {30ms, [](DuckingTest& t) { t.ducking.setDuckingAllowed(false); }, restoreX},
         {40ms, [](DuckingTest& t) { t.ducking.setDuckingAllowed(true); }, duckX},
         {50ms, [](DuckingTest& t) { t.ducking.reset(); }, restoreX}, {50ms, ducked(false), none},
         {60ms, [](DuckingTest& t) { t.ducking.transitionToChannelOpen(t.model->active, false); }, duckX},
         // Back to voice detection with nobody talking: restored after the check's second.
         {70ms, [](DuckingTest& t) { t.model->trigger = DuckingTrigger::audioDetected; t.ducking.triggerChanged(1, t.model->active, false); }, none},
         {1070ms, ducked(false), restoreX}});
}

namespace {

// The talkback model as a voice start reads it, from storage of its own:
// whatever a voice start allocates is the ducking manager's.
class FixedDuckingModel final : public TalkbackDuckingModel {
public:
    std::vector<DuckingChannel> channels() const override
    {
        ++channelReads;
        // Copying a vector with elements allocates, so a voice start that came through here would
        // also fail the allocation check.
        return list;
    }
    std::optional<DuckingChannel> channelForStream(const QUuid& streamID) const override
    {
        for (const auto& c : list)
            if (c.streamID == streamID)
                return c;
        return std::nullopt;
    }
    QSet<QUuid> activeChannelIDs() const override { return active; }
    bool isTalkingToAll() const override { return false; }
    DuckingTrigger duckingTrigger() const override { return DuckingTrigger::audioDetected; }
    void queueSetChannelBackgroundVolume(float v, const QString&) override
    {
        // Kept as a number and a count instead of a growing list of strings, which would allocate
        // inside the measured call.
        last = v;
        ++sends;
    }
    void setIsDucking(bool on) override { ducking = on; }

    std::vector<DuckingChannel> list;
    QSet<QUuid> active;
    mutable int channelReads = 0;
    float last = 1.0f;
    int sends = 0;
    bool ducking = false;
};

} // namespace

// A voice start reads its own input's routes, not every channel of the
// session, and once the input has talked before it allocates nothing.
TEST_F(DuckingTest, AVoiceStartReadsOnlyItsInputsRoutesAndAllocatesNothing)
{
#if !MIVO_COUNTS_ALLOCATIONS
    // Without the counter the zero checked below would prove nothing, so the test is skipped
    // instead of passing emptily.
    GTEST_SKIP() << "allocations are counted in sanitizer builds only";
#else
    auto fixed = std::make_shared<FixedDuckingModel>();
    AudioInputRoutingManager table;
    table.configureDevice(A, 2);
    for (int k = 0; k < 40; ++k) {
        const QUuid stream = QUuid::createUuid(), channel = QUuid::createUuid();
        fixed->list.push_back({channel, stream, QStringLiteral("tb-%1").arg(k), 0.4f});
        fixed->active.insert(channel);
    }
    // The input's first channel feeds the last output only.
    table.setRouting(true, A, 0, fixed->list.back().streamID);
    // A manager of its own, on the local table and model; the fixture's manager and its routes
    // play no part here.
    TalkbackDuckingManager manager{table, fixed};
    manager.setDuckingAllowed(true);
    // The first round may allocate while the manager meets the input for the first time; only the
    // second must not. Each round sends one duck and one restore, so after the voice start the
    // count is 1 in round 0 and 3 in round 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Reset right before the measured call, so that reads made while allowing ducking or
        // restoring are not counted.
        fixed->channelReads = 0;
        const int allocations = test::allocationsDuring([&] { manager.voiceStarted(A); });
        EXPECT_EQ(fixed->channelReads, 0) << "no scan of the channels";
        EXPECT_EQ(fixed->sends, 2 * round + 1);
        EXPECT_FLOAT_EQ(fixed->last, 0.4f);
        EXPECT_TRUE(fixed->ducking);
        EXPECT_EQ(manager.duckedChannelIDs(), QSet<QString>{QStringLiteral("tb-39")});
        if (round > 0) {
            EXPECT_EQ(allocations, 0) << "the input talked before";
        }
        manager.voiceEnded(A);
        // Exactly the delay: the restore must be done when the clock reaches it, not a tick later.
        advance(TalkbackDuckingManager::kRestoreDelay);
        EXPECT_FLOAT_EQ(fixed->last, 1.0f);
        EXPECT_FALSE(fixed->ducking);
    }
#endif
}

// ---------------------------------------------------------------- suppression

namespace {

// Runs the suppression against fields of the fixture. The callbacks read these fields at the time
// of the call, so a script steers it by assigning them and then calling `apply`.
class SuppressionTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        fresh();
    }

public:
    // A fresh start: session on, setting on, one active channel, no voice.
    void fresh()
    {
        session = setting = true;
        voice = flag = false;
        active = {QUuid::createUuid()};
        changes.clear();
        // All callbacks are set before the object is built from them. They capture the fixture,
        // which outlives `suppression` because it owns it.
        MeetingMicSuppression::Neighbours n;
        n.sessionActive = [this] { return session; };
        n.conditionsMet = [this] { return setting; };
        n.talkingToAll = [] { return false; };
        // Any open channel counts as fed by A, and no channels means no devices; with A also the
        // only voice device, `voice` alone decides whether a routed input talks.
        n.devicesRoutedTo = [this](const QSet<QUuid>& ids) {
            return ids.isEmpty() ? std::unordered_set<DeviceID>{} : std::unordered_set<DeviceID>{A};
        };
        n.meetingMicDevice = [] { return std::optional<DeviceID>(); };
        n.voiceDevices = [this] { return voice ? std::unordered_set<DeviceID>{A} : std::unordered_set<DeviceID>{}; };
        n.setSuppressAudio = [this](bool on) {
            // Only real changes are recorded, with their time since `start`. Setting the flag to
            // the value it already has leaves no entry, so the expected lists show edges, not
            // calls.
            if (on != flag)
                changes.push_back({clock().now() - start, on});
            flag = on;
        };
        n.suppressAudio = [this] { return flag; };
        n.activeChannelIDs = [this] { return active; };
        suppression = std::make_unique<MeetingMicSuppression>(n);
        start = clock().now();
    }
    // `t` counts from the last `fresh()`, so calls must come in time order. Timers due by then
    // fire before `act` runs.
    void at(Duration t, std::function<void()> act)
    {
        advance(start + t - clock().now());
        act();
    }
    // The field is set first because `apply` learns about voices through the `voiceDevices`
    // callback.
    void voiceIs(bool on)
    {
        voice = on;
        suppression->apply(active);
    }

    const DeviceID A = DeviceID::coreAudio(1, QStringLiteral("desk"));
    bool session = true, setting = true, voice = false, flag = false;
    QSet<QUuid> active{QUuid::createUuid()};
    std::vector<std::pair<Duration, bool>> changes;
    TimePoint start;
    std::unique_ptr<MeetingMicSuppression> suppression;
};

} // namespace

// Each script ends by letting time pass with an empty action where a release could still come, so
// that a late or extra change would show up in the list.
TEST_F(SuppressionTest, OnAtOnceReleasedASecondAfterTheLastVoice)
{
    struct Case {
        const char* name;
        std::function<void(SuppressionTest&)> script;
        std::vector<std::pair<Duration, bool>> changes;
    };
    const Case cases[] = {
        {"released 1.0 s after the voice stops",
         [](SuppressionTest& t) { t.at(0ms, [&] { t.voiceIs(true); }); t.at(200ms, [&] { t.voiceIs(false); }); t.at(3s, [] {}); },
         {{0ms, true}, {1200ms, false}}},
        {"voice back at 0.5 s cancels the release without a gap",
         [](SuppressionTest& t) {
             t.at(0ms, [&] { t.voiceIs(true); });
             t.at(200ms, [&] { t.voiceIs(false); });
             // The release was due at 1200 ms, and the voice returns at 700 ms. The flag never
             // drops, so the only entry is the one at 0 ms.
             t.at(700ms, [&] { t.voiceIs(true); });
             t.at(3s, [] {});
         },
         {{0ms, true}}},
        {"a further call without voice does not push the release back",
         [](SuppressionTest& t) {
             t.at(0ms, [&] { t.voiceIs(true); });
             t.at(200ms, [&] { t.voiceIs(false); });
             // If this call restarted the second, the release would come at 1900 ms; the expected
             // 1200 ms counts from the first call without voice.
             t.at(900ms, [&] { t.voiceIs(false); });
             t.at(3s, [] {});
         },
         {{0ms, true}, {1200ms, false}}},
        {"the last channel closing releases at once",
         [](SuppressionTest& t) {
             t.at(0ms, [&] { t.voiceIs(true); });
             // With no channel open there is nothing to wait for: the change is at 200 ms, not
             // 1200 ms.
             t.at(200ms, [&] { t.voice = false; t.active.clear(); t.suppression->apply(t.active); });
         },
         {{0ms, true}, {200ms, false}}},
        {"the setting off never suppresses",
         [](SuppressionTest& t) { t.setting = false; t.at(0ms, [&] { t.voiceIs(true); }); },
         {}},
    };
    for (const auto& c : cases) {
        // Rebuilds the object and sets `start` to the present, so no pending release or recorded
        // change reaches the next case.
        fresh();
        c.script(*this);
        EXPECT_EQ(changes, c.changes) << c.name;
    }
}

// ---------------------------------------------------------------- banners

TEST_F(SuppressionTest, BannersKeepTheirTails)
{
    TalkbackBanners b;
    // Muted while talking: shown at once; voice stops: hidden 5.0 s later,
    // unless it comes back (after 3 s) first.
    at(0ms, [&] { b.updateMicMuted(true, false, true, true); });
    EXPECT_TRUE(b.micMutedBannerVisible.get());
    at(1s, [&] { b.updateMicMuted(true, false, true, false); });
    at(4s, [&] { b.updateMicMuted(true, false, true, true); });
    // The first silence, at 1 s, would have hidden the banner at 6 s, but the voice at 4 s ended
    // that tail. The new tail runs from 9.5 s to 14.5 s, checked on both sides of its end.
    at(9500ms, [&] { b.updateMicMuted(true, false, true, false); });
    at(14499ms, [] {});
    EXPECT_TRUE(b.micMutedBannerVisible.get());
    at(14500ms, [] {});
    EXPECT_FALSE(b.micMutedBannerVisible.get());

    // No routing: 5.0 s after a routing change fixed it while channels stay
    // active, 0.35 s after the last channel closed; a further update does not restart the tail.
    at(20s, [&] { b.updateNoRouting(true, true, true); });
    at(21s, [&] { b.updateNoRouting(true, true, false); });
    // The same state reported again. A restarted tail would end at 28 s, but the banner goes at 26
    // s, five seconds after the fix at 21 s.
    at(23s, [&] { b.updateNoRouting(true, true, false); });
    at(25999ms, [] {});
    EXPECT_TRUE(b.noRoutingBannerVisible.get());
    at(26s, [] {});
    EXPECT_FALSE(b.noRoutingBannerVisible.get());
    at(30s, [&] { b.updateNoRouting(true, true, true); });
    // The second argument turns false along with the third: no channel is active any more, so the
    // short tail applies and ends at 31.35 s.
    at(31s, [&] { b.updateNoRouting(true, false, false); });
    at(31349ms, [] {});
    EXPECT_TRUE(b.noRoutingBannerVisible.get());
    at(31350ms, [] {});
    EXPECT_FALSE(b.noRoutingBannerVisible.get());
}

// A talk press and its release read the one channel they changed, never the
// whole list, whatever the trigger and whether an input talks.
TEST_F(DuckingTest, APressAndReleaseReadOnlyTheChannelTheyChanged)
{
    struct Case {
        const char* name;
        DuckingTrigger trigger;
        bool voiceOnA;
        QStringList pressSends, releaseSends;
    };
    const std::vector<Case> cases{
        {"silence", DuckingTrigger::audioDetected, false, none, none},
        {"its input talks", DuckingTrigger::audioDetected, true, {QStringLiteral("tb-y 0.3")}, {QStringLiteral("tb-y 1")}},
        {"ducked while open", DuckingTrigger::channelOpen, false, {QStringLiteral("tb-y 0.3")}, {QStringLiteral("tb-y 1")}},
    };
    for (const auto& c : cases) {
        model->trigger = c.trigger;
        model->active = {};
        // A new manager for each case, so no talking input or ducked channel is carried over; the
        // fixture's own manager is never allowed to duck here.
        TalkbackDuckingManager manager{routing, model};
        manager.setDuckingAllowed(true);
        if (c.voiceOnA)
            manager.voiceStarted(A);
        // Whatever the setup sent or read is discarded; only the press and the release are
        // measured.
        model->sent.clear();
        model->listReads = 0;

        model->active = {cY};
        manager.activeChannelsChanged({}, model->active);
        // With A talking, opening Y ducks it at once, without a new voice start. Only Y appears: X
        // is fed by A too, but it is not open.
        EXPECT_EQ(model->sent, c.pressSends) << c.name << ": press";
        EXPECT_EQ(model->ducking, !c.pressSends.isEmpty()) << c.name << ": press";
        model->sent.clear();
        model->active = {};
        manager.activeChannelsChanged({cY}, {});
        // A is still talking at this point, and yet the release restores Y in the same call, with
        // no clock advance: the one-second wait belongs to voices ending, not to channels closing.
        EXPECT_EQ(model->sent, c.releaseSends) << c.name << ": release";
        EXPECT_FALSE(model->ducking) << c.name << ": release";
        EXPECT_EQ(model->listReads, 0) << c.name;
        model->sent.clear();
    }
}
