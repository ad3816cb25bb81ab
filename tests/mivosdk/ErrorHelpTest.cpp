/*
 * Pins down the texts, suggested actions and retry delays that the SDK's error helpers give for
 * raw numeric codes. Free functions and the wrapper class MOSCMivoSDKErrorHelp are asked about
 * overlapping codes, so a change to one side alone shows up here. The tests keep no state and
 * start no SDK session, so their order does not matter.
 */
#include "mivosdk/MivoSDKErrorHelp.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    QString (*describe)(std::uint32_t);
    std::uint32_t value;
    const char* text;
};

TEST(MivoSDKErrorHelp, NamesAndFallbacks)
{
    // Texts must match to the letter. Codes without a name mostly fall back to a text with the
    // number in it: 21 gives "Unknown MivoSDKError (21)", and 4294967295, the largest
    // std::uint32_t, must not come out as -1. Video status 5 has a fixed text without a number.
    const NameCase cases[] = {
        {MivoSDKErrorDescription, 0, "Success"},
        {MivoSDKErrorDescription, 8, "API called too frequently"},
        {MivoSDKErrorDescription, 30, "No breakout rooms created"},
        {MivoSDKErrorDescription, 21, "Unknown MivoSDKError (21)"},
        {MivoSDKErrorDescription, 31, "Unknown MivoSDKError (31)"},
        {MivoSDKErrorDescription, 4294967295u, "Unknown MivoSDKError (4294967295)"},
        {MivoSDKMeetingErrorDescription, 4, "Incorrect meeting password"},
        {MivoSDKMeetingErrorDescription, 101, "No error"},
        {MivoSDKMeetingErrorDescription, 1143, "User email does not match"},
        {MivoSDKMeetingErrorDescription, 25, "unknown Meeting Error 25"},
        {MivoSDKMeetingStatusDescription, 3, "Meeting is ready, in meeting status."},
        {MivoSDKMeetingStatusDescription, 15, "Leave breakout room."},
        {MivoSDKMeetingStatusDescription, 11, "unknown Meeting Status 11"},
        {MivoSDKMeetingStatusDescription, 16, "unknown Meeting Status 16"},
        {EndMeetingReasonDescription, 2, "Meeting ended by host"},
        {EndMeetingReasonDescription, 100, "Undefined end reason (server-side or future code)"},
        {EndMeetingReasonDescription, 7, "unknown End Meeting Reason 7"},
        {MivoSDKVideoStatusDescription, 2, "Muted By Host"},
        {MivoSDKVideoStatusDescription, 4, "Not Receiving"},
        {MivoSDKVideoStatusDescription, 5, "default hit??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.describe(c.value), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(description(MivoSDKError_NotInMeeting), QStringLiteral("Not in meeting"));
    EXPECT_EQ(MOSCMivoSDKErrorHelp::nameForError(31), QStringLiteral("Unknown MivoSDKError (31)"));
}

TEST(MivoSDKErrorHelp, UserActionsAndAdvice)
{
    // Error code first, expected action number second; 0 means there is nothing to suggest, as for
    // success (0) and the unknown code 31.
    const std::pair<std::uint32_t, int> actions[] = {{8, 1}, {2, 2}, {17, 3}, {6, 4}, {24, 5}, {0, 0}, {1, 0}, {31, 0}};
    for (auto [code, action] : actions)
        EXPECT_EQ(MOSCMivoSDKErrorHelp::userActionForError(code), action) << code;
    EXPECT_TRUE(MOSCMivoSDKErrorHelp::userActionDescriptionForError(0).isNull());
    EXPECT_EQ(MOSCMivoSDKErrorHelp::userActionDescriptionForError(8), QStringLiteral("Try again in a moment."));
    EXPECT_EQ(MOSCMivoSDKErrorHelp::userActionDescriptionForError(6), QStringLiteral("Request permission from the host."));
    EXPECT_EQ(*MivoSDKErrorUserActionDescription(24), QStringLiteral("Confirm the recording disclaimer, then try again."));
    // These are action numbers, not error codes: 6 is one past the highest action in the table
    // above, while error code 6 maps to action 4.
    EXPECT_FALSE(MivoSDKErrorUserActionFromRaw(6).has_value());
    EXPECT_FALSE(MivoSDKErrorUserActionFromRaw(-1).has_value());
    EXPECT_EQ(MivoSDKErrorUserActionFromRaw(3), MivoSDKErrorUserAction::joinMeetingFirst);
}

TEST(MivoSDKErrorHelp, RetryDelaysAreStable)
{
    const QList<double> expected{0.5, 1.0, 2.0};
    EXPECT_EQ(MOSCMivoSDKErrorHelp::tooFrequentCallRetryDelays(), expected);
    EXPECT_EQ(MOSCMivoSDKErrorHelp::tooFrequentCallRetryDelays(), expected);
    // Equal addresses show that the function returns a reference to one lasting list and does not
    // build a new one per call.
    EXPECT_EQ(&MivoSDKErrorTooFrequentCallRetryDelays(), &MivoSDKErrorTooFrequentCallRetryDelays());
}

} // namespace
