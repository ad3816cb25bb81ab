/*
 * Builds meeting failures and turns them into what the user gets: a message and, for the join
 * sheet, the field to mark. The factories fill in the members their kind uses; message and
 * sheetField later switch on that kind, and consult the source of the request where one SDK code
 * calls for different advice. Texts about links ask for the meeting domain while they are built,
 * so they name the one in force at that moment.
 */
#include "MeetingFailureCopy.h"

#include "core/ServiceRegistry.h"

#include "mivosdk/MivoSDKErrorHelp.h"

#include "core/UserDefaults.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>

namespace mivo {

namespace {

// The mutex and the override are function-local statics, created on first use, so code running
// during another file's static initialization finds them ready.
QMutex& domainMutex()
{
    static QMutex m;
    return m;
}

QString& domainOverride()
{
    static QString d;
    return d;
}

const QString kGenericText = QStringLiteral(
    "Could not start or join the meeting. Check the meeting ID and passcode, confirm you are signed in, and try again.");

// Codes are grouped by the advice they lead to, so several share a sentence: 8 and 27 both say
// that the meeting does not exist. An unlisted code gets the general text, and message still
// appends its number.
QString meetingErrorText(int code)
{
    switch (code) {
    case 1: case 2: case 3: case 5: case 11: case 15:
        return QStringLiteral("Could not reach Mivo. Check the network and try again.");
    case 4:
        return QStringLiteral("The meeting passcode is incorrect. Check the passcode from the invite and try again.");
    case 6:
        return QStringLiteral("This meeting has already ended.");
    case 7:
        return QStringLiteral("This meeting has not started yet. Wait for the host, then retry.");
    case 8: case 27:
        return QStringLiteral("That meeting does not exist. Check the meeting ID or invite link and try again.");
    case 9: case 19:
        return QStringLiteral("The meeting is full. Wait for a spot or ask the host to raise the capacity.");
    case 12: case 13: case 14:
        return QStringLiteral(
            "The host has locked or restricted joining this meeting. Ask the host to allow join, then retry.");
    default:
        return kGenericText;
    }
}

// The numbers differ in meaning from those in meetingErrorText: 4 is a wrong passcode there, but a
// busy or unready SDK here. A code must therefore reach the table of its own kind.
QString sdkErrorText(int code, JoinFailureSource source)
{
    switch (code) {
    case 2:
        return QStringLiteral("Mivo is still initializing. Wait until the app is ready, then retry.");
    case 4:
        return QStringLiteral("Cannot start or join right now (already in a meeting, or the SDK is not ready). "
                              "Leave the meeting or wait until sign-in finishes, then retry.");
    case 5:
        // Code 5 is the one case here that looks at the source, because the input worth checking
        // again depends on where the request came from: the ID, the link or the number used to
        // start.
        switch (source) {
        case JoinFailureSource::meetingNumber:
        case JoinFailureSource::mak:
            return QStringLiteral("Check the meeting ID and passcode. The ID should be 9\u201311 digits.");
        case JoinFailureSource::inviteLink:
            return QStringLiteral("Check the invite link. Use a ") + meetingDomain() +
                   QStringLiteral(" URL and confirm any pwd in the link is correct.");
        case JoinFailureSource::start:
            return QStringLiteral("Check the meeting number used to start, or try Start Instant Meeting.");
        }
        return kGenericText;
    case 6:
        return QStringLiteral("This account does not have permission to start or join that meeting. "
                              "Check the license and whether the meeting allows this user.");
    case 8:
        return QStringLiteral("Wait a few seconds, then try joining or starting again.");
    default:
        return kGenericText;
    }
}

// A request made with mak marks the meeting ID field, as one by meeting number does. A start has
// no join sheet input behind it, so it marks nothing.
std::optional<JoinSheetField> fieldBySource(JoinFailureSource source)
{
    switch (source) {
    case JoinFailureSource::meetingNumber:
    case JoinFailureSource::mak:
        return JoinSheetField::meetingId;
    case JoinFailureSource::inviteLink:
        return JoinSheetField::inviteLink;
    case JoinFailureSource::start:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The first source that has a value wins: the override, the environment variable, the stored
// default, then the built-in domain. The result is computed anew on each call, so a change takes
// effect with the next text.
QString meetingDomain()
{
    {
        // The inner block ends the lock before the environment and the defaults are read; only the
        // override needs it.
        QMutexLocker lock(&domainMutex());
        if (!domainOverride().isEmpty())
            return domainOverride();
    }
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("MIVO_MEETING_DOMAIN"); env && *env)
        return QString::fromUtf8(env).toLower();
    // This allows a call while no shared defaults exist; the built-in domain then applies.
    if (UserDefaults::hasShared()) {
        const QString stored = UserDefaults::shared().stringForKey(QStringLiteral("MIVO_MEETING_DOMAIN"));
        // The stored value must have exactly two parts around a dot. "mivo.us" splits into 2 and
        // is used; "a.mivo.us" gives 3 and an empty string gives 1, so both fall through to the
        // built-in domain.
        if (stored.split(QLatin1Char('.')).size() == 2)
            return stored.toLower();
    }
    return QStringLiteral("mivo.us");
}

// An empty domain removes the override, since meetingDomain passes over an empty one. The value is
// lowercased here, so readers get it in the same form as from the other sources.
void setMeetingDomain(const QString& domain)
{
    QMutexLocker lock(&domainMutex());
    domainOverride() = domain.toLower();
}

namespace {
// The constant exists for its initializer, which registers the reset during static initialization.
// The reset clears the override by setting an empty domain.
[[maybe_unused]] const bool kDomainReset =
    ServiceRegistry::registerStateReset("meeting domain", [] { setMeetingDomain(QString()); });
} // namespace

QString localizedDescription(MeetingServiceErrors e)
{
    switch (e) {
    case MeetingServiceErrors::meetingServiceNotFound:
        return QStringLiteral("The meeting service is not available. Sign out and sign in again, or restart the app.");
    case MeetingServiceErrors::pmiNotFound:
        return QStringLiteral(
            "Could not find a Personal Meeting ID on this account. Sign in again, then retry Start with PMI.");
    case MeetingServiceErrors::invalidMeetingId:
        return QStringLiteral("The meeting ID is missing or not a valid Mivo meeting number. "
                              "Enter the 9\u201311 digit ID from the invite.");
    case MeetingServiceErrors::invalidMeetingURL:
        return QStringLiteral("That is not a valid Mivo meeting link. Paste a ") + meetingDomain() +
               QStringLiteral(" invite URL.");
    case MeetingServiceErrors::invalidDomain:
        return QStringLiteral("Only ") + meetingDomain() +
               QStringLiteral(" meeting links are supported. Use the official invite link.");
    case MeetingServiceErrors::meetingIdLooksLikeURL:
        return QStringLiteral(
            "You pasted a link into the meeting ID. Use Join via URL, not the meeting number field.");
    }
    return {};
}

MeetingFailure MeetingFailure::sdkMeetingError(int code)
{
    MeetingFailure f;
    f.kind = Kind::sdkMeetingError;
    f.code = code;
    return f;
}

MeetingFailure MeetingFailure::sdkError(int code)
{
    MeetingFailure f;
    f.kind = Kind::sdkError;
    f.code = code;
    return f;
}

MeetingFailure MeetingFailure::notSignedIn()
{
    MeetingFailure f;
    f.kind = Kind::notSignedIn;
    // Users do not get this text from message, which has its own sign-in sentence for this kind;
    // localizedDescription returns it.
    f.description = QStringLiteral("No existing verification found");
    return f;
}

MeetingFailure MeetingFailure::service(MeetingServiceErrors e)
{
    MeetingFailure f;
    f.kind = Kind::service;
    f.serviceError = e;
    return f;
}

MeetingFailure MeetingFailure::other(QString description)
{
    MeetingFailure f;
    f.kind = Kind::other;
    f.description = std::move(description);
    return f;
}

// For the two SDK kinds this gives the SDK's own wording, whereas message uses the tables above.
// For a service error both give the same text.
QString MeetingFailure::localizedDescription() const
{
    switch (kind) {
    case Kind::sdkMeetingError:
        return MivoSDKMeetingErrorDescription(std::uint32_t(code));
    case Kind::sdkError:
        return MivoSDKErrorDescription(std::uint32_t(code));
    case Kind::service:
        // The qualifier is needed: inside this member the plain name would find the method itself,
        // which takes no argument.
        return mivo::localizedDescription(serviceError);
    case Kind::notSignedIn:
    case Kind::other:
        return description;
    }
    return description;
}

namespace MeetingFailureCopy {

// SDK texts end with the raw code, so failures that share a sentence can still be told apart:
// meeting codes 1 and 2 read the same up to "(MivoSDKMeetingError: 1)" and "(MivoSDKMeetingError:
// 2)".
QString message(const MeetingFailure& error, JoinFailureSource source)
{
    switch (error.kind) {
    case MeetingFailure::Kind::sdkMeetingError:
        return meetingErrorText(error.code) + QStringLiteral(" (MivoSDKMeetingError: %1)").arg(error.code);
    case MeetingFailure::Kind::sdkError:
        return sdkErrorText(error.code, source) + QStringLiteral(" (MivoSDKError: %1)").arg(error.code);
    case MeetingFailure::Kind::notSignedIn:
        return QStringLiteral("Sign in to MivoISO before joining or starting a meeting.");
    case MeetingFailure::Kind::service:
    case MeetingFailure::Kind::other:
        return error.localizedDescription();
    }
    return error.localizedDescription();
}

// An empty result means that no single field is to blame. Service errors name their field by
// themselves, whatever the source, while the SDK codes that concern the input take it from the
// source.
std::optional<JoinSheetField> sheetField(const MeetingFailure& error, JoinFailureSource source)
{
    switch (error.kind) {
    case MeetingFailure::Kind::service:
        switch (error.serviceError) {
        case MeetingServiceErrors::invalidMeetingId:
        case MeetingServiceErrors::meetingIdLooksLikeURL:
            return JoinSheetField::meetingId;
        case MeetingServiceErrors::invalidMeetingURL:
        case MeetingServiceErrors::invalidDomain:
            return JoinSheetField::inviteLink;
        case MeetingServiceErrors::meetingServiceNotFound:
        case MeetingServiceErrors::pmiNotFound:
            return std::nullopt;
        }
        return std::nullopt;
    case MeetingFailure::Kind::sdkMeetingError:
        // By their texts above, these codes mean a wrong passcode or a meeting that does not
        // exist, which the user can correct in the sheet. Code 8 marks the invite link field for a
        // link and the meeting ID field for a number. Code 7, a meeting not yet started, marks
        // nothing, as no edit would help.
        if (error.code == 4 || error.code == 8 || error.code == 27)
            return fieldBySource(source);
        return std::nullopt;
    case MeetingFailure::Kind::sdkError:
        // Code 5 is the SDK error whose text asks the user to check the input. After a start,
        // fieldBySource still returns no field.
        if (error.code == 5)
            return fieldBySource(source);
        return std::nullopt;
    // Not being signed in, or a failure known only by its description, points to no field.
    default:
        return std::nullopt;
    }
}

} // namespace MeetingFailureCopy

} // namespace mivo
