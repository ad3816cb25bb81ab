// Failure texts, sheet fields, meeting numbers and invite links.

#include "meeting/session/MeetingFailureCopy.h"
#include "meeting/session/MeetingLinks.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;

namespace {

// The expected texts name mivo.us and the link cases are accepted or refused by their host, so the
// meeting domain is set before each test rather than left at whatever an earlier test chose.
class FailureTextsTest : public ::testing::Test {
protected:
    void SetUp() override { setMeetingDomain(QStringLiteral("mivo.us")); }
};

// Expected fallback for codes that have no text of their own: meeting errors 10 and 1143 and SDK
// error 31 in the tables below.
const QString kGeneric = QStringLiteral(
    "Could not start or join the meeting. Check the meeting ID and passcode, confirm you are signed in, and try again.");

} // namespace

// The message is the text for the code followed by the error family and number, so code 4 ends in
// "(MivoSDKMeetingError: 4)". Codes 1 and 15 share one text and differ just in that suffix. A code
// without a text still shows its number after the generic one.
TEST_F(FailureTextsTest, MeetingErrorTextsCarryTheCode)
{
    struct Case {
        int code;
        QString text;
    };
    const Case cases[] = {
        {1, QStringLiteral("Could not reach Mivo. Check the network and try again.")},
        {15, QStringLiteral("Could not reach Mivo. Check the network and try again.")},
        {4, QStringLiteral("The meeting passcode is incorrect. Check the passcode from the invite and try again.")},
        {6, QStringLiteral("This meeting has already ended.")},
        {7, QStringLiteral("This meeting has not started yet. Wait for the host, then retry.")},
        {27, QStringLiteral("That meeting does not exist. Check the meeting ID or invite link and try again.")},
        {19, QStringLiteral("The meeting is full. Wait for a spot or ask the host to raise the capacity.")},
        {14, QStringLiteral("The host has locked or restricted joining this meeting. Ask the host to allow join, then retry.")},
        {10, kGeneric},
        {1143, kGeneric},
    };
    // The source stays the same for the whole table, so a mismatch comes from the code and not
    // from where the request began.
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingFailureCopy::message(MeetingFailure::sdkMeetingError(c.code), JoinFailureSource::meetingNumber),
                  c.text + QStringLiteral(" (MivoSDKMeetingError: %1)").arg(c.code))
            << c.code;
    }
}

// SDK error 5 is the case where the source matters: the same code blames the meeting ID for a
// typed number or a MAK join, the link for an invite link, and no field for a start. Its text
// changes along with the field.
TEST_F(FailureTextsTest, SdkErrorTextsDependOnTheSourceForInvalidParameter)
{
    using S = JoinFailureSource;
    struct Case {
        int code;
        S source;
        QString text;
        // Empty when the failure belongs to no input of the join sheet.
        std::optional<JoinSheetField> field;
    };
    const Case cases[] = {
        {5, S::meetingNumber, QStringLiteral("Check the meeting ID and passcode. The ID should be 9\u201311 digits."),
         JoinSheetField::meetingId},
        {5, S::mak, QStringLiteral("Check the meeting ID and passcode. The ID should be 9\u201311 digits."),
         JoinSheetField::meetingId},
        {5, S::inviteLink,
         QStringLiteral("Check the invite link. Use a mivo.us URL and confirm any pwd in the link is correct."),
         JoinSheetField::inviteLink},
        {5, S::start, QStringLiteral("Check the meeting number used to start, or try Start Instant Meeting."), std::nullopt},
        {2, S::start, QStringLiteral("Mivo is still initializing. Wait until the app is ready, then retry."), std::nullopt},
        {8, S::inviteLink, QStringLiteral("Wait a few seconds, then try joining or starting again."), std::nullopt},
        {6, S::mak,
         QStringLiteral("This account does not have permission to start or join that meeting. Check the license and "
                        "whether the meeting allows this user."),
         std::nullopt},
        {31, S::meetingNumber, kGeneric, std::nullopt},
    };
    for (const auto& c : cases) {
        // One failure value goes through both lookups, which ties the text and the field to the
        // same code and source.
        const auto e = MeetingFailure::sdkError(c.code);
        EXPECT_EQ(MeetingFailureCopy::message(e, c.source), c.text + QStringLiteral(" (MivoSDKError: %1)").arg(c.code));
        EXPECT_EQ(MeetingFailureCopy::sheetField(e, c.source), c.field) << c.code;
    }
}

// Service errors have no SDK number, so the message must equal the text exactly, with no suffix.
// The field follows from the error itself: the source is start throughout the table, yet
// invalidMeetingId still points at the meeting ID and invalidDomain at the link.
TEST_F(FailureTextsTest, ServiceErrorsAndSignInTexts)
{
    using E = MeetingServiceErrors;
    struct Case {
        E error;
        QString text;
        std::optional<JoinSheetField> field;
    };
    const Case cases[] = {
        {E::meetingServiceNotFound,
         QStringLiteral("The meeting service is not available. Sign out and sign in again, or restart the app."),
         std::nullopt},
        {E::pmiNotFound,
         QStringLiteral("Could not find a Personal Meeting ID on this account. Sign in again, then retry Start with PMI."),
         std::nullopt},
        {E::invalidMeetingId,
         QStringLiteral("The meeting ID is missing or not a valid Mivo meeting number. Enter the 9\u201311 digit ID "
                        "from the invite."),
         JoinSheetField::meetingId},
        {E::invalidMeetingURL, QStringLiteral("That is not a valid Mivo meeting link. Paste a mivo.us invite URL."),
         JoinSheetField::inviteLink},
        {E::invalidDomain, QStringLiteral("Only mivo.us meeting links are supported. Use the official invite link."),
         JoinSheetField::inviteLink},
        {E::meetingIdLooksLikeURL,
         QStringLiteral("You pasted a link into the meeting ID. Use Join via URL, not the meeting number field."),
         JoinSheetField::meetingId},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingFailureCopy::message(MeetingFailure::service(c.error), JoinFailureSource::start), c.text);
        EXPECT_EQ(MeetingFailureCopy::sheetField(MeetingFailure::service(c.error), JoinFailureSource::start), c.field);
    }
    EXPECT_EQ(MeetingFailureCopy::message(MeetingFailure::notSignedIn(), JoinFailureSource::start),
              QStringLiteral("Sign in to MivoISO before joining or starting a meeting."));
    // Text wrapped by other() passes through unchanged, without the generic text or a code.
    EXPECT_EQ(MeetingFailureCopy::message(MeetingFailure::other(QStringLiteral("HTTP 503")), JoinFailureSource::start),
              QStringLiteral("HTTP 503"));
    // A wrong passcode belongs to the field of the request's source; from a start, to the alert.
    EXPECT_EQ(MeetingFailureCopy::sheetField(MeetingFailure::sdkMeetingError(4), JoinFailureSource::inviteLink),
              JoinSheetField::inviteLink);
    EXPECT_EQ(MeetingFailureCopy::sheetField(MeetingFailure::sdkMeetingError(4), JoinFailureSource::start), std::nullopt);
    // Having a source with a field is not enough: meeting error 9 is not tied to an input, so it
    // gets no field even when a number was typed.
    EXPECT_EQ(MeetingFailureCopy::sheetField(MeetingFailure::sdkMeetingError(9), JoinFailureSource::meetingNumber),
              std::nullopt);
}

// Typed text goes through cleaning and then validation, the two steps in that order. Grouping
// blanks, a line break, a tab and a leading plus must not cause a refusal, while a minus sign, a
// letter or zero must.
TEST_F(FailureTextsTest, MeetingNumbersAreCheckedAfterCleaning)
{
    using E = MeetingServiceErrors;
    struct Case {
        QString typed;
        // Empty means that the number is accepted.
        std::optional<E> error;
    };
    // The last three rows contain "://" or the meeting domain in some letter case. They must get
    // the link error, which tells the user to use the other field, and not the plain invalid-ID
    // error that "12345678a" gets.
    const Case cases[] = {
        {QStringLiteral("123 456 789"), std::nullopt},
        {QStringLiteral("123\n456\t789"), std::nullopt},
        {QStringLiteral("+12345678901"), std::nullopt},
        {QStringLiteral(""), E::invalidMeetingId},
        {QStringLiteral("0"), E::invalidMeetingId},
        {QStringLiteral("-123456789"), E::invalidMeetingId},
        {QStringLiteral("12345678a"), E::invalidMeetingId},
        {QStringLiteral("99999999999999999999"), E::invalidMeetingId}, // beyond 64 bits
        {QStringLiteral("https://mivo.us/j/123456789"), E::meetingIdLooksLikeURL},
        {QStringLiteral("MIVO.US/j/1"), E::meetingIdLooksLikeURL},
        {QStringLiteral("x://1"), E::meetingIdLooksLikeURL},
    };
    for (const auto& c : cases) {
        // The validator returns a failure or nothing, so an empty result is the success case here.
        const auto failure = MeetingLinks::validateMeetingNumberForJoin(MeetingLinks::cleanMeetingNumber(c.typed));
        if (!c.error)
            EXPECT_FALSE(failure) << c.typed.toStdString();
        else
            EXPECT_EQ(failure, MeetingFailure::service(*c.error)) << c.typed.toStdString();
    }
    // Both ends of the signed 64-bit range are read exactly. One more than the maximum,
    // 9223372036854775808, gives no value instead of wrapping round to a negative number.
    EXPECT_EQ(MeetingLinks::readDecimalInteger(QStringLiteral("9223372036854775807")), INT64_MAX);
    EXPECT_EQ(MeetingLinks::readDecimalInteger(QStringLiteral("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(MeetingLinks::readDecimalInteger(QStringLiteral("9223372036854775808")), std::nullopt);
    // A sign without digits is not a number and must not be read as zero.
    EXPECT_EQ(MeetingLinks::readDecimalInteger(QStringLiteral("+")), std::nullopt);
}

// A link either yields number, passcode and token, or one specific error. The host may be the
// domain itself or a subdomain after a dot: eu01web.mivo.us passes, while xmivo.us merely ends in
// the same letters and is refused. A link without a host is an invalid URL, not a wrong domain.
TEST_F(FailureTextsTest, InviteLinksParseOrFailWithTheirError)
{
    using E = MeetingServiceErrors;
    struct Case {
        QString link;
        std::optional<ParsedJoinLink> parsed;
        // Read just for rows without a parsed result, so such a row has to name an error.
        std::optional<E> error;
    };
    // Query names are case-sensitive: from "PWD=a&pwd=b" the passcode is b. A name without a value
    // gives an empty passcode for pwd but no token at all for tk. Escapes are decoded after the
    // split, so a%26b becomes a&b and stays one value. Zero differs from typed input: /j/0 is an
    // invalid URL, whereas a typed 0 is an invalid meeting ID.
    const Case cases[] = {
        {QStringLiteral("https://mivo.us/j/123456789?pwd=abc"), ParsedJoinLink{QStringLiteral("123456789"), QStringLiteral("abc"), std::nullopt}, {}},
        {QStringLiteral("https://MIVO.US/j/123456789"), ParsedJoinLink{QStringLiteral("123456789"), QString(), std::nullopt}, {}},
        {QStringLiteral("https://eu01web.mivo.us/j/98765432101?PWD=a&pwd=b&tk=T1"), ParsedJoinLink{QStringLiteral("98765432101"), QStringLiteral("b"), QStringLiteral("T1")}, {}},
        {QStringLiteral("https://mivo.us/s/123456789?tk"), ParsedJoinLink{QStringLiteral("123456789"), QString(), std::nullopt}, {}},
        {QStringLiteral("https://mivo.us/j/123456789?pwd"), ParsedJoinLink{QStringLiteral("123456789"), QString(), std::nullopt}, {}},
        {QStringLiteral("https://mivo.us/j/123456789?pwd=a%26b"), ParsedJoinLink{QStringLiteral("123456789"), QStringLiteral("a&b"), std::nullopt}, {}},
        {QStringLiteral("https://mivo.us/j/12345678a"), std::nullopt, E::invalidMeetingId},
        {QStringLiteral("https://mivo.us/j/"), std::nullopt, E::invalidMeetingId},
        {QStringLiteral("https://mivo.us/"), std::nullopt, E::invalidMeetingURL},
        {QStringLiteral("https://mivo.us/wc/abc"), std::nullopt, E::invalidMeetingURL},
        {QStringLiteral("https://mivo.us/j/0"), std::nullopt, E::invalidMeetingURL},
        {QStringLiteral("https://xmivo.us/j/123456789"), std::nullopt, E::invalidDomain},
        {QStringLiteral("https://amivo.us/j/123456789"), std::nullopt, E::invalidDomain},
        {QStringLiteral("https://mivo.com/j/123456789"), std::nullopt, E::invalidDomain},
        {QStringLiteral("https://localhost/j/123456789"), std::nullopt, E::invalidDomain},
        {QStringLiteral("/j/123456789"), std::nullopt, E::invalidMeetingURL},
    };
    for (const auto& c : cases) {
        const auto outcome = MeetingLinks::parseJoinURL(QUrl(c.link));
        if (c.parsed) {
            // An assertion that ends the test, because value() below is meaningful just for a
            // successful outcome. The same holds for failure() in the other branch.
            ASSERT_TRUE(outcome.ok()) << c.link.toStdString() << ": " << outcome.failure().localizedDescription().toStdString();
            EXPECT_EQ(outcome.value(), *c.parsed) << c.link.toStdString();
        } else {
            ASSERT_FALSE(outcome.ok()) << c.link.toStdString();
            EXPECT_EQ(outcome.failure(), MeetingFailure::service(*c.error)) << c.link.toStdString();
        }
    }
}

// Grouping depends on length alone, which is why letters serve as input: 9 characters split 3-3-3,
// 10 split 3-3-4 and 11 split 3-4-4. Lengths outside that range, here 0, 8 and 12, come back
// unchanged.
TEST_F(FailureTextsTest, MeetingNumbersAreGroupedForDisplay)
{
    const MeetingNumberFormatter f;
    EXPECT_EQ(f.format(QStringLiteral("abcdefghi")), QStringLiteral("abc def ghi"));
    EXPECT_EQ(f.format(QStringLiteral("abcdefghij")), QStringLiteral("abc def ghij"));
    EXPECT_EQ(f.format(QStringLiteral("abcdefghijk")), QStringLiteral("abc defg hijk"));
    EXPECT_EQ(f.format(QStringLiteral("abcdefgh")), QStringLiteral("abcdefgh"));
    EXPECT_EQ(f.format(QStringLiteral("abcdefghijkl")), QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(f.format(QString()), QString());
    // Characters as people see them: an accent made of two code points is one character.
    EXPECT_EQ(f.format(QStringLiteral("e\u0301bcdefghi")), QStringLiteral("e\u0301bc def ghi"));
    // Formatters compare by value, and the calls above leave f equal to a fresh one.
    EXPECT_EQ(f, MeetingNumberFormatter{});
}
