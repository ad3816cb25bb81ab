/*
 * Turns numeric SDK codes into text and maps error codes to advice for an operator. Four of the
 * describers search their own constant table through one shared helper, while video status uses a
 * switch. Advice is found in two steps, from code to action and from action to text, so a code
 * without advice ends as an empty optional. The class methods at the end wrap the free functions
 * and convert their results to plain Qt types. The only state is constant tables built on first
 * use.
 */
#include "mivosdk/MivoSDKErrorHelp.h"

#include <map>

namespace {

// Searches once and decodes the stored text as UTF-8 into a QString. On a miss it builds prefix,
// decimal code and suffix, so an unnamed value can still be identified: code 21 from the error
// table becomes "Unknown MivoSDKError (21)". The table holds bare pointers, so its texts must
// outlive it, as string literals do.
QString lookup(const std::map<std::uint32_t, const char*>& table, std::uint32_t code, const char* fallbackPrefix,
               const char* fallbackSuffix = "")
{
    auto it = table.find(code);
    if (it != table.end())
        return QString::fromUtf8(it->second);
    return QString::fromUtf8(fallbackPrefix) + QString::number(code) + QString::fromUtf8(fallbackSuffix);
}

} // namespace

QString MivoSDKErrorDescription(std::uint32_t code)
{
    // Built on the first call and only read afterwards; C++ makes that first initialization
    // thread-safe. Keys must be unique, because a map keeps just one entry for a repeated key and
    // the compiler does not complain. 21 has no entry and takes the fallback.
    static const std::map<std::uint32_t, const char*> names = {
        {0, "Success"},
        {1, "Failed"},
        {2, "SDK not initialized"},
        {3, "Service failed"},
        {4, "Incorrect feature usage"},
        {5, "Invalid parameter"},
        {6, "No permission"},
        {7, "No recording in progress"},
        {8, "API called too frequently"},
        {9, "Unsupported feature"},
        {10, "Email login is disabled"},
        {11, "Module load failed"},
        {12, "No video data"},
        {13, "No audio data"},
        {14, "No share data"},
        {15, "No video device found"},
        {16, "Device error"},
        {17, "Not in meeting"},
        {18, "Device initialization error"},
        {19, "Cannot change virtual device"},
        {20, "Preprocess raw data error"},
        {22, "Memory allocation failed"},
        {23, "Cannot subscribe to own share"},
        {24, "User must confirm recording disclaimer"},
        {25, "Unknown error"},
        {26, "Not joined audio"},
        {27, "Hardware not supported"},
        {28, "Domain not supported"},
        {29, "File transfer error"},
        {30, "No breakout rooms created"},
    };
    return lookup(names, code, "Unknown MivoSDKError (", ")");
}

QString MivoSDKMeetingErrorDescription(std::uint32_t code)
{
    // The numbering has wide gaps, which a map handles without filler entries. 100 and 101 are
    // named entries, so 100 gives "Unknown error", while an unlisted 30 gives "unknown Meeting
    // Error 30".
    static const std::map<std::uint32_t, const char*> names = {
        {0, "Success"},
        {1, "Connection error with backend service"},
        {2, "Failed to reconnect the meeting"},
        {3, "MMR issue / configuration error"},
        {4, "Incorrect meeting password"},
        {5, "Session error (video/audio connection failed)"},
        {6, "Meeting is over"},
        {7, "Meeting has not started"},
        {8, "Meeting does not exist"},
        {9, "Meeting is full"},
        {10, "SDK client is incompatible"},
        {11, "No MMR available"},
        {12, "Meeting is locked by host"},
        {13, "Meeting is restricted"},
        {14, "Join before host is restricted"},
        {15, "Web request failed"},
        {16, "Start token expired"},
        {17, "Video session error"},
        {18, "Audio auto-start error"},
        {19, "Webinar is full"},
        {20, "Host registration required"},
        {21, "Panelist registration required"},
        {22, "Webinar registration denied"},
        {23, "Login required for webinar"},
        {24, "MC certificate changed"},
        {27, "Vanity ID does not exist"},
        {28, "Duplicate webinar email"},
        {29, "Host not allowed to start meeting"},
        {50, "Config file write failed"},
        {60, "Forbidden from internal meeting"},
        {61, "Removed by host"},
        {62, "Host disallows external users"},
        {63, "Cannot join external meeting"},
        {64, "Blocked by account admin"},
        {82, "Sign-in required for private meeting"},
        {88, "Vanity link requires confirmation"},
        {89, "Vanity link not found"},
        {100, "Unknown error"},
        {101, "No error"},
        {500, "App privilege token error"},
        {501, "Authorized user not in meeting"},
        {502, "On-behalf token conflict with login"},
        {503, "Missing host privilege token"},
        {504, "Anonymous join not allowed"},
        {505, "Invalid on-behalf token"},
        {506, "Token does not match meeting"},
        {1143, "User email does not match"},
    };
    return lookup(names, code, "unknown Meeting Error ");
}

QString MivoSDKMeetingStatusDescription(std::uint32_t status)
{
    static const std::map<std::uint32_t, const char*> names = {
        {0, "Idle"},
        {1, "Connecting to the meeting server."},
        {2, "Waiting for the host to start the meeting."},
        {3, "Meeting is ready, in meeting status."},
        {4, "Disconnecting the meeting server, leave meeting status."},
        {5, "Reconnecting meeting server status."},
        {6, "Join/Start meeting failed."},
        {7, "Meeting ends."},
        {8, "Audio is connected."},
        {9, "There is another ongoing meeting on the server."},
        {10, "Participants who join the meeting before the start are in the waiting room."},
        {12, "Promote the attendees to panelist in webinar."},
        {13, "Demote the attendees from the panelist."},
        {14, "Join breakout room."},
        {15, "Leave breakout room."},
    };
    return lookup(names, status, "unknown Meeting Status ");
}

QString EndMeetingReasonDescription(std::uint32_t reason)
{
    // 100 is a listed reason with its own text, distinct from the fallback: an unlisted 9 gives
    // "unknown End Meeting Reason 9".
    static const std::map<std::uint32_t, const char*> names = {
        {0, "Initialization / none"},
        {1, "Kicked by host"},
        {2, "Meeting ended by host"},
        {3, "Join-before-host timeout"},
        {4, "Meeting ended (no attendees joined)"},
        {5, "Host started another meeting"},
        {6, "Free meeting time limit reached"},
        {8, "Ended due to authorized user leaving"},
        {100, "Undefined end reason (server-side or future code)"},
    };
    return lookup(names, reason, "unknown End Meeting Reason ");
}

QString MivoSDKVideoStatusDescription(std::uint32_t status)
{
    // The default text does not carry the number, unlike the table lookups, so 5 and 50 read the
    // same in a log.
    switch (status) {
    case 0: return QStringLiteral("Off");
    case 1: return QStringLiteral("On");
    case 2: return QStringLiteral("Muted By Host");
    case 3: return QStringLiteral("None");
    case 4: return QStringLiteral("Not Receiving");
    default: return QStringLiteral("default hit??");
    }
}

std::optional<MivoSDKErrorUserAction> MivoSDKErrorUserActionFromRaw(int raw)
{
    // The bounds are the first and last enumerators and must move with the enum. The check comes
    // before the cast because the cast itself accepts any int: 5 converts, -1 and 6 do not.
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return MivoSDKErrorUserAction(raw);
}

std::optional<QString> userActionDescription(MivoSDKErrorUserAction action)
{
    // With no default label, compilers can warn when a new enumerator is left out here.
    switch (action) {
    case MivoSDKErrorUserAction::none: return std::nullopt;
    case MivoSDKErrorUserAction::retryLater: return QStringLiteral("Try again in a moment.");
    case MivoSDKErrorUserAction::waitForSDK: return QStringLiteral("Wait until the SDK is ready, then try again.");
    case MivoSDKErrorUserAction::joinMeetingFirst: return QStringLiteral("Join a meeting first.");
    case MivoSDKErrorUserAction::requestPermission: return QStringLiteral("Request permission from the host.");
    case MivoSDKErrorUserAction::confirmRecordingDisclaimer:
        return QStringLiteral("Confirm the recording disclaimer, then try again.");
    }
    // Reached only by a value that matches no enumerator, which a cast from int can produce.
    return std::nullopt;
}

// Success and errors without advice both fall to none, so none must not be read as success.
MivoSDKErrorUserAction MivoSDKErrorUserActionFor(std::uint32_t code)
{
    switch (code) {
    case MivoSDKError_TooFrequentCall: return MivoSDKErrorUserAction::retryLater;
    case MivoSDKError_Uninitialize: return MivoSDKErrorUserAction::waitForSDK;
    case MivoSDKError_NotInMeeting: return MivoSDKErrorUserAction::joinMeetingFirst;
    case MivoSDKError_NoPermission: return MivoSDKErrorUserAction::requestPermission;
    case MivoSDKError_NeedUserConfirmRecordDisclaimer: return MivoSDKErrorUserAction::confirmRecordingDisclaimer;
    default: return MivoSDKErrorUserAction::none;
    }
}

std::optional<QString> MivoSDKErrorUserActionDescription(std::uint32_t code)
{
    // For example, code 8 maps to retryLater and then to "Try again in a moment."
    return userActionDescription(MivoSDKErrorUserActionFor(code));
}

const std::array<double, 3>& MivoSDKErrorTooFrequentCallRetryDelays()
{
    // Static storage keeps the returned reference valid after the call.
    static const std::array<double, 3> delays = {0.5, 1.0, 2.0};
    return delays;
}

QString MOSCMivoSDKErrorHelp::userActionDescriptionForError(std::uint32_t code)
{
    auto text = MivoSDKErrorUserActionDescription(code);
    // Folds the empty optional into a null QString, so callers test isNull() instead of an
    // optional.
    return text ? *text : QString();
}

QList<double> MOSCMivoSDKErrorHelp::tooFrequentCallRetryDelays()
{
    const auto& d = MivoSDKErrorTooFrequentCallRetryDelays();
    // Copies the delays in order into a list the caller owns; changing it leaves the shared array
    // untouched.
    return QList<double>(d.begin(), d.end());
}
