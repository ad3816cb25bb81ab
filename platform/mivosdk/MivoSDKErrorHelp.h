#pragma once
// Readable names of the SDK's result codes, the advice an operator can act
// on, and the delays before retrying a call refused as too frequent.

#include "mivosdk/MivoSDKDef.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// Names used in log lines. Values without a name give a fallback text that
// carries the number in decimal.
QString MivoSDKErrorDescription(std::uint32_t code);          // "Unknown MivoSDKError (31)"
QString MivoSDKMeetingErrorDescription(std::uint32_t code);   // "unknown Meeting Error 25"
QString MivoSDKMeetingStatusDescription(std::uint32_t status); // "unknown Meeting Status 11"
QString EndMeetingReasonDescription(std::uint32_t reason);    // "unknown End Meeting Reason 7"
QString MivoSDKVideoStatusDescription(std::uint32_t status);  // "default hit??"

inline QString description(MivoSDKError v) { return MivoSDKErrorDescription(v); }
inline QString description(MivoSDKMeetingError v) { return MivoSDKMeetingErrorDescription(v); }
inline QString description(MivoSDKMeetingStatus v) { return MivoSDKMeetingStatusDescription(v); }
inline QString description(EndMeetingReason v) { return EndMeetingReasonDescription(v); }
inline QString description(MivoSDKVideoStatus v) { return MivoSDKVideoStatusDescription(v); }

// What the operator can do about an SDK error.
enum class MivoSDKErrorUserAction : int {
    none = 0,
    retryLater = 1,
    waitForSDK = 2,
    joinMeetingFirst = 3,
    requestPermission = 4,
    confirmRecordingDisclaimer = 5,
};
// Builds one from its raw value; values outside 0 to 5 give no value.
std::optional<MivoSDKErrorUserAction> MivoSDKErrorUserActionFromRaw(int raw);
// The advice text, or none for `none`.
std::optional<QString> userActionDescription(MivoSDKErrorUserAction action);

// MivoSDKError.userAction / userActionDescription / tooFrequentCallRetryDelays.
MivoSDKErrorUserAction MivoSDKErrorUserActionFor(std::uint32_t code);
std::optional<QString> MivoSDKErrorUserActionDescription(std::uint32_t code);
// 0.5, 1.0 and 2.0 seconds: the delay before the first, second and third
// retry of a call that returned 8; a caller gives up after the third.
const std::array<double, 3>& MivoSDKErrorTooFrequentCallRetryDelays();

// The same services as class methods, for callers that want one entry point.
class MOSCMivoSDKErrorHelp {
public:
    static QString nameForError(std::uint32_t code) { return MivoSDKErrorDescription(code); }
    static int userActionForError(std::uint32_t code) { return int(MivoSDKErrorUserActionFor(code)); }
    // Null QString when there is no advice.
    static QString userActionDescriptionForError(std::uint32_t code);
    static QList<double> tooFrequentCallRetryDelays();
};
