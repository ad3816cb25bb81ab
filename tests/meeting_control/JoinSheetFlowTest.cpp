// The join sheet's state machine against the simulated meeting's own
// statuses: a join that reaches the meeting closes the sheet, a refused
// passcode or number lands on the meeting ID field, and a join that never
// gets past "connecting", or whose meeting ends first, gives up with a
// message instead of spinning for ever.

#include "MeetingSimFixture.h"

#include "meeting/control/JoinSheetModel.h"
#include "meeting/control/JoinSheetStore.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/MeetingUIManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Everything runs on the fixture's stepped time: a model call only starts things, and the
// meeting's answers arrive while settle() runs. A check placed before settle() therefore sees what
// the sheet does by itself, and one after it what the meeting made of it.
class JoinSheetFlowTest : public MeetingSimFixture {
protected:
    // The operator's own typing, as a view's binding makes it.
    static void type(Observable<QString>& field, const QString& text)
    {
        ObservableBinding<QString> binding(field, {});
        binding.set(text);
    }
    MOSCMeetingUIManager& ui() { return MOSCMeetingUIManager::shared(); }
};

const QString kWrongPasscodeText =
    QStringLiteral("The meeting passcode is incorrect. Check the passcode from the invite and try again. (MivoSDKMeetingError: 4)");
const QString kNoSuchMeetingText =
    QStringLiteral("That meeting does not exist. Check the meeting ID or invite link and try again. (MivoSDKMeetingError: 8)");

} // namespace

TEST_F(JoinSheetFlowTest, EveryJoinEndsEitherInTheMeetingOrBackAtTheFormWithItsReason)
{
    // One row for each way a join can end. The loop fills in the form and presses Join, script
    // then plays the meeting's part, and the remaining fields are what the sheet must show
    // afterwards. At most one of fieldText and alertText is set, as a failure is told in one place
    // only.
    struct Case {
        const char* name;
        const char* meetingId;
        const char* passcode;
        // Runs once the join was asked for; the meeting reads its connect delay as the join begins.
        std::function<void()> script;
        bool closes;
        QString fieldText;  // under the meeting ID field
        QString alertText;  // in the failure alert
        bool reachedMeeting;
    };
    const Case cases[] = {
        {"reaches the meeting", "123 456 789", "pw", [this] { settle(1s); }, true, {}, {}, true},
        {"wrong passcode", "123456789", "nope", [this] { settle(1s); }, false, kWrongPasscodeText, {},
         false},
        {"no such meeting", "987 654 321", "pw", [this] { settle(1s); }, false, kNoSuchMeetingText, {},
         false},
        {"never leaves connecting", "123456789", "pw",
         [this] {
             // This still takes effect although Join was already pressed, because no time has
             // passed since. The 59 s and 2 s steps bracket the time limit: still connecting at 59
             // s, given up by 61 s, long before the two hours are over.
             sim->setConnectDelay(std::chrono::hours(2));
             settle(59s);
             EXPECT_EQ(statuses, std::vector<int>({1})) << "still connecting after 59 s";
             settle(2s);
         },
         false, {}, joinTimedOutText(), false},
        {"meeting ends while joining", "123456789", "pw",
         [this] {
             // The meeting ends at 1 s of a 10 s connect. The 20 s that follow run past the moment
             // it would have connected, yet stay well below the 59 s at which a join is still
             // allowed to wait, so the message must come from the ending and not from the time
             // limit.
             sim->setConnectDelay(10s);
             settle(1s);
             sim->endMeeting();
             settle(20s);
         },
         false, {}, joinStoppedText(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so the statuses of the row before have to go, or its 3 would
        // count for this one.
        statuses.clear();
        // Undoes the long delay an earlier row may have set. 800 ms lets a good join finish within
        // the 1 s that the first three scripts wait.
        sim->setConnectDelay(800ms);
        JoinSheetModel sheet;
        sheet.present();
        type(sheet.meetingId, QString::fromUtf8(c.meetingId));
        type(sheet.passcode, QString::fromUtf8(c.passcode));
        // A wrong passcode or an unknown number does not hold Join back; only the meeting can
        // refuse those.
        ASSERT_TRUE(sheet.joinEnabled.get());
        sheet.joinMeeting();
        EXPECT_TRUE(sheet.isJoining.get());
        EXPECT_FALSE(sheet.joinEnabled.get()) << "no second join while one runs";
        c.script();

        EXPECT_FALSE(sheet.isJoining.get()) << "the spinner ends";
        EXPECT_EQ(sheet.closeRequested.get(), c.closes);
        EXPECT_EQ(sheet.meetingIdError.get(), c.fieldText);
        EXPECT_TRUE(sheet.inviteLinkError.get().isEmpty());
        // A reason shown under the field must not raise the alert as well.
        EXPECT_EQ(ui().showMeetingError.get(), !c.alertText.isEmpty());
        if (!c.alertText.isEmpty()) {
            EXPECT_EQ(ui().meetingErrorTitle.get(), QStringLiteral("Failed to join meeting"));
            EXPECT_EQ(ui().meetingErrorMessage.get(), c.alertText);
        }
        // Status 3 means in the meeting. It is searched for anywhere in the list, since other
        // statuses surround it.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 3) > 0, c.reachedMeeting);
        // Nothing is left running: later statuses change nothing.
        settle(3h);
        // Three hours outlast even the two-hour connect delay, so a join that was only hidden and
        // not given up would have reached 3 by now.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 3) > 0, c.reachedMeeting) << "an abandoned join came back";
        EXPECT_FALSE(MeetingService::joinOrStartInFlight());
        sheet.dismissed();
        EXPECT_FALSE(ui().isJoinSheetPresented.get());
        EXPECT_FALSE(ui().showMeetingError.get()) << "the alert goes with the sheet";
        if (c.reachedMeeting) {
            // Only the joined row is still in a meeting here; it has to leave so that the next row
            // starts from outside.
            sim->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
            settle(1s);
        }
    }
}

TEST_F(JoinSheetFlowTest, CancelWhileJoiningClosesTheSheetAndGivesTheJoinUp)
{
    JoinSheetModel sheet;
    sheet.present();
    type(sheet.meetingId, QStringLiteral("123456789"));
    type(sheet.passcode, QStringLiteral("pw"));
    sim->setConnectDelay(std::chrono::hours(1));
    sheet.joinMeeting();
    settle(1s);
    ASSERT_EQ(statuses, std::vector<int>({1}));
    sheet.cancel();
    // Checked before any time passes: the sheet closes at once and does not wait for the meeting
    // to confirm that it was left.
    EXPECT_TRUE(sheet.closeRequested.get());
    EXPECT_FALSE(sheet.isJoining.get());
    settle(2h);
    // Two hours are twice the connect delay, so a join that survived the cancel would have added a
    // 3.
    EXPECT_EQ(statuses, std::vector<int>({1, 4, 7})) << "left while connecting; never in the meeting";
    EXPECT_FALSE(ui().showMeetingError.get());
}

TEST_F(JoinSheetFlowTest, AJoinMadeElsewhereDoesNotCloseTheSheet)
{
    JoinSheetModel sheet;
    sheet.present();
    JoinRequest r;
    r.meetingNumber = QStringLiteral("123456789");
    r.password = QStringLiteral("pw");
    // Goes straight to the service while the sheet is open but has not been asked to join. The
    // sheet sees the same statuses as for its own join and must not take them for its own.
    MeetingService::joinPresentingFailures(r, QStringLiteral("Failed to join meeting"));
    settle(1s);
    ASSERT_EQ(statuses.back(), 3);
    EXPECT_FALSE(sheet.closeRequested.get());
}

TEST_F(JoinSheetFlowTest, WhatWasTypedIsThereTheNextTime)
{
    {
        // The inner scope destroys this model before the next one is made, so the values found
        // below can only have come from storage.
        JoinSheetModel sheet;
        sheet.present();
        type(sheet.meetingId, QStringLiteral("123 456 789"));
        type(sheet.displayName, QStringLiteral("Stage Left"));
        type(sheet.passcode, QStringLiteral("pw"));
        type(sheet.meetingLink, QStringLiteral("https://mivo.us/j/1"));
        type(sheet.makToken, QStringLiteral("KEY"));
        ObservableBinding<JoinMeetingSheetTabs>(sheet.selectedTab, {}).set(JoinMeetingSheetTabs::mak);
        sheet.dismissed();
    }
    JoinSheetModel next;
    next.present();
    EXPECT_EQ(next.meetingId.get(), QStringLiteral("123 456 789"));
    EXPECT_EQ(next.displayName.get(), QStringLiteral("Stage Left"));
    EXPECT_EQ(next.passcode.get(), QStringLiteral("pw"));
    EXPECT_EQ(next.meetingLink.get(), QStringLiteral("https://mivo.us/j/1"));
    EXPECT_EQ(next.makToken.get(), QStringLiteral("KEY"));
    EXPECT_EQ(next.selectedTab.get(), JoinMeetingSheetTabs::mak);
    EXPECT_TRUE(next.isSecured.get()) << "every sheet starts masked";
    // Clearing the passcode deletes its item.
    type(next.passcode, QString());
    EXPECT_EQ(keychainItem(QStringLiteral("passcode")), QString());
    // The two secrets are separate items: clearing the passcode leaves the token alone.
    EXPECT_EQ(JoinSheetStore::secret(JoinSheetSecret::makToken), QStringLiteral("KEY"));

    // A stored number longer than the field holds is shortened; a stored link is no number at all.
    for (const auto& [storedId, shownId, error] :
         {std::tuple{QStringLiteral("123 456 789 0123"), QStringLiteral("12345678901"), QString()},
          std::tuple{QStringLiteral("https://mivo.us/j/1"), QString(), meetingIdLinkText()}}) {
        // Written to the store directly, past the field's own check, so that present() is what
        // meets the bad value. Of the thirteen digits in "123 456 789 0123" the first eleven
        // remain, without blanks. The store is read again below because it has to be corrected
        // along with the field.
        JoinSheetStore::setMeetingId(storedId);
        JoinSheetModel sheet;
        sheet.present();
        EXPECT_EQ(sheet.meetingId.get(), shownId);
        EXPECT_EQ(JoinSheetStore::meetingId({}), shownId);
        EXPECT_EQ(sheet.meetingIdError.get(), error);
    }
}
