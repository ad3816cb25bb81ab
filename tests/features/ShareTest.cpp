// Screen share: starting and stopping the local user's shares, choosing
// screens and windows, the share options, and the two active-share slots
// that follow everybody's shares.

#include "CollabHarness.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/RepeatedLines.h"

#include "mivosdk/MivoSDKErrorHelp.h"

using namespace mivo;
using namespace mivo::test;

namespace {


// Drives the share controller with made-up screen and window lists and compares its two slots, the
// participant records and the slot notifications with what the simulated meeting shares. The local
// user's shares start from OSC commands; other people's start in the simulator and reach the
// controller when run() handles the pending work. slotPosts_ counts slot changes from the end of
// SetUp, so a check on it covers everything the test did before it. One test calls the status
// callback directly to feed it chosen status codes.
constexpr std::int64_t kOwnPid = 5000;

// Takes the title before the owner, while DesktopWindow is built with the owner first; keep the
// two orders apart when adding windows. The default bounds give an ordinary window, away from the
// screen's edges.
DesktopWindow window(const char* title, const char* owner, std::int64_t pid, std::uint32_t id, QRect bounds = {10, 10, 400, 300})
{
    return DesktopWindow{QString::fromUtf8(owner), pid, QString::fromUtf8(title), id, bounds};
}

class ShareTest : public CollabFixture {
protected:
    // The sources are set before the meeting starts, and the output, log, wire and slot counter
    // are cleared last, so that each test sees only what it causes itself.
    void SetUp() override
    {
        CollabFixture::SetUp();
        // Fixes the process id that counts as ours, so the "Control" window is left out whatever
        // id the test process really has.
        share_->setOwnPid(kOwnPid);
        // The middle screen has no id and is dropped, which closes the gap: index 0 is screen 11,
        // index 1 is screen 13, and index 2 is already out of range.
        share_->setScreenSource([] { return std::vector<std::optional<std::uint32_t>>{11, std::nullopt, 13}; });
        share_->setWindowSource([] {
            DesktopWindowListing l;
            l.windows = {
                window("Control", "mivoiso", kOwnPid, 70),          // ours: never offered
                window("Notes", "editor", 4242, 77),
                window("", "editor", 4242, 79),                     // untitled
                window("Panel", "bar", 4300, 80, {0, 0, 1920, 30}), // a strip at the top edge
                DesktopWindow{std::nullopt, 4400, QStringLiteral("No owner"), 81, QRect(5, 5, 50, 50)},
                window("Clock", "xclock", 120, 78),                 // low process ids are fine here
            };
            return l;
        });
        // Counts notifications rather than slot values, which lets tests notice a post for a
        // change that did not happen.
        slotChanges_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCActiveScreenshareUserChangedNotification),
                                                                [this](const Notification&) { ++slotPosts_; });
        enterMeeting();
        for (const char* name : {"Ann", "Ben", "Cat"})
            users_.push_back(addUser(QString::fromLatin1(name), UserRole_Attendee, QStringLiteral("pid-") + QString::fromLatin1(name)));
        run();
        takeStdout();
        takeLog();
        wire.clear();
        slotPosts_ = 0;
    }
    // Hides the base class's version so that table rows can pass plain string literals as
    // addresses.
    void command(const char* address, OscValues args = {}) { CollabFixture::command(QString::fromLatin1(address), std::move(args)); }
    // Both slots as a pair, slot 1 first; 0 means the slot is empty.
    std::pair<std::uint32_t, std::uint32_t> shareSlots() const { return {share_->activeShare1(), share_->activeShare2()}; }
    // Looks the record up without asking for one to be created, so the result can be null for an
    // unknown id.
    MOSCParticipantPtr record(MivoSDKUserID id) { return registry().participantWithMivoID(id, false); }

    std::vector<MivoSDKUserID> users_;
    Subscription slotChanges_;
    int slotPosts_ = 0;
};

TEST_F(ShareTest, TheWindowListOffersCompleteWindowsOfOtherProcessesOnly)
{
    // Six windows go in and two come out. Their order is kept, so Notes gets index 0 and Clock
    // index 1, which the window share commands below rely on.
    const auto windows = share_->getWindowArray();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, 77u);
    EXPECT_EQ(windows[0].name, QStringLiteral("Notes (editor)"));
    EXPECT_EQ(windows[1].id, 78u);
    EXPECT_EQ(windows[1].name, QStringLiteral("Clock (xclock)"));
    EXPECT_EQ(share_->getScreenArray(), (std::vector<std::uint32_t>{11, 13}));
    // With no desktop the list is empty and says why.
    share_->setWindowSource([] { return DesktopWindowListing{{}, QStringLiteral("no X server")}; });
    QString why;
    EXPECT_TRUE(share_->getWindowArray(&why).empty());
    EXPECT_EQ(why, QStringLiteral("no X server"));
}

TEST_F(ShareTest, ScreenAndWindowSharesStartAndStopAndFillTheFirstSlot)
{
    const auto me = sim().myUserID();
    // The last column is what the meeting shares after the row, not what the row asked for. For a
    // refused command it therefore repeats the value of the row before: once index 1 has shared
    // screen 13, the refused index 2 must leave 13 shared.
    const struct Row {
        const char* address;
        OscValues args;
        QStringList out;
        QStringList log;
        std::optional<mivosdk::sim::SimShare::Local> local; // what the meeting then shares
    } table[] = {
        {"/mivo/startScreenshare", {i(1)}, {"success for Shared screen"}, {}, {{MivoSDKShareContentType_Desktop, 13}}},
        {"/mivo/startScreenshare", {i(2)}, {}, {"osc 1 Got OSC Error No screen at index 2"}, {{MivoSDKShareContentType_Desktop, 13}}},
        {"/mivo/startScreenshare", {OscValue::float32(1.0f)}, {}, {"osc 1 Got OSC Error Invalid argument - must be int"}, {{MivoSDKShareContentType_Desktop, 13}}},
        {"/mivo/startWindowShare", {s("Notes (editor)")}, {"success for shared screen"}, {}, {{MivoSDKShareContentType_Application, 77}}},
        {"/mivo/startWindowShare", {i(1)}, {"success for shared screen"}, {}, {{MivoSDKShareContentType_Application, 78}}},
        // A name that matches no window shares nothing at all.
        {"/mivo/startWindowShare", {s("Control (mivoiso)")}, {}, {"osc 1 Got OSC Error no window named Control (mivoiso)"}, {{MivoSDKShareContentType_Application, 78}}},
        {"/mivo/startWindowShare", {s("notes (editor)")}, {}, {"osc 1 Got OSC Error no window named notes (editor)"}, {{MivoSDKShareContentType_Application, 78}}},
        {"/mivo/startWindowShare", {i(2)}, {}, {"osc 1 Got OSC Error index not valid"}, {{MivoSDKShareContentType_Application, 78}}},
        {"/mivo/startWindowShare", {OscValue::float32(0.0f)}, {}, {"osc 1 Got OSC Error invalid argument"}, {{MivoSDKShareContentType_Application, 78}}},
        {"/mivo/startScreensharePrimary", {}, {"success for Shared screen"}, {}, {{MivoSDKShareContentType_Desktop, 11}}},
        {"/mivo/stopShare", {}, {}, {}, std::nullopt},
    };
    // The rows run in order in one meeting, each starting from the share the previous one left, so
    // moving or removing a row changes what later rows must expect.
    for (const auto& row : table) {
        command(row.address, row.args);
        EXPECT_EQ(takeStdout(), row.out) << row.address;
        EXPECT_EQ(takeLog(), row.log) << row.address;
        const auto local = collab().share.localShare();
        // Ends the test on a mismatch, because the checks below dereference both values once local
        // is known to be set.
        ASSERT_EQ(local.has_value(), row.local.has_value()) << row.address;
        if (local) {
            EXPECT_EQ(local->content, row.local->content) << row.address;
            EXPECT_EQ(local->target, row.local->target) << row.address;
            // The local user takes slot 1 like any other sharer, and stays there while desktop and
            // window shares replace one another.
            EXPECT_EQ(shareSlots(), std::make_pair(me, 0u)) << row.address;
            EXPECT_TRUE(record(me)->amSharing.get()) << row.address;
            EXPECT_NE(record(me)->shareSourceID.get(), 0u) << row.address;
        }
    }
    EXPECT_EQ(shareSlots(), std::make_pair(0u, 0u));
    EXPECT_FALSE(record(me)->amSharing.get());
    EXPECT_EQ(record(me)->shareSourceID.get(), 0u);
    // Filled once, emptied once: a share replacing a share keeps the slot.
    EXPECT_EQ(slotPosts_, 2);
}

TEST_F(ShareTest, ParticipantSharesFillAndReleaseTheTwoSlots)
{
    // The ids follow the join order in SetUp: Ann, Ben, Cat.
    const auto ann = users_[0], ben = users_[1], cat = users_[2];
    sim().setSharing(ann, true);
    run();
    EXPECT_EQ(shareSlots(), std::make_pair(ann, 0u));
    EXPECT_TRUE(record(ann)->amSharing.get());
    sim().setSharing(ben, true);
    sim().setSharing(cat, true);
    run();
    // A third sharer: no slot, but its share fields are set.
    EXPECT_EQ(shareSlots(), std::make_pair(ann, ben));
    EXPECT_TRUE(record(cat)->amSharing.get());
    EXPECT_NE(record(cat)->shareSourceID.get(), 0u);
    // One post for Ann and one for Ben. Cat's share changes no slot and so adds none.
    EXPECT_EQ(slotPosts_, 2);
    // Slot 1's sharer stops: slot 1 takes the first viewable sharer other than slot 2's.
    sim().setSharing(ann, false);
    run();
    // Cat moves up into slot 1 although she started sharing before the slot was free; Ben is
    // passed over because he already holds slot 2.
    EXPECT_EQ(shareSlots(), std::make_pair(cat, ben));
    EXPECT_FALSE(record(ann)->amSharing.get());
    // Slot 2's sharer stops with a single sharer left: slot 2 stays empty.
    sim().setSharing(ben, false);
    run();
    EXPECT_EQ(shareSlots(), std::make_pair(cat, 0u));
    // A sharer who leaves the meeting frees the slot.
    sim().removeUser(cat);
    run();
    EXPECT_EQ(shareSlots(), std::make_pair(0u, 0u));
    // Fills a slot again, so that the start notification below has something to clear.
    sim().setSharing(ben, true);
    run();
    // A new meeting starts with empty slots.
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
    EXPECT_EQ(shareSlots(), std::make_pair(0u, 0u));
    const int posts = slotPosts_;
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
    // The slots were already empty at this second start, so no change is posted.
    EXPECT_EQ(slotPosts_, posts);
}

TEST_F(ShareTest, AnEndedShareClearsTheSharingStateEvenWithoutTheViewableList)
{
    const auto ann = users_[0];
    sim().setSharing(ann, true);
    run();
    // Takes away the list from which a free slot would be refilled. The stop must still empty the
    // slot and reset Ann's record; only the refill is lost, and the log says so.
    collab().share.setViewableListAvailable(false);
    takeLog();
    sim().setSharing(ann, false);
    run();
    EXPECT_EQ(takeLog(), QStringList{"1 Could not get viewable share list"});
    EXPECT_EQ(shareSlots(), std::make_pair(0u, 0u));
    EXPECT_FALSE(record(ann)->amSharing.get());
    EXPECT_EQ(record(ann)->shareSourceID.get(), 0u);
}

TEST_F(ShareTest, StatusReportsOutsideTheSlotRulesTouchOnlyTheirFields)
{
    const auto ann = users_[0];
    // The rows share Ann's record and build on one another. Each uses a different source id, so a
    // field that was not updated shows up as the earlier row's number.
    const struct Row {
        std::uint32_t status;
        std::uint32_t source;
        bool audio;
        QStringList log;
    } table[] = {
        {9, 5, true, {}},
        {13, 6, true, {}},
        {12, 7, false, {}},
        {7, 8, false, {}}, // ignored: nothing changes
    };
    for (const auto& row : table) {
        takeLog();
        // Calls the callback directly, so the result is there without run() and the simulator's
        // own share state plays no part.
        share_->onSharingStatusChanged({ann, MivoSDKShareStatus(row.status), MivoSDKShareContentType_Desktop, row.source});
        EXPECT_EQ(record(ann)->amAudioSharing.get(), row.audio) << row.status;
        // The 7u here is the source id left by the row before, not the status: the ignored report
        // carries source 8, and the record must keep 7.
        EXPECT_EQ(record(ann)->shareSourceID.get(), row.status == 7 ? 7u : row.source) << row.status;
        EXPECT_FALSE(record(ann)->amSharing.get()) << row.status;
        EXPECT_EQ(shareSlots(), std::make_pair(0u, 0u)) << row.status;
    }
    // A user nobody knows.
    takeLog();
    // This id is above the largest signed 32-bit number, so the expected log line also checks that
    // it is printed as 2147483649 and not as a negative value.
    share_->onSharingStatusChanged({0x80000001u, MivoSDKShareStatus_OtherStart, MivoSDKShareContentType_Desktop, 1});
    EXPECT_EQ(takeLog(), QStringList{"1 No user for share with userID  {E}2147483649{/E} "});
    EXPECT_EQ(shareSlots(), std::make_pair(0u, 0u));
}

TEST_F(ShareTest, OptionsAndAudioAndCameraShares)
{
    // Not sharing: the option is stored for the next share.
    command("/mivo/enableComputerSoundWhenSharing");
    EXPECT_TRUE(collab().share.computerSound());
    command("/mivo/enableOptimizeVideo");
    EXPECT_TRUE(collab().share.optimizeForVideo());
    command("/mivo/startCameraShare");
    // One line only: the two option commands before it print nothing when they succeed, or their
    // lines would be collected here as well.
    EXPECT_EQ(takeStdout(), QStringList{"success for started camera share"});
    command("/mivo/shareNextCamera");
    // Switching camera changes the target of the running share, so localShare() must still hold a
    // value here.
    EXPECT_EQ(collab().share.localShare()->target, 2u);
    command("/mivo/disableComputerSoundWhenSharing");
    EXPECT_FALSE(collab().share.computerSound());
    command("/mivo/startAudioShare");
    EXPECT_EQ(takeStdout(), QStringList{"success for Started Audio Share"});
    EXPECT_TRUE(record(sim().myUserID())->amAudioSharing.get());
    command("/mivo/startAudioShare");
    // Audio sharing is already on, so the meeting refuses the second start, and the refusal is
    // reported on standard output like other action results.
    EXPECT_EQ(takeStdout(), QStringList{"Failed to start audio share with error " + MivoSDKErrorDescription(MivoSDKError_WrongUsage)});
    // Without a meeting service the queued start fails as not in a meeting.
    advance(RepeatedLines::kInterval);
    // receive() only hands the command in, and run() carries it out. Removing the SDK between the
    // two makes the action itself meet the missing service, instead of the command being refused
    // earlier.
    receive(QStringLiteral("/mivo/startScreenshare"), {i(0)});
    MivoSDK::setSharedSDK(nullptr);
    run();
    // The shared pointer outlives this test's body, so it is put back before the checks.
    MivoSDK::setSharedSDK(sim_);
    EXPECT_EQ(takeStdout(), QStringList{"Failed to share screen with error with error " + MivoSDKErrorDescription(MivoSDKError_NotInMeeting)});
}

} // namespace
