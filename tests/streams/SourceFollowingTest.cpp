// Source following over a simulated meeting: outputs in each input mode
// against speaker changes, spotlight, gallery order, shares in either slot,
// camera off and on, and a leave and rejoin under a new id.

#include "streams/following/SourceFollower.h"
#include "streams/following/StreamBehaviours.h"

#include "streams/StreamsTestSupport.h"

#include "SimHarness.h"

#include "meeting/session/MeetingManager.h"
#include "meeting/session/Neighbours.h"
#include "participants/ProfilePictureGenerator.h"

#include "misolib/StreamModel.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <map>

using namespace mivo;

namespace {

// The registry feed of the participants tests, plus the active speaker
// reaching the meeting manager.
class MeetingFeeder : public test::RegistryFeeder {
public:
    // Passes the speaker on to the shared meeting manager, through which the tests expect outputs
    // to follow speaker changes.
    void onActiveSpeakerVideoUserChanged(MivoSDKUserID userID) override
    {
        MOSCMeetingManager::shared().onActiveSpeakerVideoUserChanged(userID);
    }
};

// Runs a simulated meeting with source following installed on an empty stream list. Shares and
// isolated audio channels come from fields of the fixture, so a test controls them without the
// real share and audio parts.
class SourceFollowingTest : public test::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        MISOLib::resetShared();
        startMeeting();
        // Connected once the meeting has started, so that its events flow into the participant
        // registry and the meeting manager.
        sim().getMeetingService()->getMeetingActionController()->setDelegate(&feeder_);
        model_ = StreamManagerModel::create();
        services_ = FollowServices::defaults();
        // The lambdas read the fields at the time of the call, so a test can change shares_ or
        // audioNodes_ after the installation.
        services_.activeShare = [this](int slot) { return shares_[slot]; };
        services_.audioRenderNodeParticipants = [this] { return audioNodes_; };
        following_ = StreamFollowing::install(model_, services_);
    }
    void TearDown() override
    {
        // Following goes first, while the streams still exist. Then the main queue is drained, so
        // that work already posted runs before the shared library objects are reset.
        following_.reset();
        model_.reset();
        test::drainMainThread();
        MISOLib::resetShared();
        SimFixture::TearDown();
    }

    // Makes an output and starts it in the given mode. The default of -100 means that the index
    // the mode chose is kept.
    MISOStreamPtr output(const QString& name, MISOStreamInputMode mode, int selection = -100)
    {
        auto s = MISOStream::create(name);
        // Appended before the follower is looked up, because the follower is created for streams
        // on the list.
        model_->append(s);
        // The mode comes before the index: setting it writes its own starting index, such as 1 for
        // Spotlight, which would overwrite an earlier choice.
        following_->followerFor(s.get())->setMode(mode);
        if (selection != -100)
            s->selectionIndex.set(selection);
        return s;
    }
    // Makes one user the sole talker. The others are switched off in the same pass, so the
    // previous speaker cannot stay active, and three simulated seconds let the change take effect.
    void speak(MivoSDKUserID id)
    {
        for (const auto& u : sim().participants())
            sim().setTalking(u->userID, u->userID == id);
        settle(std::chrono::seconds(3));
    }
    void share(int slot, MivoSDKUserID id)
    {
        // Stored before the notification is posted, since handling it asks for the current share.
        // An id of 0 means nobody is sharing in that slot.
        shares_[slot] = id;
        NotificationCenter::shared().post(QString::fromLatin1(MOSCActiveScreenshareUserChangedNotification));
        settle();
    }
    // Looks the id up in reverse. An id that is no longer in ids_ comes back as # and the number,
    // so an output still holding an old record is visible in a failed comparison.
    QString nameOf(std::int64_t id) const
    {
        for (const auto& [name, uid] : ids_)
            if (std::int64_t(uid) == id)
                return name;
        return QStringLiteral("#") + QString::number(id);
    }

    std::vector<std::pair<int, QString>> takeLog() { return log_.take(); }
    static int count(const std::vector<std::pair<int, QString>>& lines, int level, const QString& part)
    {
        return test::LogTap::count(lines, level, part);
    }

    test::LogTap log_;
    MeetingFeeder feeder_;
    std::shared_ptr<StreamManagerModel> model_;
    std::shared_ptr<StreamFollowing> following_;
    FollowServices services_;
    // User ids by slot, with 0 for none.
    std::uint32_t shares_[2] = {0, 0};
    std::vector<std::int64_t> audioNodes_;
    // Maps each name to its present id. A rejoin overwrites the entry, so the earlier id is no
    // longer known by name.
    std::map<QString, MivoSDKUserID> ids_;
};

// One run of the meeting against eight outputs at once. The steps build on one another: each row
// starts from the state the previous one left, so inserting or moving a row changes the
// expectations after it.
TEST_F(SourceFollowingTest, InputModesAgainstMeetingEvents)
{
    for (const char* n : {"Ann", "Ben", "Cat"})
        ids_[QString::fromLatin1(n)] = addUser(QString::fromLatin1(n), UserRole_Attendee,
                                               QStringLiteral("pid-") + QString::fromLatin1(n), true);
    settle(std::chrono::seconds(1));
    // The own user takes a place in the gallery too, so the table needs a name for it.
    ids_[QStringLiteral("Me")] = sim().myUserID();

    // The outputs under test, one per column of the table below.
    struct Column {
        const char* name;
        MISOStreamInputMode mode;
        int selection;
    };
    // The order matches the expected cells of each row. The index means different things by mode:
    // Spotlight counts from 1, while 1 in the gallery or for a share is the second place.
    const std::vector<Column> columns = {
        {"Speaker", MISOStreamInputMode::ActiveSpeaker, -100},
        {"Unique", MISOStreamInputMode::UniqueSpeaker, -100},
        {"Spot1", MISOStreamInputMode::Spotlight, -100},
        {"Spot2", MISOStreamInputMode::Spotlight, 2},
        {"Gal1", MISOStreamInputMode::GalleryIndex, 1},
        {"Share1", MISOStreamInputMode::ActiveScreenshare, -100},
        {"Share2", MISOStreamInputMode::ActiveScreenshare, 1},
        {"Fixed", MISOStreamInputMode::Participant, -100},
    };
    std::vector<MISOStreamPtr> outs;
    for (const auto& c : columns)
        outs.push_back(output(QString::fromLatin1(c.name), c.mode, c.selection));
    // Assigned after output() has set the mode, since setting Participant mode clears the
    // participant. back() is the column named Fixed.
    outs.back()->participant.set(MOSCParticipantManager::sharedManager().participantWithMivoID(ids_["Ben"]));
    settle();
    // Drops what the setup logged, so that the first row sees only its own loss pictures.
    takeLog();

    // Looked up when a step runs and not when the table is built, so the last row gets the id of
    // the rejoined user. An unknown name throws.
    const auto id = [this](const char* n) { return ids_.at(QString::fromLatin1(n)); };
    struct Row {
        const char* event;
        std::function<void()> act;
        // Per column: who it shows ("-" for nobody), and " !reason" when the
        // step forced its video-loss picture.
        std::vector<const char*> expected;
    };
    // A cell without a reason also claims that no loss picture was triggered in that step. For
    // example, the second spotlight stays at - in later rows without a new trigger.
    const std::vector<Row> rows = {
        {"Ann speaks", [&] { speak(id("Ann")); },
         {"Ann", "Ann", "-", "-", "Ann", "-", "-", "Ben"}},
        {"Ben speaks: Unique keeps Ann, Ben is on a Participant output", [&] { speak(id("Ben")); },
         {"Ben", "Ann", "-", "-", "Ann", "-", "-", "Ben"}},
        {"Cat speaks", [&] { speak(id("Cat")); },
         {"Cat", "Cat", "-", "-", "Ann", "-", "-", "Ben"}},
        {"Ann spotlighted", [&] {
             // A failure here returns only from this lambda; the row's comparisons still run and
             // report under its event name.
             ASSERT_EQ(sim().spotlightVideo(id("Ann")), MivoSDKError_Success);
             settle();
         },
         {"Cat", "Cat", "Ann", "-", "Ann", "-", "-", "Ben"}},
        {"Cat spotlighted second", [&] {
             ASSERT_EQ(sim().spotlightVideo(id("Cat")), MivoSDKError_Success);
             settle();
         },
         {"Cat", "Cat", "Ann", "Cat", "Ann", "-", "-", "Ben"}},
        {"Ann's spotlight cleared: Cat moves up", [&] {
             // The first spotlight now shows the remaining person, and the output on the second
             // position loses its source, which it reports as a camera that is off.
             ASSERT_EQ(sim().unSpotlightVideo(id("Ann")), MivoSDKError_Success);
             settle();
         },
         {"Cat", "Cat", "Cat", "- !camera off", "Ann", "-", "-", "Ben"}},
        {"gallery reordered", [&] {
             // The gallery output has index 1, so it shows the second entry, here Ben, and the
             // next step's order puts Ann there again.
             sim().setVideoOrder({id("Cat"), id("Ben"), id("Me"), id("Ann")});
             settle();
         },
         {"Cat", "Cat", "Cat", "-", "Ben", "-", "-", "Ben"}},
        {"gallery reordered again", [&] {
             sim().setVideoOrder({id("Ben"), id("Ann"), id("Me"), id("Cat")});
             settle();
         },
         {"Cat", "Cat", "Cat", "-", "Ann", "-", "-", "Ben"}},
        {"Ben shares in the first slot", [&] { share(0, id("Ben")); },
         {"Cat", "Cat", "Cat", "-", "Ann", "Ben", "- !no active screenshare", "Ben"}},
        {"Ann shares in the second slot", [&] { share(1, id("Ann")); },
         {"Cat", "Cat", "Cat", "-", "Ann", "Ben", "Ann", "Ben"}},
        {"the first share stops", [&] { share(0, 0); },
         {"Cat", "Cat", "Cat", "-", "Ann", "- !no active screenshare", "Ann", "Ben"}},
        {"Cat's camera off", [&] {
             // Three outputs show this participant, and each of them must report the loss on its
             // own.
             sim().setVideoOn(id("Cat"), false);
             settle();
         },
         {"Cat !camera turned off", "Cat !camera turned off", "Cat !camera turned off", "-", "Ann", "-", "Ann", "Ben"}},
        {"Cat's camera on", [&] {
             sim().setVideoOn(id("Cat"), true);
             settle();
         },
         {"Cat", "Cat", "Cat", "-", "Ann", "-", "Ann", "Ben"}},
        {"Ann leaves: the gallery moves up", [&] {
             // Without Ann the last order is Ben, Me, Cat, so the second place falls to Me. The
             // second share slot still holds her old id, which ids_ still names as Ann.
             sim().removeUser(id("Ann"));
             settle();
         },
         {"Cat", "Cat", "Cat", "-", "Me", "-", "Ann", "Ben"}},
        {"Ann rejoins under a new id, same persistent id, shares again and speaks", [&] {
             // The new id replaces the old one in ids_. From here an output that had kept the
             // former record would show as a number.
             ids_[QStringLiteral("Ann")] = addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-Ann"), true);
             settle(std::chrono::seconds(1));
             // Reporting the share also makes the output on the empty first slot announce its
             // missing share again, which is the reason expected in that column.
             share(1, id("Ann"));
             speak(id("Ann"));
         },
         {"Ann", "Ann", "Cat", "-", "Me", "- !no active screenshare", "Ann", "Ben"}},
    };

    for (const auto& row : rows) {
        // Adds the event's name to each failure reported from this row.
        SCOPED_TRACE(row.event);
        row.act();
        // Taken straight after the step, so a loss picture is credited to the step that caused it.
        const auto log = takeLog();
        for (std::size_t i = 0; i < outs.size(); ++i) {
            const auto& s = outs[i];
            const auto& p = s->participant.get();
            QString cell = p ? nameOf(p->mivoID.get()) : QStringLiteral("-");
            // The closing quote belongs to the prefix, so that one output's name cannot match
            // another name that merely begins with it.
            const QString trigger = QStringLiteral("[VideoLoss] TRIGGER '") + s->name.get() + QStringLiteral("'");
            // Cuts the reason out from between its label and the following field. Each matching
            // line adds one, so an output that triggered twice in a step also fails the
            // comparison.
            for (const auto& [level, text] : log)
                if (text.startsWith(trigger))
                    cell += QStringLiteral(" !") + text.section(QStringLiteral("reason="), 1).section(QStringLiteral(" newEpisode"), 0, 0);
            EXPECT_EQ(cell, QString::fromLatin1(row.expected[i])) << "output " << columns[i].name;
        }
    }
}

// Each mode has its own range of indexes. A value outside it is put back to the previous one,
// while a value inside it with nobody there is kept and leaves the output empty.
TEST_F(SourceFollowingTest, SelectionIndexRangesAndModeSwitches)
{
    const auto ann = addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-Ann"), true);
    const auto ben = addUser(QStringLiteral("Ben"), UserRole_Attendee, QStringLiteral("pid-Ben"), true);
    settle(std::chrono::seconds(1));
    // The order matters: the first person spotlighted is at position 1, the second at position 2.
    ASSERT_EQ(sim().spotlightVideo(ann), MivoSDKError_Success);
    ASSERT_EQ(sim().spotlightVideo(ben), MivoSDKError_Success);
    settle();

    auto s = output(QStringLiteral("Out"), MISOStreamInputMode::Spotlight);
    auto follower = following_->followerFor(s.get());
    // Entering Spotlight chose the index, since output() was given none.
    EXPECT_EQ(s->selectionIndex.get(), 1);
    ASSERT_TRUE(s->participant.get());
    EXPECT_EQ(s->participant.get()->mivoID.get(), ann);
    s->selectionIndex.set(2);
    EXPECT_EQ(s->participant.get()->mivoID.get(), ben);
    s->selectionIndex.set(12); // out of range: 2 is written back
    // The participant stays as well, because the index never really moved.
    EXPECT_EQ(s->selectionIndex.get(), 2);
    s->selectionIndex.set(3); // in range, nobody there
    EXPECT_FALSE(s->participant.get());
    s->selectionIndex.set(0);
    EXPECT_FALSE(s->participant.get());

    // Spotlight at 1 switched to Gallery Index keeps 1: the second gallery position.
    s->selectionIndex.set(1);
    follower->setMode(MISOStreamInputMode::GalleryIndex);
    EXPECT_EQ(s->selectionIndex.get(), 1);
    EXPECT_FALSE(s->isAutoAssign.get());
    // Too high for the gallery, so the earlier 1 returns.
    s->selectionIndex.set(60); // was 1: written back
    EXPECT_EQ(s->selectionIndex.get(), 1);

    // Assigning the same mode again clears the participant and the auto-assign flag.
    follower->setMode(MISOStreamInputMode::Participant);
    s->participant.set(MOSCParticipantManager::sharedManager().participantWithMivoID(ann));
    s->isAutoAssign.set(true);
    follower->setMode(MISOStreamInputMode::Participant);
    EXPECT_FALSE(s->participant.get());
    EXPECT_FALSE(s->isAutoAssign.get());

    // Active Screenshare starts at the first slot whatever the index held.
    s->selectionIndex.set(5);
    follower->setMode(MISOStreamInputMode::ActiveScreenshare);
    EXPECT_EQ(s->selectionIndex.get(), 0);
    // A value above 2 is refused; 2 follows the second slot.
    shares_[1] = ben;
    s->selectionIndex.set(2);
    ASSERT_TRUE(s->participant.get());
    EXPECT_EQ(s->participant.get()->mivoID.get(), ben);
    s->selectionIndex.set(7);
    // 7 is refused and the previous 2 comes back, not the starting value 0.
    EXPECT_EQ(s->selectionIndex.get(), 2);
}

// The OSC command and the views assign the stream's mode directly: the same
// mode again clears the participant and the auto-assign flag and restarts
// following, and a Spotlight output goes back to the first position.
TEST_F(SourceFollowingTest, AssigningTheCurrentModeAgainRestartsFollowing)
{
    for (const char* n : {"Ann", "Ben"})
        ids_[QString::fromLatin1(n)] = addUser(QString::fromLatin1(n), UserRole_Attendee,
                                               QStringLiteral("pid-") + QString::fromLatin1(n), true);
    settle(std::chrono::seconds(1));
    ASSERT_EQ(sim().spotlightVideo(ids_["Ann"]), MivoSDKError_Success);
    ASSERT_EQ(sim().spotlightVideo(ids_["Ben"]), MivoSDKError_Success);
    settle(std::chrono::seconds(1));

    // Starts at the second position, so that a return to the first is visible in both the index
    // and the person.
    auto spot = output(QStringLiteral("Spot"), MISOStreamInputMode::Spotlight, 2);
    ASSERT_TRUE(spot->participant.get());
    EXPECT_EQ(nameOf(spot->participant.get()->mivoID.get()), QStringLiteral("Ben"));
    // Assigned on the stream and not through the follower. The value is equal to the old one, so
    // this relies on equal assignments being acted on too.
    spot->mode.set(MISOStreamInputMode::Spotlight);
    // The index 2 was valid but is still not kept, because entering the mode anew sets its
    // starting position.
    EXPECT_EQ(spot->selectionIndex.get(), 1);
    ASSERT_TRUE(spot->participant.get());
    EXPECT_EQ(nameOf(spot->participant.get()->mivoID.get()), QStringLiteral("Ann"));

    auto chosen = output(QStringLiteral("Chosen"), MISOStreamInputMode::Participant);
    chosen->participant.set(MOSCParticipantManager::sharedManager().participantWithMivoID(ids_["Ben"]));
    chosen->isAutoAssign.set(true);
    chosen->mode.set(MISOStreamInputMode::Participant);
    EXPECT_FALSE(chosen->participant.get());
    EXPECT_FALSE(chosen->isAutoAssign.get());
}

// Two records count as the same person when their persistent ids match, or when the new one
// matches the id remembered for an offline participant. Both keep the picture; only the first also
// keeps the crop tracker.
TEST_F(SourceFollowingTest, SamePersonRuleKeepsTheHeldFrameAndTheTracker)
{
    const auto ann = addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-Ann"), true);
    settle(std::chrono::seconds(1));
    auto s = output(QStringLiteral("Out"), MISOStreamInputMode::Participant);
    s->participant.set(MOSCParticipantManager::sharedManager().participantWithMivoID(ann));
    takeLog();
    // The counter is compared relative to this value, because the first assignment may already
    // have reset the tracker.
    const int resets = s->autoCropEngine->resetCount();

    // The same persistent id under a new record: content and tracker kept.
    auto again = MOSCParticipant::make(ann + 100);
    again->persistentID.set(QStringLiteral("pid-Ann"));
    again->videoIsOn.set(true);
    again->isOnline.set(true);
    s->participant.set(again);
    EXPECT_EQ(count(takeLog(), 4, QStringLiteral("[Stream] participant didSet 'Out': same participant (preserving content)")), 1);
    EXPECT_EQ(s->autoCropEngine->resetCount(), resets);

    // A remembered offline participant matched by the kept id: content kept, tracker reset.
    s->manuallyAssignedOfflinePersistentID = QStringLiteral("pid-Zed");
    auto zed = MOSCParticipant::make(555);
    zed->persistentID.set(QStringLiteral("pid-Zed"));
    s->participant.set(zed);
    EXPECT_EQ(count(takeLog(), 4, QStringLiteral("same participant (preserving content)")), 1);
    // The tracker starts afresh although the picture is kept.
    EXPECT_EQ(s->autoCropEngine->resetCount(), resets + 1);

    // Turning auto-assign on asks for one evaluation, on the next turn; turning it off none.
    int evaluations = 0;
    // Stands in for the real evaluation and counts the requests. It refers to a local variable, so
    // the queue is drained before the test ends.
    model_->autoAssignEvaluator = [&] { ++evaluations; };
    s->isAutoAssign.set(true);
    // Not run inside the assignment: the request waits for the next turn of the main thread.
    EXPECT_EQ(evaluations, 0);
    test::drainMainThread();
    EXPECT_EQ(evaluations, 1);
    s->isAutoAssign.set(false);
    test::drainMainThread();
    EXPECT_EQ(evaluations, 1);
}

// A Unique output ignores a speaker who is already seen elsewhere. Being on an isolated audio
// channel counts for that, being on an Active Speaker output does not.
TEST_F(SourceFollowingTest, UniqueSpeakerSkipsSpeakersOnIsoAudioChannels)
{
    const auto ann = addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-Ann"), true);
    const auto ben = addUser(QStringLiteral("Ben"), UserRole_Attendee, QStringLiteral("pid-Ben"), true);
    settle(std::chrono::seconds(1));
    auto unique = output(QStringLiteral("U"), MISOStreamInputMode::UniqueSpeaker);
    auto speaker = output(QStringLiteral("S"), MISOStreamInputMode::ActiveSpeaker);
    speak(ann);
    ASSERT_TRUE(unique->participant.get());
    EXPECT_EQ(unique->participant.get()->mivoID.get(), ann);
    // Set before the speaker changes, because the choice is made when the change arrives.
    audioNodes_ = {std::int64_t(ben)};
    speak(ben);
    EXPECT_EQ(unique->participant.get()->mivoID.get(), ann) << "Ben is on an ISO audio channel";
    EXPECT_EQ(speaker->participant.get()->mivoID.get(), ben) << "shown on another speaker output only: still taken";
    // Called from another thread, the assignment happens on the main thread.
    audioNodes_.clear();
    // The join returns once the call has been made, but the assignment itself is only queued,
    // which is why the old participant is still there on the next line.
    std::thread([f = following_->followerFor(unique.get())] { f->activeSpeakerChanged(); }).join();
    EXPECT_EQ(unique->participant.get()->mivoID.get(), ann);
    test::drainMainThread();
    // The same speaker is now accepted, since the audio channels were emptied.
    EXPECT_EQ(unique->participant.get()->mivoID.get(), ben);
}

// All of it installed on one list: the Profile Picture loss mode draws the
// followed participant's tile when their camera goes off, and a departure
// reported by the meeting session forces the loss picture.
TEST_F(SourceFollowingTest, InstalledBehavioursDrawTheFollowedParticipantsTileAndHearDepartures)
{
    // The fixture's own following is removed first, so that the list is not followed twice.
    following_.reset();
    auto behaviours = StreamBehaviours::install(model_, services_);
    // The mode is set on the whole list before the output exists, so the new output has to pick it
    // up when it is added.
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    const auto cat = addUser(QStringLiteral("Cat Stevens"), UserRole_Attendee, QStringLiteral("pid-Cat"), true);
    settle(std::chrono::seconds(1));
    // Built by hand, because output() goes through the following that was just released.
    auto s = MISOStream::create(QStringLiteral("Speaker"));
    model_->append(s);
    behaviours.following->followerFor(s.get())->setMode(MISOStreamInputMode::ActiveSpeaker);
    speak(cat);
    ASSERT_TRUE(s->participant.get());
    ASSERT_EQ(s->participant.get()->mivoID.get(), cat);
    const auto tile = MOSCProfilePictureGenerator::deterministicColor(QStringLiteral("Cat Stevens"));
    // The picture is ready while the camera is still on, so the loss can show it without first
    // having to draw it.
    auto image = s->outputStream()->model().videoLossCGImage.get();
    ASSERT_TRUE(image);
    // A point inside the tile but away from its centre; it must have the colour derived from the
    // participant's name.
    EXPECT_EQ(image->pixelColor(840, 420).rgb(), tile.rgb());

    takeLog();
    sim().setVideoOn(cat, false);
    settle();
    EXPECT_EQ(count(takeLog(), 3, QStringLiteral("[VideoLoss] TRIGGER 'Speaker' part={E}%1{/E} reason=camera turned off").arg(cat)), 1);
    image = s->outputStream()->model().videoLossCGImage.get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1920, 1080));
    EXPECT_EQ(image->pixelColor(840, 420).rgb(), tile.rgb());

    // The session's user-left hook reaches auto-assign.
    s->exitExpectedVideoLoss(QStringLiteral("test"));
    meetingNeighbours().participantDidLeave(cat);
    // The departure is handled on the main thread, so its effect is visible only after this.
    test::drainMainThread();
    EXPECT_TRUE(s->expectedLossActive());
    EXPECT_EQ(s->expectedLossReason(), QStringLiteral("participant left"));
    // Clears the session's hooks, which are shared by the process, so that they do not point to
    // these behaviours once the test has released them.
    resetMeetingNeighbours();
}

} // namespace
