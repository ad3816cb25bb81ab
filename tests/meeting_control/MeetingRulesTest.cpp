// The Meeting tab's rules as tables: the meeting number as it is typed, when
// "Join" may be pressed, what each meeting status does to a running join,
// and the exit button's role and choices.

#include "meeting/control/InMeetingControls.h"
#include "meeting/control/JoinSheetRules.h"
#include "meeting/control/MeetingTabModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;

namespace {
using Kind = MeetingIdEdit::Kind;
using Tab = JoinMeetingSheetTabs;
} // namespace

TEST(MeetingIdRule, WhatTheFieldKeepsOfEachEdit)
{
    struct Case {
        const char* typed;
        Kind kind;
        const char* stored; // what the field and the store hold afterwards
        bool clearsError;
    };
    const Case cases[] = {
        {"123 456 789", Kind::keep, "123 456 789", true},            // stored as typed, blanks and all
        {"12345678", Kind::keep, "12345678", true},                  // short: kept (Join decides)
        {"123 456 789 012", Kind::shorten, "12345678901", true},     // twelve digits: the first eleven, no blanks
        {"12345678901", Kind::keep, "12345678901", true},            // eleven: the most it holds
        {"1234\n5678\t90123", Kind::shorten, "12345678901", true},   // line feeds and tabs are blanks too
        {"abc-def-ghi", Kind::keep, "abc-def-ghi", true},            // letters and dashes stay and count
        {"abcdefghijkl", Kind::shorten, "abcdefghijk", true},
        {"", Kind::keep, "", false},                                 // emptying leaves an error in place
        {"   ", Kind::keep, "   ", true},
        {"https://mivo.us/j/123456789", Kind::refuseLink, "", false}, // a link is refused
        {"mivo.us/j/1", Kind::refuseLink, "", false},                // the meeting domain without a scheme
        {"x://y", Kind::refuseLink, "", false},
        {"ftp:/1", Kind::keep, "ftp:/1", true},
    };
    for (const Case& c : cases) {
        const MeetingIdEdit edit = constrainMeetingId(QString::fromUtf8(c.typed));
        EXPECT_EQ(edit.kind, c.kind) << c.typed;
        if (c.kind != Kind::refuseLink) {
            EXPECT_EQ(edit.value, QString::fromUtf8(c.stored)) << c.typed;
        }
        EXPECT_EQ(edit.clearsError, c.clearsError) << c.typed;
    }
    EXPECT_EQ(meetingIdLinkText(), QStringLiteral("You pasted a link into the meeting ID. Use Join via URL, not the "
                                                  "meeting number field."));
}

TEST(JoinAvailabilityRule, JoinIsOfferedOnlyForAUsableEntry)
{
    struct Case {
        Tab tab;
        const char* meetingId;
        const char* link;
        const char* mak;
        bool joining;
        bool enabled;
    };
    const Case cases[] = {
        {Tab::meetingInfo, "123 456 789", "", "", false, true},  // nine characters once cleaned
        {Tab::meetingInfo, "12345678", "", "", false, false},    // eight
        {Tab::meetingInfo, " 1 2 3 4 5 6 7 8 ", "", "", false, false},
        {Tab::meetingInfo, "abcdefghi", "", "", false, true},    // letters count: the service refuses them
        {Tab::meetingInfo, "123456789", "", "", true, false},    // never while joining
        {Tab::meetingInfo, "", "https://mivo.us/j/1", "", false, false},
        {Tab::url, "", "https://mivo.us/j/1", "", false, true},
        {Tab::url, "", "   ", "", false, true},                  // a link of blanks counts
        {Tab::url, "123456789", "", "", false, false},
        {Tab::url, "", "x", "", true, false},
        {Tab::mak, "123456789", "", "KEY", false, true},
        {Tab::mak, "123456789", "", "", false, false},           // the access-key tab needs a key
        {Tab::mak, "123456789", "", "  ", false, false},         // of more than blanks
        {Tab::mak, "1234", "", "KEY", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinAvailable(c.tab, QString::fromUtf8(c.meetingId), QString::fromUtf8(c.link), QString::fromUtf8(c.mak), c.joining),
                  c.enabled)
            << joinTabLabel(c.tab).toStdString() << " id=" << c.meetingId << " link=" << c.link << " mak=" << c.mak;
}

TEST(JoinLifecycleRule, EachMeetingStatusEitherEndsTheJoinOrLetsItRun)
{
    const std::pair<int, JoinLifecycleStep> cases[] = {
        {0, JoinLifecycleStep::stopped},  {1, JoinLifecycleStep::none},    {2, JoinLifecycleStep::reached},
        {3, JoinLifecycleStep::reached},  {4, JoinLifecycleStep::none},    {5, JoinLifecycleStep::none},
        {6, JoinLifecycleStep::failed},   {7, JoinLifecycleStep::stopped}, {8, JoinLifecycleStep::reached},
        {9, JoinLifecycleStep::none},     {10, JoinLifecycleStep::reached}, {12, JoinLifecycleStep::none},
        {14, JoinLifecycleStep::none},    {15, JoinLifecycleStep::none},
    };
    for (const auto& [status, step] : cases)
        EXPECT_EQ(joinLifecycleStep(status), step) << "status " << status;
    EXPECT_EQ(failureSourceFor(Tab::meetingInfo), JoinFailureSource::meetingNumber);
    EXPECT_EQ(failureSourceFor(Tab::url), JoinFailureSource::inviteLink);
    EXPECT_EQ(failureSourceFor(Tab::mak), JoinFailureSource::mak);
    for (qint64 raw : {-1, 3, 99})
        EXPECT_FALSE(joinTabFromRaw(raw)) << raw;
}

TEST(ExitButtonRule, TheRoleFollowsTheBreakoutRoomFirstThenTheHost)
{
    struct Case {
        bool inBreakoutRoom;
        bool isHost;
        bool canReturn;
        ExitButtonRole role;
        std::vector<ExitChoice> choices;
    };
    const QString door = QStringLiteral("rectangle.portrait.and.arrow.forward");
    const Case cases[] = {
        {false, false, false, {door, QStringLiteral("Leave"), false}, {ExitChoice::leaveMeeting}},
        {false, true, false, {QStringLiteral("xmark.octagon"), QStringLiteral("End"), true},
         {ExitChoice::endForAll, ExitChoice::leaveMeeting}},
        // A breakout room wins over the host role.
        {true, true, true, {door, QStringLiteral("Leave Room"), true},
         {ExitChoice::endForAll, ExitChoice::leaveMeeting, ExitChoice::leaveBreakoutRoom}},
        {true, false, true, {door, QStringLiteral("Leave Room"), true}, {ExitChoice::leaveMeeting, ExitChoice::leaveBreakoutRoom}},
        // Only when the meeting lets the attendee return.
        {true, false, false, {door, QStringLiteral("Leave Room"), true}, {ExitChoice::leaveMeeting}},
        // Outside a room the permission to return is irrelevant.
        {false, false, true, {door, QStringLiteral("Leave"), false}, {ExitChoice::leaveMeeting}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exitButtonRole(c.inBreakoutRoom, c.isHost), c.role) << c.inBreakoutRoom << c.isHost;
        EXPECT_EQ(exitChoices(c.isHost, c.inBreakoutRoom, c.canReturn), c.choices) << c.inBreakoutRoom << c.isHost << c.canReturn;
    }
    EXPECT_EQ(exitChoiceTitle(ExitChoice::endForAll), QStringLiteral("End meeting for all"));
    EXPECT_EQ(exitChoiceTitle(ExitChoice::leaveMeeting), QStringLiteral("Leave meeting"));
    EXPECT_EQ(exitChoiceTitle(ExitChoice::leaveBreakoutRoom), QStringLiteral("Leave breakout room"));
}

TEST(MeetingTabRule, TheAlertIsTheSheetsWhileItIsOpenAndTheWindowsOtherwise)
{
    EXPECT_EQ(meetingAlertPresenter(false, false), MeetingAlertPresenter::none);
    EXPECT_EQ(meetingAlertPresenter(false, true), MeetingAlertPresenter::none);
    EXPECT_EQ(meetingAlertPresenter(true, true), MeetingAlertPresenter::joinSheet);
    EXPECT_EQ(meetingAlertPresenter(true, false), MeetingAlertPresenter::window);
}
