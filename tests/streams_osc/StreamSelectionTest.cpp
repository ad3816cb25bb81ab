// Choosing what an output shows over OSC: "setOutputSelection" per input
// mode, "outputISO" on a participant, and the selection "outputRouting" reports.

#include "StreamOscHarness.h"

#include "streams/osc/StreamOSCSelection.h"

using namespace mivo;
using namespace mivo::test;

namespace {

// Adds Ann and Bob to a meeting so that selections by name and by id have someone to find, and
// describes the first output's selection as one short text.
class StreamSelectionTest : public StreamOscFixture {
protected:
    void SetUp() override
    {
        StreamOscFixture::SetUp();
        startMeeting();
        ann_ = addUser(QStringLiteral("Ann"));
        bob_ = addUser(QStringLiteral("Bob"));
        settle();
        takeLog();
    }
    // "participant auto index" of the first output.
    QString selection() const
    {
        // Covers the three values a selection can change, so a command that touches the wrong one
        // is noticed. A dash means no participant and a question mark one without a name: "- auto
        // 7" is an output waiting for auto-assign with index 7.
        const auto& st = *model_->streams.get().front();
        const auto& p = st.participant.get();
        return QStringLiteral("%1 %2 %3")
            .arg(p ? p->userName.get().value_or(QStringLiteral("?")) : QStringLiteral("-"))
            .arg(st.isAutoAssign.get() ? QStringLiteral("auto") : QStringLiteral("manual"))
            .arg(st.selectionIndex.get());
    }
    MivoSDKUserID ann_ = 0, bob_ = 0;
};

TEST_F(StreamSelectionTest, ArgumentFormsPerInputMode)
{
    const QString set = QStringLiteral("3 [Stream] Set selection on ISO 1");
    const QString incorrect = QStringLiteral("osc 1 Incorrect arguments sent for set output selection");
    // Which participant comes first is up to the registry, so the name that number 2 must select
    // is read from there.
    const auto firstListed = registry().model().participants.get().front()->userName.get().value_or(QString());
    // For a participant, 0 clears the selection, 1 turns on auto-assign and 2 is the first one
    // listed; other numbers can be a user's id, such as Ann's. Her id plus 2 to the power of 32
    // must be refused, as cutting it to 32 bits would find her.
    const struct Row {
        // Spotlight accepts 0 to 9 and stores the number as it is. Gallery positions count from 1
        // but are stored from 0, so 49 becomes 48 and 0 becomes -1. The active and unique speaker
        // modes and active screen share refuse any selection, whatever the argument's type.
        MISOStreamInputMode mode;
        // Participant names may be patterns, so "an?" finds Ann. Spotlight labels are compared
        // whole and without case: "spotlight 3" works, while "Spotlight*" is refused.
        OscValue value;
        QString log;
        QString after; // "participant auto index"; empty: unchanged (Bob, manual, 7)
    } table[] = {
        {MISOStreamInputMode::Participant, s("AUTO"), set, "- auto 7"},
        {MISOStreamInputMode::Participant, s("auto"), set, "- auto 7"},
        {MISOStreamInputMode::Participant, s("select participant"), set, "- manual 7"},
        {MISOStreamInputMode::Participant, s("an?"), set, "Ann manual 7"},
        {MISOStreamInputMode::Participant, s("nobody"), "osc 1 No participant named {E}nobody{/E}", {}},
        {MISOStreamInputMode::Participant, i(1), set, "- auto 7"},
        {MISOStreamInputMode::Participant, i(0), set, "- manual 7"},
        {MISOStreamInputMode::Participant, i(2), set, firstListed + " manual 7"},
        {MISOStreamInputMode::Participant, h(0), set, "- manual 7"},
        {MISOStreamInputMode::Participant, f(1.7f), set, "- auto 7"},
        {MISOStreamInputMode::Participant, i(std::int32_t(ann_)), set, "Ann manual 7"},
        {MISOStreamInputMode::Participant, i(999999), "osc 1 Selection index {E}999999{/E} is out of bounds and is not a mivoID", {}},
        {MISOStreamInputMode::Participant, i(-4), "osc 1 Selection index {E}-4{/E} is out of bounds and is not a mivoID", {}},
        {MISOStreamInputMode::Participant, h(std::int64_t(ann_) + (1LL << 32)),
         "osc 1 Selection index {E}" + QString::number(std::int64_t(ann_) + (1LL << 32)) + "{/E} is out of bounds and is not a mivoID", {}},
        {MISOStreamInputMode::Participant, blob(), incorrect, {}},
        {MISOStreamInputMode::Participant, yes(), incorrect, {}},
        {MISOStreamInputMode::Participant, nan(), incorrect, {}},
        {MISOStreamInputMode::ScreenShare, s("Bob"), set, "Bob manual 7"},
        {MISOStreamInputMode::Spotlight, s("spotlight 3"), set, "Bob manual 3"},
        {MISOStreamInputMode::Spotlight, s("Select Spotlight"), set, "Bob manual 0"},
        {MISOStreamInputMode::Spotlight, i(9), set, "Bob manual 9"},
        {MISOStreamInputMode::Spotlight, i(0), set, "Bob manual 0"},
        {MISOStreamInputMode::Spotlight, i(10), "osc 1 Selection index 10 is out of bounds", {}},
        {MISOStreamInputMode::Spotlight, i(-1), "osc 1 Selection index -1 is out of bounds", {}},
        {MISOStreamInputMode::Spotlight, s("Spotlight 10"), "osc 1 No selection named {E}Spotlight 10{/E}", {}},
        {MISOStreamInputMode::Spotlight, s("Spotlight*"), "osc 1 No selection named {E}Spotlight*{/E}", {}},
        {MISOStreamInputMode::Spotlight, blob(), incorrect, {}},
        {MISOStreamInputMode::Spotlight, inf(), incorrect, {}},
        {MISOStreamInputMode::GalleryIndex, i(1), set, "Bob manual 0"},
        {MISOStreamInputMode::GalleryIndex, i(0), set, "Bob manual -1"},
        {MISOStreamInputMode::GalleryIndex, i(49), set, "Bob manual 48"},
        {MISOStreamInputMode::GalleryIndex, s("gallery position 49"), set, "Bob manual 48"},
        {MISOStreamInputMode::GalleryIndex, s("Select Gallery Position"), set, "Bob manual -1"},
        {MISOStreamInputMode::GalleryIndex, i(50), "osc 1 Selection index 50 is out of bounds", {}},
        {MISOStreamInputMode::GalleryIndex, nil(), incorrect, {}},
        {MISOStreamInputMode::ActiveScreenshare, i(1), "osc 1 setOutputSelection is not valid for Active Screenshare mode", {}},
        {MISOStreamInputMode::ActiveSpeaker, s("Ann"), "osc 1 setOutputSelection is not valid for Active Speaker mode", {}},
        {MISOStreamInputMode::UniqueSpeaker, blob(), "osc 1 setOutputSelection is not valid for Unique Speaker mode", {}},
    };
    const auto bob = registry().participantWithMivoID(bob_, false);
    // Without Bob the starting state below could not be set, and every row would fail for the
    // wrong reason.
    ASSERT_TRUE(bob);
    for (const auto& row : table) {
        // Each row starts from Bob, manual and 7. Participant rows must leave the 7 alone, and
        // Spotlight and Gallery Index rows must leave Bob in place.
        auto st = stream(0);
        st->mode.set(row.mode);
        st->participant.set(bob);
        st->isAutoAssign.set(false);
        st->selectionIndex.set(7);
        // Counted before the command, so that a lookup of an unknown name or id that added a
        // participant would be caught.
        const auto listed = registry().model().participants.get().size();
        takeLog();
        receive(QStringLiteral("/mivo/setOutputSelection"), {i(1), row.value});
        const std::string where = (streamInputModeLabel(row.mode) + QLatin1Char(' ') + renderOscValue(row.value)).toStdString();
        EXPECT_EQ(takeLog(), QStringList{row.log}) << where;
        // An empty expectation stands for the starting state, which every refused row must leave
        // untouched.
        EXPECT_EQ(selection(), row.after.isEmpty() ? QStringLiteral("Bob manual 7") : row.after) << where;
        EXPECT_EQ(registry().model().participants.get().size(), listed) << where; // no record made by a lookup
    }
}

TEST_F(StreamSelectionTest, WaitingRoomAndOfflineMatchingShapeThePickerList)
{
    auto& list = registry().model().participants.get();
    // The local user, Ann and Bob.
    ASSERT_GE(list.size(), 3u);
    auto bob = registry().participantWithMivoID(bob_, false);
    // A copy, so the hooks replaced below affect only the calls in this case and not the commands
    // themselves.
    StreamEngineSeam seam = commands_->seam();
    bob->isInWaitingRoom.set(true);
    auto shown = participantsToShow(list, nullptr, seam);
    // Someone in the waiting room is not offered as a choice.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), bob), 0);
    // The current participant comes back at the end only while offline matching keeps it.
    EXPECT_EQ(participantsToShow(list, bob, seam).size(), shown.size());
    seam.offlineMatchingOn = [] { return true; };
    EXPECT_EQ(participantsToShow(list, bob, seam).back(), bob);
    // Brings Bob back from the waiting room, so that only his role in a webinar can hide him in
    // the last check.
    bob->isInWaitingRoom.set(false);
    seam.isWebinar = [] { return true; };
    bob->role.set(3);
    shown = participantsToShow(list, nullptr, seam);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), bob), 0);
}

TEST_F(StreamSelectionTest, RoutingReportsAutoUntilAssignedThenTheId)
{
    auto st = stream(0);
    receive(QStringLiteral("/mivo/setOutputSelection"), {i(1), s("auto")});
    // While the output waits, it reports the same 1 that a client would send to ask for
    // auto-assign.
    EXPECT_EQ(oscRoutingSelection(*st), 1);
    st->participant.set(registry().participantWithMivoID(ann_, false));
    // Once a participant is set, its id is reported in place of the 1.
    EXPECT_EQ(oscRoutingSelection(*st), std::int64_t(ann_));
    st->mode.set(MISOStreamInputMode::ActiveScreenshare);
    // Ann is still set on the output, but this mode reports 0 and not her id.
    EXPECT_EQ(oscRoutingSelection(*st), 0);
    st->mode.set(MISOStreamInputMode::ActiveSpeaker);
    // Active Speaker does report the participant, although a client cannot choose one in this
    // mode.
    EXPECT_EQ(oscRoutingSelection(*st), std::int64_t(ann_));
    st->mode.set(MISOStreamInputMode::GalleryIndex);
    st->selectionIndex.set(-1);
    // The index goes out as stored, so an empty gallery selection reads -1 and not the 0 that a
    // client sends for it.
    EXPECT_EQ(oscRoutingSelection(*st), -1);
}

TEST_F(StreamSelectionTest, OutputIsoPinsTheTargetOnParticipantOutputsOnly)
{
    // Makes the second output one that shows no fixed participant, for the refusal below.
    stream(1)->mode.set(MISOStreamInputMode::ActiveSpeaker);
    receive(QStringLiteral("/mivo/userName/outputISO"), {s("Ann"), i(1)});
    // Checked first because the next line reads through the pointer.
    ASSERT_TRUE(stream(0)->participant.get());
    EXPECT_EQ(stream(0)->participant.get()->mivoID.get(), std::int64_t(ann_));
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("3 Pinned user {E}%1{/E} to ISO pin ISO 1").arg(ann_)});
    receive(QStringLiteral("/mivo/userName/outputISO"), {s("Bob"), s("iso 2")});
    // The output was found by its pattern, but its mode does not take a pinned user, so nothing is
    // set.
    EXPECT_FALSE(stream(1)->participant.get());
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("1 Cannot pin to surface ISO 2 as surface is not a user surface")});
    receive(QStringLiteral("/mivo/userName/outputISO"), {s("Bob"), yes()});
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("osc 1 No valid argument found for stream")});
    // The refused messages named Bob, and the first output must still show Ann.
    EXPECT_EQ(stream(0)->participant.get()->mivoID.get(), std::int64_t(ann_));
    // Straight to the handler: the engine itself refuses a message without the output.
    commands_->onOSCPinISO(bob_, {});
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("osc 1 Incorrect arguments sent for pinISO message")});
}

} // namespace
