// Spotlight and pin capability gates: the local user's role, the number of
// participants with video and the SDK's answers decide which toggles are
// offered; the passes after joins stay behind operator commands.

#include "MeetingControlHarness.h"

#include "participants/LayoutCapabilities.h"

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Joins four participants with video to a started meeting. ids_ keeps them in join order, so
// ids_[0] is Ana and ids_[3] is Dee, and the tests pick their targets by that position.
class LayoutGatesTest : public MeetingControlFixture {
protected:
    void SetUp() override
    {
        MeetingControlFixture::SetUp();
        startMeeting();
        for (const char* name : {"Ana", "Ben", "Cy", "Dee"})
            ids_.push_back(user(QString::fromLatin1(name), true));
        quiet();
    }
    MOSCParticipantPtr record(MivoSDKUserID id) { return registry().participantWithMivoID(id, false); }
    MOSCLayoutCapabilities& gates() { return registry().layoutCapabilities(); }
    std::vector<MivoSDKUserID> ids_;
};

// A host or co-host is offered the spotlight when more than two online records have video and the
// SDK has not refused the target. A record already spotlit keeps its toggle whatever the rest
// says.
TEST_F(LayoutGatesTest, SpotlightGateTable)
{
    const struct Row {
        UserRole myRole;
        int withVideo;              // online records with video, counted from the list's start
        bool offlineWithVideo;      // one more record with video that is offline
        // Empty means no cache entry at all, which does not block the toggle: the first row
        // expects true without one.
        std::optional<bool> cached; // the SDK's last spotlight answer for the target
        bool targetSpotlit;
        bool expected;
    } table[] = {
        {UserRole_Host, 3, false, std::nullopt, false, true},
        {UserRole_CoHost, 3, false, std::nullopt, false, true},
        {UserRole_CoHost, 2, false, std::nullopt, false, false}, // more than 2, not 2
        {UserRole_Host, 2, true, std::nullopt, false, false},    // offline video does not count
        {UserRole_Host, 5, false, false, false, false},          // the SDK refused it
        {UserRole_Host, 5, false, true, false, true},
        {UserRole_Attendee, 5, false, std::nullopt, false, false},
        {UserRole_Attendee, 0, false, false, true, true}, // a spotlit one keeps its toggle
        {UserRole_Panelist, 5, false, std::nullopt, false, false},
    };
    const MivoSDKUserID target = ids_[0];
    for (const auto& row : table) {
        // The role change settles before the records are rewritten by hand. From there to the
        // check the clock stands still, so no refresh that is still waiting can overwrite the
        // row's values.
        sim().setRole(sim().myUserID(), row.myRole);
        settle();
        const auto& list = model().participants.get();
        ASSERT_GE(list.size(), 5u);
        int on = 0;
        for (const auto& p : list) {
            // Turns video on for the first withVideo records and off for the others: with 3, the
            // records at 0, 1 and 2 have it.
            const bool video = on < row.withVideo;
            p->isOnline = true;
            p->videoIsOn = video;
            on += video ? 1 : 0;
        }
        // With withVideo 2 this makes three records with video but only two of them online, so the
        // count stays at 2 and the gate stays shut. The size check above keeps the last record
        // apart from those two.
        if (row.offlineWithVideo) {
            list.back()->isOnline = false;
            list.back()->videoIsOn = true;
        }
        auto& cache = model().lastSDKSpotlightAllowedByMivoID;
        // The map outlives a row, so the previous row's answer is removed before this row's own is
        // stored, if it has one.
        cache.erase(target);
        if (row.cached)
            cache[target] = *row.cached;
        record(target)->isSpotlit = row.targetSpotlit;
        gates().applySpotlightMeetingGates();
        EXPECT_EQ(record(target)->canBeSpotlighted.get(), row.expected)
            << "role " << row.myRole << " video " << row.withVideo << " cached " << row.cached.value_or(-1);
    }
}

// Not every failure hides the toggle: result 2 still offers it, and so does 9, which has no name
// and is shown as "raw(9)". 100 is named "Unknown" and refused. With true as the second argument
// the result no longer matters.
TEST(PinResultTest, NamesAndToggleTable)
{
    const struct Row {
        int result;
        const char* name;
        bool offered;
    } table[] = {
        {0, "Success", true},
        {1, "Fail_NotEnoughUsers", false},
        {2, "Fail_ToMuchPinnedUsers", true},
        {3, "Fail_UserCannotBePinned", false},
        {4, "Fail_VideoModeDoNotSupport", false},
        {5, "Fail_NoPrivilegeToPin", false},
        {6, "Fail_MeetingDoNotSupport", false},
        {7, "Fail_TooManyUsers", false},
        {100, "Unknown", false},
        {9, "raw(9)", true},
    };
    for (const auto& row : table) {
        EXPECT_EQ(pinResultName(row.result), QString::fromLatin1(row.name));
        EXPECT_EQ(pinToggleAllowed(row.result, false), row.offered) << row.result;
        EXPECT_TRUE(pinToggleAllowed(row.result, true)) << "an unpin is always offered";
    }
}

TEST_F(LayoutGatesTest, ProbePassFollowsTheSDKsAnswers)
{
    // takeLog() drops the "[Pin1 " and "[Pin2] " lines unless this is set, and the log checks
    // below look for exactly those.
    keepPinLines_ = true;
    // Dee's camera goes off: the meeting refuses her spotlight.
    sim().setVideoOn(ids_[3], false);
    settle();
    // Only one call gets this answer. The first participant's check runs into it and has to be
    // retried, which is why the expected log line names the front of the list.
    sim().injectResult(MivoSDKError_TooFrequentCall, 1, QStringLiteral("canPinToFirstView"));
    takeLog();
    model().refreshSpotlightAndPinCapabilities();
    runLong(10s);
    EXPECT_FALSE(model().lastSDKSpotlightAllowedByMivoID.at(ids_[3]));
    EXPECT_TRUE(model().lastSDKSpotlightAllowedByMivoID.at(ids_[0]));
    EXPECT_FALSE(record(ids_[3])->canBeSpotlighted.get());
    EXPECT_TRUE(record(ids_[0])->canBeSpotlighted.get()) << "host, four with video, allowed";
    EXPECT_TRUE(record(ids_[0])->canBePinnedToFirstView.get());
    EXPECT_TRUE(record(ids_[0])->canBePinnedToSecondView.get());
    const QStringList log = takeLog();
    const auto first = registry().model().participants.get().front()->mivoID.get();
    EXPECT_TRUE(log.contains(QStringLiteral("3 [Pin1 canPin] TooFrequentCall mivoID={E}%1{/E} retrying").arg(first))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("3 [Pin2] mivoID={E}%1{/E} sdkError=Success result=Success enabled=true alreadyPinned=false blockedByDualMonitor=false")
                                 .arg(ids_[0])))
        << log.join('\n').toStdString();

    // A refusal of the check changes nothing.
    record(ids_[1])->canBePinnedToFirstView = false;
    sim().injectResult(MivoSDKError_NoPermission, 100, QStringLiteral("canPinToFirstView"));
    model().refreshSpotlightAndPinCapabilities();
    runLong(10s);
    EXPECT_FALSE(record(ids_[1])->canBePinnedToFirstView.get());
}

TEST_F(LayoutGatesTest, ASupersededPassMakesNoSDKCallAndTakesNoTurn)
{
    model().refreshSpotlightAndPinCapabilities();
    // A pass queues its probes only after the debounce has run out, so the clock moves just beyond
    // it.
    settle(MOSCLayoutCapabilities::kPassDebounce + 10ms);
    // Three probes for each participant: spotlight, first view and second view. Five records give
    // 15, and 14 is accepted too because one may already have left the queue.
    const std::size_t probes = 3 * model().participants.get().size();
    EXPECT_GE(engine_->sdkQueue().queuedProbeCount(), probes - 1) << "the first may have run";
    // A new pass supersedes every probe waiting: they leave without a call.
    sim().injectResult(MivoSDKError_NoPermission, 1000, QStringLiteral("canSpotlight"));
    model().refreshSpotlightAndPinCapabilities();
    // Shorter than the debounce, so the old probes are gone while the new pass has not queued its
    // own yet. Waiting longer would count the new ones.
    settle(5ms);
    EXPECT_EQ(engine_->sdkQueue().queuedProbeCount(), 0u);
    // Passes asked for in a burst are one pass.
    for (int k = 0; k < 50; ++k) {
        model().refreshSpotlightAndPinCapabilities();
        settle(10ms);
    }
    EXPECT_EQ(engine_->sdkQueue().queuedProbeCount(), 0u) << "nothing queued while the burst lasts";
    settle(MOSCLayoutCapabilities::kPassDebounce + 10ms);
    EXPECT_GE(engine_->sdkQueue().queuedProbeCount(), probes - 1);
    EXPECT_LE(engine_->sdkQueue().queuedProbeCount(), probes);
}

TEST_F(LayoutGatesTest, PinnedFlagsTrustAJustAcceptedPin)
{
    auto p = record(ids_[0]);
    // Flagged by hand only, so the model and the SDK's empty list disagree. The calls below test
    // when the empty list may win: not at 1.0 s even when forced, not at 1.5 s unforced, but at
    // 1.5 s when forced.
    p->isPinnedToFirstView = true;
    // The SDK's list is empty (nobody pinned there).
    gates().lastLocalPinApplySuccess = clock().now();
    settle(1s);
    gates().updatePinnedUsers(true);
    EXPECT_TRUE(p->isPinnedToFirstView.get()) << "1.0 s after an accepted pin";
    settle(500ms);
    gates().updatePinnedUsers(false);
    EXPECT_TRUE(p->isPinnedToFirstView.get()) << "not forced: someone is flagged";
    gates().updatePinnedUsers(true);
    EXPECT_FALSE(p->isPinnedToFirstView.get()) << "1.5 s after it, forced";
    // A non-empty list replaces the flags at once.
    sim().getMeetingService()->getMeetingActionController()->pinVideoToFirstView(ids_[1]);
    gates().updatePinnedUsers(false);
    EXPECT_TRUE(record(ids_[1])->isPinnedToFirstView.get());
    // Two refresh requests before the queue runs: one refresh.
    EXPECT_TRUE(gates().enqueuePinnedUserListRefresh(true));
    // The queue has not run in between, so the first request still waits and this one is turned
    // down, although it asks for the other kind of refresh.
    EXPECT_FALSE(gates().enqueuePinnedUserListRefresh(false));
}

// setVideoLayout() sets the flag before the SDK has answered, so each refusal is checked twice:
// the flag is on right after the call and off once the queue has run and the SDK's list was read
// back. The layout numbers used are 0 for spotlight and 1 for the first view.
TEST_F(LayoutGatesTest, VideoLayoutActionsAndARefusalBringTheFlagsBack)
{
    auto ana = record(ids_[0]);
    // A pin the SDK refuses: the flag set at once goes back to the SDK's list.
    sim().injectResult(MivoSDKError_NoPermission, 1, QStringLiteral("pinVideoToFirstView"));
    model().setVideoLayout(1, ana, true);
    EXPECT_TRUE(ana->isPinnedToFirstView.get()) << "set at once";
    runLong(2s);
    EXPECT_FALSE(ana->isPinnedToFirstView.get());
    EXPECT_EQ(takeStdout(), QStringList{"Failed to pin user with error with error " + MivoSDKErrorDescription(MivoSDKError_NoPermission)});
    // The injected refusal was used up by the first attempt, so the same request now goes through.
    model().setVideoLayout(1, ana, true);
    runLong(2s);
    EXPECT_TRUE(ana->isPinnedToFirstView.get());
    EXPECT_EQ(takeStdout(), QStringList{"success for Pinned user"});

    // Spotlight: refused by the SDK, then accepted.
    sim().injectResult(MivoSDKError_NoPermission, 1, QStringLiteral("spotlightVideo"));
    model().setVideoLayout(0, ana, true);
    EXPECT_TRUE(ana->isSpotlit.get());
    runLong(3s);
    EXPECT_FALSE(ana->isSpotlit.get()) << "refreshed from the SDK after the refusal";
    model().setVideoLayout(0, ana, true);
    runLong(3s);
    EXPECT_TRUE(ana->isSpotlit.get());
    // Clears the result lines of both spotlight attempts, so the empty output expected at the end
    // speaks for the attendee's request alone.
    takeStdout();
    // An attendee's spotlight wish is dropped.
    sim().setRole(sim().myUserID(), UserRole_Attendee);
    // The model has to learn of the new role first; otherwise the request would still be judged as
    // the host's.
    settle();
    model().setVideoLayout(0, record(ids_[1]), true);
    runLong(3s);
    EXPECT_FALSE(record(ids_[1])->isSpotlit.get());
    EXPECT_EQ(takeStdout(), QStringList{});
}

// With a hundred participants joining, a mute sent over OSC is not stuck
// behind their capability probes.
TEST_F(LayoutGatesTest, AMuteOvertakesTheProbesOfAHundredJoins)
{
    std::vector<MivoSDKUserID> crowd;
    for (int k = 0; k < 100; ++k) {
        crowd.push_back(user(QStringLiteral("Guest %1").arg(k), k % 2 == 0));
        settle(20ms);
    }
    // Lets the debounce after the last join run out, so a pass over the whole crowd gets queued.
    // At three probes each, the hundred guests alone make 300, and more than 200 must still wait
    // for the mute to have something to overtake.
    settle(1s);
    ASSERT_GT(engine_->sdkQueue().queuedProbeCount(), 200u) << "a pass over the crowd waits";
    // The guest must be unmuted first, or there would be no change to muted by host to measure.
    sim().setAudioUnmuted(crowd[50], true);
    settle(10ms);
    const TimePoint sent = clock().now();
    receive(QStringLiteral("/mivo/mivoID/mute"), {OscValue::int32(std::int32_t(crowd[50]))});
    // Steps by 1 ms to time the mute closely. The 30 s limit ends the loop if the mute never
    // arrives, and the latency check then fails instead of the test hanging.
    while (sim().user(crowd[50])->audioStatus != MivoSDKAudioStatus_Audio_Muted_ByHost && clock().now() - sent < 30s)
        settle(1ms);
    const double latency = std::chrono::duration<double>(clock().now() - sent).count();
    EXPECT_LT(latency, 1.0) << "virtual seconds from the OSC mute to the SDK call";
}

} // namespace

namespace {

TEST_F(LayoutGatesTest, ANewcomerIsSeededFromTheOthers)
{
    // The first other online participant's cached refusal is inherited until the newcomer's own check answers.
    const auto first = model().participants.get().front();
    for (const auto& p : model().participants.get()) {
        p->canBePinnedToFirstView = false;
        // Only the first record is offered the second view, and no record the first view. A
        // newcomer with false and true can therefore have copied only the first record, not
        // another one and not the default of both true.
        p->canBePinnedToSecondView = p == first;
    }
    model().lastSDKSpotlightAllowedByMivoID[first->mivoID.get()] = false;
    // Appended straight to the model and checked without moving the clock, so no check of the
    // newcomer's own can have answered yet.
    auto fay = MOSCParticipant::make(4242);
    fay->isOnline = true;
    model().append(fay);
    EXPECT_FALSE(fay->canBePinnedToFirstView.get());
    EXPECT_TRUE(fay->canBePinnedToSecondView.get());
    EXPECT_FALSE(model().lastSDKSpotlightAllowedByMivoID.at(4242));

    // Nobody else online: both pins offered, no answer copied.
    for (const auto& p : model().participants.get())
        p->isOnline = false;
    auto gil = MOSCParticipant::make(4343);
    model().append(gil);
    EXPECT_TRUE(gil->canBePinnedToFirstView.get());
    EXPECT_TRUE(gil->canBePinnedToSecondView.get());
    EXPECT_EQ(model().lastSDKSpotlightAllowedByMivoID.count(4343), 0u);
}

// Joins eleven participants with video, enough to fill the nine places the first test uses and
// still have ids_[9] ask for a tenth.
class FullLayoutsTest : public MeetingControlFixture {
protected:
    void SetUp() override
    {
        MeetingControlFixture::SetUp();
        startMeeting();
        for (int k = 0; k < 11; ++k)
            ids_.push_back(user(QStringLiteral("P%1").arg(k), true));
        quiet();
    }
    MOSCParticipantPtr record(MivoSDKUserID id) { return registry().participantWithMivoID(id, false); }
    MivoSDKMeetingActionController& actions() { return *sim().getMeetingService()->getMeetingActionController(); }
    std::vector<MivoSDKUserID> ids_;
};

TEST_F(FullLayoutsTest, ATenthSpotlightOrPinMakesRoomFirst)
{
    // Fills the places through the SDK's controller, past the model. The run and the forced pin
    // update below then bring the model's flags in line, without which it would not know whom to
    // remove.
    for (int k = 0; k < 9; ++k) {
        ASSERT_EQ(actions().spotlightVideo(ids_[k]), MivoSDKError_Success);
        ASSERT_EQ(actions().pinVideoToFirstView(ids_[k]), MivoSDKError_Success);
    }
    runLong(2s);
    model().updatePinnedUsers(true);
    ASSERT_TRUE(record(ids_[0])->isSpotlit.get());
    takeStdout();

    auto tenth = record(ids_[9]);
    // The flags of both participants change at once, while the SDK calls wait in the queue. Their
    // order matters: the unspotlight has to come first, as the expected result lines show.
    model().setVideoLayout(0, tenth, true);
    EXPECT_FALSE(record(ids_[0])->isSpotlit.get()) << "the first listed makes room at once";
    EXPECT_TRUE(tenth->isSpotlit.get());
    runLong(4s);
    EXPECT_EQ(takeStdout(), (QStringList{"success for Unspotlit user to make room", "success for Spotlit user"}));
    auto spot = actions().getSpotlightedUserList().value_or(MivoSDKUserIDList{});
    // Nine less the one removed plus the new one is nine again, with the newcomer at the end of
    // the list.
    EXPECT_EQ(spot.size(), 9u);
    EXPECT_EQ(spot.back(), ids_[9]);

    model().setVideoLayout(1, tenth, true);
    EXPECT_FALSE(record(ids_[0])->isPinnedToFirstView.get());
    runLong(2s);
    EXPECT_EQ(takeStdout(), (QStringList{"success for Unpinned user to make room", "success for Pinned user"}));
    const auto pinned = actions().getPinnedUserListFromFirstView().value_or(MivoSDKUserIDList{});
    EXPECT_EQ(pinned.size(), 9u);
    EXPECT_EQ(pinned.back(), ids_[9]);
}

TEST_F(FullLayoutsTest, ASecondViewPinUnpinsTheFlaggedThenTheListed)
{
    keepPinLines_ = true;
    // Sets up two kinds of occupant: ids_[2] is pinned in the SDK, while ids_[0] and ids_[1] are
    // only flagged in the model. The SDK answers the unpin of the flagged two with WrongUsage, and
    // this must not stop the listed one from being unpinned.
    ASSERT_EQ(actions().pinVideoToSecondView(ids_[2]), MivoSDKError_Success);
    record(ids_[0])->isPinnedToSecondView = true;
    record(ids_[1])->isPinnedToSecondView = true;
    takeLog();
    model().setVideoLayout(2, record(ids_[3]), true);
    EXPECT_FALSE(record(ids_[0])->isPinnedToSecondView.get());
    EXPECT_FALSE(record(ids_[1])->isPinnedToSecondView.get());
    EXPECT_TRUE(record(ids_[3])->isPinnedToSecondView.get());
    runLong(3s);
    const auto e = [](MivoSDKUserID id, const char* error) {
        return QStringLiteral("3 [Pin2] unpinToMakeRoom mivoID={E}%1{/E} sdkError=%2").arg(id).arg(QLatin1String(error));
    };
    const QString wrongUsage = MivoSDKErrorDescription(MivoSDKError_WrongUsage);
    QStringList log = takeLog();
    // Takes out the lines of the capability probes, which may fall into the same run. The
    // unpinToMakeRoom and pinToSecondView lines begin differently and stay.
    log.erase(std::remove_if(log.begin(), log.end(), [](const QString& l) { return l.contains(QStringLiteral("[Pin1")) || l.contains(QStringLiteral("[Pin2] mivoID")); }),
              log.end());
    // The order is part of the check: the flagged ones in list order, then the one only the SDK
    // lists, then the pin. A count of 1 shows that the new pin is alone in the second view.
    EXPECT_EQ(log, (QStringList{e(ids_[0], qPrintable(wrongUsage)), e(ids_[1], qPrintable(wrongUsage)), e(ids_[2], "Success"),
                                QStringLiteral("3 [Pin2] pinToSecondView mivoID={E}%1{/E} sdkError=Success secondViewPinListCount=1 occupants=[{E}%1{/E}]").arg(ids_[3])}));
    EXPECT_EQ(actions().getPinnedUserListFromSecondView(), MivoSDKUserIDList{ids_[3]});

    // Video off: a second-view pin is dropped, nothing queued.
    sim().setVideoOn(ids_[4], false);
    // The record must see the camera go off before the pin is asked for, since the request is
    // judged by that state.
    settle();
    takeStdout();
    model().setVideoLayout(2, record(ids_[4]), true);
    runLong(2s);
    EXPECT_FALSE(record(ids_[4])->isPinnedToSecondView.get());
    EXPECT_EQ(takeStdout(), QStringList{});
}

} // namespace
