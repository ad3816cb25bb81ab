#pragma once
// The one place that asks the meeting SDK to join or start a meeting.
//
// Requests come from OSC commands, the meeting tab, events sessions and
// meeting links. Join and start run on a background executor and call the
// SDK from there; their completions and failure alerts come back to the
// main thread. Two process-wide values tie a failure that the SDK reports
// later (meeting status 6) to the request that caused it.

#include "MeetingFailureCopy.h"
#include "MeetingLinks.h"

#include "core/Clock.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

namespace mivo {

struct JoinRequest {
    QString meetingNumber;
    std::optional<QString> password;
    QString displayName;
    std::optional<QString> makToken;  // none: the signed-in user's own key is fetched
    std::optional<QString> token;     // an invite link's "tk", the SDK's webinar token
    std::optional<QString> joinToken; // an events session's join token
    JoinFailureSource failureSource = JoinFailureSource::meetingNumber;
};

// The signed-in user's meeting access key: a key, none (not signed in), or a failure.
using MakResult = Outcome<std::optional<QString>>;
// Starts a fetch on the main thread and calls `done` (on the main thread) once.
using MakProvider = std::function<void(std::function<void(MakResult)> done)>;

class MeetingService {
public:
    // ---- process-wide request state ----
    static bool joinOrStartInFlight();
    static void setJoinOrStartInFlight(bool inFlight);
    static JoinFailureSource lastJoinFailureSource();

    // Registers "joinMeeting", "jmakjoin", "makJoin", "startMeeting" and "makStart".
    static void registerMessages();

    // ---- requests (call on the main thread; completions run on the main thread) ----
    // The SDK's join code (0: taken up) or the failure that stopped the request.
    using JoinCompletion = std::function<void(Outcome<int>)>;
    static void joinMeeting(JoinRequest request, JoinCompletion done = {});
    // A join whose failure (a refusal, or a non-zero code) is shown in the
    // failure alert with `title` (OSC commands, links, events sessions).
    static void joinPresentingFailures(JoinRequest request, const QString& title);
    // Number 0 starts an instant meeting. Completion: none on success.
    using StartCompletion = std::function<void(std::optional<MeetingFailure>)>;
    static void startMeeting(qint64 meetingNumber, StartCompletion done = {});
    static void startMeetingWithPMI(StartCompletion done = {});
    // The join sheet's link tab.
    static void joinFromInviteLink(const QString& link, const QString& displayName, JoinCompletion done = {});
    // A meeting link handed to the program (URL scheme). 0 taken up, 1 refused (already shown).
    static int joinMeetingWith(const QUrl& url, const std::optional<QString>& displayName);
    static void joinViaURLRedirect(const QUrl& url, const std::optional<QString>& displayName);
    // An events session's join: failures are shown in the alert.
    static void joinEventsSession(const QString& joinToken);
    // The "jmakjoin" action: a launch link with a join key, handled by the SDK.
    static void joinWithJoinKey(const QString& key);

    // ---- checks (pure) ----
    static Outcome<ParsedJoinLink> parseJoinURL(const QUrl& url) { return MeetingLinks::parseJoinURL(url); }
    static std::optional<MeetingFailure> verifyMeetingHost(const QUrl& url) { return MeetingLinks::verifyMeetingHost(url); }
    static bool looksLikeMeetingURL(const QString& text) { return MeetingLinks::looksLikeMeetingURL(text); }
    static std::optional<MeetingFailure> validateMeetingNumberForJoin(const QString& text)
    {
        return MeetingLinks::validateMeetingNumberForJoin(text);
    }

    // The operator gave up on a join that has not reached the meeting (the
    // join sheet's Cancel, or its time-out): a late failure of it is no
    // longer reported, and a meeting the SDK is still connecting to is left.
    static void abandonJoin();

    // A failure the SDK reported after it accepted the request (meeting status 6).
    static void presentFailedMeetingIfNeeded(int meetingError);

    // ---- configuration ----
    static void setMakProvider(MakProvider provider);
    // Where requests for meeting-domain links really go (scheme, host and
    // port), for the simulated mode and tests; empty: the link's own host.
    static void setLinkServiceOrigin(const QUrl& origin);
    static QUrl linkServiceOrigin();
    // Redirect hops followed for one vanity link before it is refused.
    static constexpr int kMaxRedirectHops = 5;
    static constexpr int kRedirectTimeoutSeconds = 60;

    // ---- lifecycle ----
    // Waits until every background request has finished; requests still
    // waiting for the main thread are cancelled. Main thread (tests).
    static void shutDown();
    // Quit, before the meeting is left: requests waiting for the main thread
    // are cancelled and no request starts a join or a meeting in the SDK any
    // more; one already inside that call is waited for, serving events, for
    // at most `limit` on `clock`. False when one was still inside at the limit.
    static bool cancelPendingJoins(Clock& clock, Duration limit);
    // Quit, once the SDK is uninitialised: waits, serving events, for at most
    // `limit` on `clock` until every background request has finished.
    // Returns the number still running.
    static int drainRequests(Clock& clock, Duration limit);
    // Background requests not finished yet.
    static int pendingRequests();
};

} // namespace mivo
