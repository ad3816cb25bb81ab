// Meeting status reactions and in-meeting events, driven by the simulated
// meeting on virtual time.

#include "FakeMeetingSdk.h"
#include "SessionFixture.h"

#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"

#include "participants/ParticipantManager.h"

#include "osc/MOSCManager.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include "mivosdk/sim/SimMeeting.h"

#include <gtest/gtest.h>

#include <map>

using namespace mivo;
using namespace mivo::test;
using mivosdk::sim::SimConfig;
using mivosdk::sim::SimMeeting;
using mivosdk::sim::SimUserSpec;

namespace {

// Sets the name alone; the remaining fields keep the defaults of SimUserSpec.
SimUserSpec user(const QString& name)
{
    SimUserSpec spec;
    spec.name = name;
    return spec;
}

// Connects a simulated meeting to the shared managers and records what comes out: posts counts
// notifications by name, and statuses lists the status codes in the order they were observed.
// Tests either act on the simulation and advance virtual time, or call the manager's callbacks
// directly.
class MeetingManagerTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        SimConfig config;
        // Without required authorization a test can join right after initialization, with no
        // sign-in step.
        config.requireAuthorization = false;
        config.authOnWorkerThread = false;
        sim = std::make_shared<SimMeeting>(config);
        installSdk(sim);
        sim->initSDKWithParams(MivoSDKInitParams{});
        // These must match the defaults of join(). A different passcode, such as "wrong", makes
        // the simulation refuse the join with meeting error 4.
        sim->setMeetingInfo(QStringLiteral("123456789"), QStringLiteral("pw"), QStringLiteral("Board"));
        sim->setLocalUser(QStringLiteral("Op"), UserRole_Host);
        // The simulation reports to the same callbacks that some tests call by hand, so both ways
        // run the same reactions.
        sim->getMeetingService()->setDelegate(&MOSCMeetingManager::shared());
        for (const char* name : {MOSCMeetingStartNotification, MOSCMeetingEndNotification,
                                 MOSCMeetingReconnectingNotification, MOSCHostsChangedNotification,
                                 MOSCActiveSpeakerChangedNotification, MOSCParticipantFilterPropertyChangedNotification}) {
            const QString n = QString::fromUtf8(name);
            // The callback holds this fixture's pointer, so the subscription is kept in observers
            // and must be dropped before the fixture is gone.
            observers.push_back(NotificationCenter::shared().addObserver(n, [this, n](const Notification&) { ++posts[n]; }));
        }
        statusWatch = MOSCMeetingManager::shared().meetingStatus.observe(
            [this](const std::optional<MeetingStatus>& s, const auto&) {
                // An unset status is skipped, which leaves just the codes of real status changes,
                // for example {1, 3, 7}.
                if (s)
                    statuses.push_back(int(s->status));
            });
    }

    void TearDown() override
    {
        // The subscriptions go before the base class tears down, so nothing it changes in the
        // shared managers is counted or touches a fixture that is being taken apart.
        statusWatch.reset();
        observers.clear();
        SessionFixture::TearDown();
    }

    // A name that was never posted reads as 0, because the map inserts a zero count on first
    // access.
    int posted(const char* name) { return posts[QString::fromUtf8(name)]; }

    // Runs a whole join attempt and returns whether it succeeded or not; the test has to check.
    // With the defaults it leaves statuses at {1, 3}, with a wrong passcode at {1, 6}.
    void join(const QString& number = QStringLiteral("123456789"), const QString& passcode = QStringLiteral("pw"))
    {
        JoinRequest r;
        r.meetingNumber = number;
        r.password = passcode;
        r.displayName = QStringLiteral("Op");
        MeetingService::joinPresentingFailures(r, QStringLiteral("Failed to join meeting"));
        // The request has to be finished before time moves, otherwise the steps below would pass
        // with nothing to do. The zero step runs what is already due, two seconds cover the
        // simulated connection, and the drain delivers what was posted to the main thread
        // meanwhile.
        waitForRequests();
        advance(0ms);
        advance(2s);
        drainMainThread();
    }

    MOSCParticipantPtr participant(MivoSDKUserID id)
    {
        return MOSCParticipantManager::shared().participantWithMivoID(id, false);
    }

    std::shared_ptr<SimMeeting> sim;
    std::vector<Subscription> observers;
    Subscription statusWatch;
    std::map<QString, int> posts;
    std::vector<int> statuses;
    MOSCMeetingUIManager& ui() { return MOSCMeetingUIManager::shared(); }
    MOSCMeetingManager& manager() { return MOSCMeetingManager::shared(); }
};

} // namespace

TEST_F(MeetingManagerTest, AJoinedMeetingThatTheHostEndsGivesItsStatusSequenceAndTexts)
{
    // This counter belongs to the manager and may hold starts from earlier tests, so the increase
    // is checked and not the value.
    const auto startsBefore = MOSCMeetingManager::diagStartPost();
    join();
    // 1 is connecting and 3 is in the meeting, as the log lines checked below spell out. The end
    // adds 7.
    EXPECT_EQ(statuses, (std::vector<int>{1, 3}));
    EXPECT_EQ(posted(MOSCMeetingStartNotification), 1);
    EXPECT_EQ(MOSCMeetingManager::diagStartPost(), startsBefore + 1);
    EXPECT_FALSE(MeetingService::joinOrStartInFlight());
    EXPECT_TRUE(ui().inMeeting.get());
    EXPECT_EQ(ui().meetingId.get(), QStringLiteral("123 456 789"));
    EXPECT_EQ(ui().meetingStatusText.get(), QStringLiteral("Connected to: 123 456 789"));
    // Ends the test when there is no local participant, since the next line dereferences it.
    ASSERT_TRUE(ui().me.get());
    EXPECT_EQ(ui().me.get()->mivoID.get(), std::int64_t(sim->myUserID()));
    EXPECT_TRUE(ui().isHost.get());
    EXPECT_TRUE(ui().isHostOrCohost.get());
    EXPECT_TRUE(logContains(QStringLiteral("[3] got meeting status Connecting to the meeting server.")));
    EXPECT_TRUE(logContains(QStringLiteral("[3] got meeting status Meeting is ready, in meeting status.")));

    // A regular end by the host puts the display back to its idle values, with "-" as the number
    // and no local participant, and must not raise the error alert.
    sim->endMeeting(EndMeetingReason_EndByHost);
    advance(0ms);
    EXPECT_EQ(statuses, (std::vector<int>{1, 3, 7}));
    EXPECT_EQ(posted(MOSCMeetingEndNotification), 1);
    EXPECT_TRUE(logContains(QStringLiteral("[3] got meeting status Meeting ends.")));
    EXPECT_TRUE(logContains(QStringLiteral("[3] got meeting end reason Meeting ended by host")));
    EXPECT_FALSE(ui().inMeeting.get());
    EXPECT_EQ(ui().me.get(), nullptr);
    EXPECT_EQ(ui().meetingStatusText.get(), QStringLiteral("Not in Meeting"));
    EXPECT_EQ(ui().meetingId.get(), QStringLiteral("-"));
    EXPECT_FALSE(ui().isHost.get());
    EXPECT_FALSE(ui().showMeetingError.get());
}

TEST_F(MeetingManagerTest, AJoinTheMeetingRefusesShowsTheFailureOnce)
{
    join(QStringLiteral("123456789"), QStringLiteral("wrong"));
    // Status 6 is a failed join. It comes straight after 1, so the in-meeting reaction never runs
    // and no start notification is posted.
    EXPECT_EQ(statuses, (std::vector<int>{1, 6}));
    EXPECT_FALSE(MeetingService::joinOrStartInFlight());
    EXPECT_TRUE(ui().showMeetingError.get());
    EXPECT_EQ(ui().meetingErrorTitle.get(), QStringLiteral("Failed to join meeting"));
    EXPECT_EQ(ui().meetingErrorMessage.get(),
              QStringLiteral("The meeting passcode is incorrect. Check the passcode from the invite and try again. "
                             "(MivoSDKMeetingError: 4)"));
    EXPECT_TRUE(logContains(QStringLiteral("[3] got meeting status Join/Start meeting failed.")));
    EXPECT_EQ(posted(MOSCMeetingStartNotification), 0);

    // A meeting error the simulation injects, on a start request.
    ui().showMeetingError = false;
    // Must be armed before the request goes out. The injected failure hits a start request too,
    // and the alert title then speaks of starting. Meeting error 12 shows the same text as error
    // 14 in the failure text table.
    sim->failNextJoin(MivoSDKMeetingError_MeetingLocked);
    MeetingService::startMeeting(0);
    // The same steps as in join(), which cannot be used because it sends a join request.
    waitForRequests();
    advance(0ms);
    advance(2s);
    drainMainThread();
    EXPECT_EQ(ui().meetingErrorTitle.get(), QStringLiteral("Failed to start meeting"));
    EXPECT_EQ(ui().meetingErrorMessage.get(),
              QStringLiteral("The host has locked or restricted joining this meeting. Ask the host to allow join, then "
                             "retry. (MivoSDKMeetingError: 12)"));
    // The end of a meeting that never started is still posted.
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_Ended, MivoSDKMeetingError_Success, EndMeetingReason_None);
    // Exactly one, so neither of the two failed attempts above posted an end of its own.
    EXPECT_EQ(posted(MOSCMeetingEndNotification), 1);
}

// Once a meeting has been reached, the join request is settled and a failed status has no request
// to report to. It still takes the display out of the meeting.
TEST_F(MeetingManagerTest, AFailureAfterTheMeetingWasReachedIsNotReported)
{
    join();
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_Failed, MivoSDKMeetingError_ReconnectFailed, EndMeetingReason_None);
    // Anything posted for a later turn is run first; an alert still waiting in the queue would
    // otherwise go unnoticed.
    drainMainThread();
    EXPECT_FALSE(ui().showMeetingError.get());
    EXPECT_FALSE(ui().inMeeting.get());
}

// Status reactions must not be merged, even when the second callback brings the same status before
// the main thread has had a turn. Each call posts, logs and builds the local participant again.
TEST_F(MeetingManagerTest, TwoStatusCallbacksInOneTurnEachRunTheWholeReaction)
{
    join();
    const int startsBefore = posted(MOSCMeetingStartNotification);
    // Counted after the join, which has already logged this line once.
    const int linesBefore = int(logLines().filter(QStringLiteral("got meeting status Meeting is ready")).size());
    int uiUpdates = 0;
    // Both watches start after the join, so they see just the callbacks below. Each is declared
    // after the counter it captures by reference and is therefore destroyed before it.
    auto watch = ui().meetingStatusText.observe([&](const QString&, const QString&) { ++uiUpdates; });
    int meUpdates = 0;
    auto meWatch = ui().me.observe([&](const MOSCParticipantPtr&, const MOSCParticipantPtr&) { ++meUpdates; });

    manager().onMeetingStatusChange(MivoSDKMeetingStatus_InMeeting, MivoSDKMeetingError_Success, EndMeetingReason_None);
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_InMeeting, MivoSDKMeetingError_Success, EndMeetingReason_None);

    EXPECT_EQ(posted(MOSCMeetingStartNotification), startsBefore + 2);
    EXPECT_EQ(logLines().filter(QStringLiteral("got meeting status Meeting is ready")).size(), linesBefore + 2);
    EXPECT_EQ(meUpdates, 2); // a new local participant on each in-meeting status
    EXPECT_EQ(uiUpdates, 0); // the same status line
    EXPECT_EQ(statuses.back(), 3);
    EXPECT_EQ(manager().meetingStatus.get(), (MeetingStatus{MivoSDKMeetingStatus_InMeeting}));

    // Status 5 then 3 in one turn: reconnecting, then a new start.
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_Reconnecting, MivoSDKMeetingError_Success, EndMeetingReason_None);
    // Reconnecting changes the status line but keeps the in-meeting flag, so the flag and the text
    // disagree on purpose during this phase.
    EXPECT_TRUE(ui().inMeeting.get());
    EXPECT_EQ(ui().meetingStatusText.get(), QStringLiteral("Not in Meeting"));
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_InMeeting, MivoSDKMeetingError_Success, EndMeetingReason_None);
    EXPECT_EQ(posted(MOSCMeetingReconnectingNotification), 1);
    // Two starts from the repeated status and one from the return after reconnecting.
    EXPECT_EQ(posted(MOSCMeetingStartNotification), startsBefore + 3);
}

TEST_F(MeetingManagerTest, AReconnectionReinstallsTheDelegatesAndPostsANewStart)
{
    join();
    // The connection returns after one second of virtual time. The zero step below shows the
    // reconnecting status, and the full second brings the in-meeting status back, which posts
    // start number two.
    sim->dropConnection(true, 1s);
    advance(0ms);
    EXPECT_EQ(posted(MOSCMeetingReconnectingNotification), 1);
    EXPECT_EQ(ui().meetingStatusText.get(), QStringLiteral("Not in Meeting"));
    EXPECT_TRUE(ui().inMeeting.get());
    advance(1s);
    EXPECT_EQ(posted(MOSCMeetingStartNotification), 2);

    // User callbacks still arrive: the action controller has this manager as delegate.
    const auto id = sim->addUser(user(QStringLiteral("Late")));
    // Two steps without any time passing: work that the first one queues is run by the second.
    advance(0ms);
    advance(0ms);
    EXPECT_TRUE(participant(id));
}

// Follows one speaker change from start to end: Ann starts, Ben takes over, Ben leaves. At each
// stage the manager's id and the participants' flags have to agree, with no more than one
// participant flagged.
TEST_F(MeetingManagerTest, ScenarioSpeechMakesOneActiveSpeakerAtATime)
{
    // Both are added before the local user joins, so they are already there when the meeting is
    // reached.
    const auto a = sim->addUser(user(QStringLiteral("Ann")));
    const auto b = sim->addUser(user(QStringLiteral("Ben")));
    join();
    advance(200ms);
    // The participants are dereferenced from here on, so a missing one ends the test.
    ASSERT_TRUE(participant(a) && participant(b));
    const int before = posted(MOSCActiveSpeakerChangedNotification);

    sim->setTalking(a, true);
    advance(0ms);
    // Nobody was active: the first talker is chosen at once.
    EXPECT_TRUE(participant(a)->isTalking.get());
    EXPECT_EQ(manager().activeSpeakerUserID.get(), a);
    EXPECT_TRUE(participant(a)->isActiveSpeaker.get());
    EXPECT_EQ(posted(MOSCActiveSpeakerChangedNotification), before + 1);
    advance(1s); // the meeting confirms the same speaker: nothing changes
    EXPECT_EQ(posted(MOSCActiveSpeakerChangedNotification), before + 1);

    sim->setTalking(a, false);
    // Ann stops and Ben starts within the same turn. The talking state and wasSpeaking() are
    // checked at once, the active speaker after another second, when the meeting has had time to
    // report the change.
    sim->setTalking(b, true);
    advance(0ms);
    EXPECT_FALSE(participant(a)->isTalking.get());
    EXPECT_EQ(manager().wasSpeaking(), (std::vector<std::int64_t>{b}));
    advance(1s);
    EXPECT_EQ(manager().activeSpeakerUserID.get(), b);
    EXPECT_FALSE(participant(a)->isActiveSpeaker.get());
    EXPECT_TRUE(participant(b)->isActiveSpeaker.get());

    // The active speaker leaves: nobody is active, and nobody is flagged, the local user included.
    const int beforeLeave = posted(MOSCActiveSpeakerChangedNotification);
    sim->removeUser(b);
    advance(0ms);
    // An id of 0 means that nobody is active. Falling back to 0 is a change like any other and
    // posts one notification.
    EXPECT_EQ(manager().activeSpeakerUserID.get(), 0u);
    EXPECT_EQ(posted(MOSCActiveSpeakerChangedNotification), beforeLeave + 1);
    for (const auto& p : MOSCParticipantManager::shared().model().participants.get())
        EXPECT_FALSE(p->isActiveSpeaker.get()) << p->mivoID.get();
}

// A report naming the local user is ignored until that user's video is spotlit; the same call then
// makes it the active speaker.
TEST_F(MeetingManagerTest, TheLocalUserCountsAsActiveSpeakerOnlyWithItsVideoInSpeakerViews)
{
    join();
    // An id other than the local one makes an ignored report visible, since the value has to stay
    // 77. The count is taken after this assignment, so a post caused by it does not matter.
    manager().activeSpeakerUserID = 77;
    const int before = posted(MOSCActiveSpeakerChangedNotification);
    manager().onActiveSpeakerVideoUserChanged(sim->myUserID());
    EXPECT_EQ(manager().activeSpeakerUserID.get(), 77u);
    EXPECT_EQ(posted(MOSCActiveSpeakerChangedNotification), before);
    sim->setSpotlightMyVideo(true);
    manager().onActiveSpeakerVideoUserChanged(sim->myUserID());
    EXPECT_EQ(manager().activeSpeakerUserID.get(), sim->myUserID());
    EXPECT_EQ(posted(MOSCActiveSpeakerChangedNotification), before + 1);
    // The same value again changes nothing.
    manager().activeSpeakerUserID = sim->myUserID();
    EXPECT_EQ(posted(MOSCActiveSpeakerChangedNotification), before + 1);
}

TEST_F(MeetingManagerTest, AudioStatusListSkipsUsersTheRegistryCannotProvide)
{
    const auto a = sim->addUser(user(QStringLiteral("Ann")));
    const auto b = sim->addUser(user(QStringLiteral("Ben")));
    join();
    advance(200ms);
    const int before = posted(MOSCParticipantFilterPropertyChangedNotification);
    // The unknown id stands between two known ones on purpose. Ben's update shows that the loop
    // goes on after skipping it, and the count rises by 2 for 3 entries.
    manager().onUserAudioStatusChange({
        MivoSDKUserAudioStatus(a, MivoSDKAudioStatus_Audio_UnMuted, MivoSDKAudioType_VoIP),
        MivoSDKUserAudioStatus(4000000, MivoSDKAudioStatus_Audio_UnMuted, MivoSDKAudioType_VoIP),
        MivoSDKUserAudioStatus(b, MivoSDKAudioStatus_Audio_UnMuted, MivoSDKAudioType_VoIP),
    });
    EXPECT_TRUE(participant(a)->audioIsOn.get());
    EXPECT_TRUE(participant(b)->audioIsOn.get());
    EXPECT_EQ(posted(MOSCParticipantFilterPropertyChangedNotification), before + 2);
}

// The audio type of the local user decides, not the mute state: VoIP starts raw audio although the
// user is muted, and phone audio stops it.
TEST_F(MeetingManagerTest, LocalAudioTypeStartsAndStopsTheRawMeetingAudio)
{
    join();
    const auto me = sim->myUserID();
    // Cleared first, because the join may already have started audio and the check below would
    // then prove nothing.
    defaultNeighbourState().audioStarted = false;
    manager().onUserAudioStatusChange({MivoSDKUserAudioStatus(me, MivoSDKAudioStatus_Audio_Muted, MivoSDKAudioType_VoIP)});
    EXPECT_TRUE(defaultNeighbourState().audioStarted);
    EXPECT_TRUE(logContains(QStringLiteral("[3] audio now started")));
    manager().onUserAudioStatusChange({MivoSDKUserAudioStatus(me, MivoSDKAudioStatus_Audio_Muted, MivoSDKAudioType_Phone)});
    EXPECT_FALSE(defaultNeighbourState().audioStarted);
    EXPECT_TRUE(logContains(QStringLiteral("[3] audio stopped")));
    // A repeated phone status finds the audio already stopped. The number of log lines must stay
    // the same, so the stop runs on the change and not on every report.
    const int stops = int(logLines().filter(QStringLiteral("audio stopped")).size());
    manager().onUserAudioStatusChange({MivoSDKUserAudioStatus(me, MivoSDKAudioStatus_Audio_Muted, MivoSDKAudioType_Phone)});
    EXPECT_EQ(logLines().filter(QStringLiteral("audio stopped")).size(), stops);
    // The meeting microphone mirror follows the local participant.
    manager().onUserAudioStatusChange({MivoSDKUserAudioStatus(me, MivoSDKAudioStatus_Audio_Muted, MivoSDKAudioType_Phone)});
    EXPECT_TRUE(defaultNeighbourState().meetingMicMuted);
}

TEST_F(MeetingManagerTest, HostAndCoHostChangesRefreshRolesAndPostOnce)
{
    const auto a = sim->addUser(user(QStringLiteral("Ann")));
    join();
    advance(200ms);
    const int before = posted(MOSCHostsChangedNotification);
    // Starts as false so that a refresh of the capture permission shows. Making Ann a co-host
    // leaves it alone, while the host change evaluates it again and sets it.
    defaultNeighbourState().canCapture = false;
    manager().onMeetingCoHostChanged(a, true);
    EXPECT_EQ(posted(MOSCHostsChangedNotification), before + 1);
    EXPECT_FALSE(defaultNeighbourState().canCapture); // a grant to another user
    EXPECT_TRUE(logContains(QStringLiteral("[4] host/cohost updated for userID {E}%1{/E}").arg(a)));
    manager().onHostChange(a);
    EXPECT_EQ(posted(MOSCHostsChangedNotification), before + 2);
    EXPECT_TRUE(defaultNeighbourState().canCapture); // the SDK has a local user
}

TEST_F(MeetingManagerTest, HandsOfUnknownUsersAndTheSpotlightList)
{
    const auto a = sim->addUser(user(QStringLiteral("Ann")));
    join();
    advance(200ms);
    const int before = posted(MOSCParticipantFilterPropertyChangedNotification);
    // No participant has this id, so there is nothing to update and no filter notification is
    // posted.
    manager().onLowOrRaiseHandStatusChange(true, 4000000);
    EXPECT_EQ(posted(MOSCParticipantFilterPropertyChangedNotification), before);
    manager().onLowOrRaiseHandStatusChange(true, a);
    EXPECT_TRUE(participant(a)->handIsRaised.get());
    EXPECT_EQ(posted(MOSCParticipantFilterPropertyChangedNotification), before + 1);

    defaultNeighbourState().forceGalleryView = true;
    // Gallery view is turned off first, so the only way to find it on again is the reaction to the
    // spotlight change below.
    sim->setVideoWallView(false);
    // A missing list counts as an empty one and is logged as [].
    manager().onSpotlightVideoUserChange(std::nullopt);
    EXPECT_TRUE(sim->isVideoWallView());
    EXPECT_TRUE(logContains(QStringLiteral("[3] got spotlight change - users now []")));
    EXPECT_TRUE(logContains(QStringLiteral("[3] Force gallery view enabled - returning to gallery")));
    manager().onSpotlightVideoUserChange(MivoSDKUserIDList{a});
    EXPECT_EQ(MOSCParticipantManager::shared().model().spotlitUsers.get(), (UserIDList{std::int32_t(a)}));
    // Ids that do not fit a signed 32-bit value are left out; the rest stay.
    manager().onSpotlightVideoUserChange(MivoSDKUserIDList{0x80000000u, a, 0xFFFFFFFFu});
    EXPECT_EQ(MOSCParticipantManager::shared().model().spotlitUsers.get(), (UserIDList{std::int32_t(a)}));
    // 0x80000000 is 2147483648, one above the largest signed 32-bit value. When no id fits, the
    // list becomes empty; it does not keep Ann from the call before.
    manager().onSpotlightVideoUserChange(MivoSDKUserIDList{0x80000000u});
    EXPECT_TRUE(MOSCParticipantManager::shared().model().spotlitUsers.get().empty());
}

// With the setting off, a host request is just logged and no command is queued. With it on, the
// request becomes a queued command whose result appears on standard output once time has passed.
TEST_F(MeetingManagerTest, HostRequestsFollowTheAutomaticAcceptSetting)
{
    join();
    QStringList out;
    MOSCManager::shared().setStandardOutputSink([&](const QString& line) { out << line; });
    manager().onHostAskUnmute();
    EXPECT_TRUE(logContains(QStringLiteral("[3] automatically starting audio at host's request is disabled")));
    EXPECT_FALSE(MOSCManager::shared().hasQueuedMeetingCommands());

    defaultNeighbourState().automaticallyAcceptMicCamera = true;
    manager().onHostAskStartVideo();
    EXPECT_TRUE(logContains(QStringLiteral("[3] automatically starting video at host's request")));
    // The command runs from the queue and not inside the callback, so its output is there only
    // after time has moved on.
    advance(100ms);
    EXPECT_TRUE(out.join(QLatin1Char('\n')).contains(QStringLiteral("force started video"))) << out.join(QLatin1Char('\n')).toStdString();

    // Without an action controller the request is a failure, not a success.
    auto fake = std::make_shared<FakeMeetingSdk>();
    // Replaces the simulation for the calls that follow. This SDK has a meeting service, but its
    // action controller is null.
    installSdk(fake);
    // Emptied so that the output of the video request cannot satisfy the check for the failure
    // text.
    out.clear();
    manager().onHostAskUnmute();
    advance(100ms);
    EXPECT_TRUE(out.join(QLatin1Char('\n')).contains(QStringLiteral("failed to force start audio")))
        << out.join(QLatin1Char('\n')).toStdString();
}

// ---- the outgoing OSC messages ----

namespace {

// Keeps a copy of each outgoing message in the order sent, whatever the destination. The optional
// string is an error text, so nullopt reports success. The list belongs to the caller and has to
// outlive the transport.
class RecordingTransport final : public OscTransport {
public:
    explicit RecordingTransport(std::vector<OscMessage>* sent) : sent_(sent) {}
    std::optional<QString> start() override { return std::nullopt; }
    void stop() override {}
    std::optional<QString> send(const QString&, std::uint16_t, const OscMessage& m) override
    {
        sent_->push_back(m);
        return std::nullopt;
    }

private:
    std::vector<OscMessage>* sent_;
};

class MeetingOutgoingTest : public MeetingManagerTest {
protected:
    void SetUp() override
    {
        MeetingManagerTest::SetUp();
        // In place before any messages are registered, so that whatever registration sends is
        // already recorded.
        MOSCManager::shared().setTransport(std::make_unique<RecordingTransport>(&sent));
        MOSCManager::shared().setStandardOutputSink([](const QString&) {});
        // In the program's start-up order.
        MOSCManager::shared().registerMessages();
        MOSCParticipantManager::shared().registerMessages();
        manager().registerMessages();
    }

    // What went out to `address`, once the sender's pacing let everything pass.
    std::vector<OscValues> sentTo(const QString& address)
    {
        drainMainThread();
        // The drains on both sides matter: the first lets pending feedback be produced, the time
        // step lets the paced sender release it, and the second runs what that step posted.
        advance(20ms);
        drainMainThread();
        std::vector<OscValues> out;
        for (const auto& m : sent)
            if (m.address == address)
                out.push_back(m.values);
        return out;
    }

    std::vector<OscMessage> sent;
};

// Builds the expected arguments: ints({7, 0, 2}) is three 32-bit values in that order.
OscValues ints(std::initializer_list<int> values)
{
    OscValues out;
    for (int v : values)
        out.push_back(OscValue::int32(v));
    return out;
}

} // namespace

// The three integers are status, meeting error and end reason, in the order of the callback's
// parameters. An end by the host therefore goes out as 7, 0, 2.
TEST_F(MeetingOutgoingTest, StatusChangesGoOutAsThreeIntegers)
{
    JoinRequest r;
    r.meetingNumber = QStringLiteral("123456789");
    r.password = QStringLiteral("pw");
    r.displayName = QStringLiteral("Op");
    MeetingService::joinMeeting(r);
    waitForRequests();
    advance(0ms);
    // Lets status 1 go out in a turn of its own. Without this drain it could be merged with the
    // status 3 that follows, as the two callbacks further down are, which is why join() is not
    // used here.
    drainMainThread();
    advance(2s);
    EXPECT_EQ(sentTo(QStringLiteral("/mivoosc/meetingStatusChanged")), (std::vector<OscValues>{ints({1, 0, 0}), ints({3, 0, 0})}));

    sent.clear();
    // Two callbacks in one turn: each runs its reaction; the feedback merges them into one message.
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_Reconnecting, MivoSDKMeetingError_Success, EndMeetingReason_None);
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_InMeeting, MivoSDKMeetingError_Success, EndMeetingReason_None);
    EXPECT_EQ(sentTo(QStringLiteral("/mivoosc/meetingStatusChanged")), (std::vector<OscValues>{ints({3, 0, 0})}));
    // The same status in a later turn is sent again.
    manager().onMeetingStatusChange(MivoSDKMeetingStatus_InMeeting, MivoSDKMeetingError_Success, EndMeetingReason_None);
    // One merged message from the turn before and one from this callback, because sent was not
    // cleared in between. The repeated status is not suppressed.
    EXPECT_EQ(sentTo(QStringLiteral("/mivoosc/meetingStatusChanged")).size(), 2u);

    sent.clear();
    sim->endMeeting(EndMeetingReason_EndByHost);
    advance(0ms);
    EXPECT_EQ(sentTo(QStringLiteral("/mivoosc/meetingStatusChanged")), (std::vector<OscValues>{ints({7, 0, 2})}));
}

TEST_F(MeetingOutgoingTest, EachNewActiveSpeakerIsAnnouncedOnce)
{
    const auto a = sim->addUser(user(QStringLiteral("Ann")));
    const auto b = sim->addUser(user(QStringLiteral("Ben")));
    join();
    advance(200ms);
    drainMainThread();
    // Drops what joining sent, so the count below covers just the two speaker changes.
    sent.clear();
    sim->setTalking(a, true);
    // Long enough for the meeting to confirm Ann as speaker after she was chosen at once. The
    // confirmation must not announce her again, hence 2 messages for two speakers and not more.
    advance(1s);
    drainMainThread();
    sim->setTalking(a, false);
    sim->setTalking(b, true);
    advance(1s);
    const auto speakers = sentTo(QStringLiteral("/mivoosc/user/activeSpeaker"));
    ASSERT_EQ(speakers.size(), 2u);
    // Persistent id, name, gallery index, mivoID: the participant's leading arguments.
    ASSERT_GE(speakers[0].size(), 4u);
    EXPECT_EQ(speakers[0][1].s, QStringLiteral("Ann"));
    EXPECT_EQ(speakers[0][3].i, a);
    EXPECT_EQ(speakers[1][1].s, QStringLiteral("Ben"));

    // Nobody speaking: nothing is announced, not even for the local user.
    sent.clear();
    // Clearing the active speaker is still a change of value, so this shows that the announcement
    // is held back for id 0 under both the user and the me address.
    manager().activeSpeakerUserID = 0;
    EXPECT_TRUE(sentTo(QStringLiteral("/mivoosc/user/activeSpeaker")).empty());
    EXPECT_TRUE(sentTo(QStringLiteral("/mivoosc/me/activeSpeaker")).empty());
}
