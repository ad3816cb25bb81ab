#include "SessionStartup.h"

#include "MeetingManager.h"
#include "MeetingService.h"
#include "MeetingUIManager.h"

#include "meeting/auth/AuthService.h"
#include "meeting/auth/MivoEventsViewModel.h"
#include "meeting/auth/UrlRouter.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <cstdint>
#include <vector>

#include "mivosdk/MivoSDKMeetingService.h"

namespace mivo {

namespace {

void performNow(const OperatorRequest& request);

// A scripted operator's request waits until the program is signed in, as an
// operator's own click on Start could not come before that: made at once, it
// would fail as "not signed in" only because the sign-in finished late. After
// kSignInWait it is made anyway and fails with the usual message.
constexpr auto kSignInWait = std::chrono::seconds(30);

struct HeldOperatorRequests {
    std::vector<OperatorRequest> requests;
    Subscription watch;
    std::uint64_t batch = 0; // which wait the pending timer belongs to
};

HeldOperatorRequests& held()
{
    static HeldOperatorRequests h;
    return h;
}

void releaseHeldRequests()
{
    auto& h = held();
    const std::vector<OperatorRequest> due = std::exchange(h.requests, {});
    h.watch.reset();
    for (const auto& r : due)
        performNow(r);
}

void holdUntilSignedIn(const OperatorRequest& request)
{
    auto& h = held();
    h.requests.push_back(request);
    logMessage(4, QStringLiteral("Operator request waits for the sign-in"));
    if (h.watch)
        return;
    h.watch = AuthService::shared().authStatus.observe([](const AuthStatus& now, const AuthStatus&) {
        if (now == AuthStatus::authenticated)
            releaseHeldRequests();
    });
    // The timer of a wait that has ended (the sign-in came) must not cut a
    // later wait short.
    const std::uint64_t batch = ++h.batch;
    singleShot(kSignInWait, [batch] {
        if (held().watch && held().batch == batch)
            releaseHeldRequests();
    });
}

} // namespace

void performOperatorRequest(const OperatorRequest& request)
{
    if (AuthService::shared().authStatus.get() != AuthStatus::authenticated) {
        holdUntilSignedIn(request);
        return;
    }
    performNow(request);
}

namespace {

void performNow(const OperatorRequest& request)
{
    if (request.start && request.meetingNumber.isEmpty()) {
        MeetingService::startMeeting(0, [](const std::optional<MeetingFailure>& failure) {
            if (failure)
                MOSCMeetingUIManager::shared().presentMeetingFailure(QStringLiteral("Failed to start meeting"), *failure,
                                                                     JoinFailureSource::start);
        });
        return;
    }
    JoinRequest r;
    r.meetingNumber = request.meetingNumber;
    if (!request.start) {
        r.password = request.passcode;
        r.displayName = request.displayName;
        r.failureSource = JoinFailureSource::meetingNumber;
    } else {
        r.failureSource = JoinFailureSource::start;
    }
    MeetingService::joinPresentingFailures(
        r, request.start ? QStringLiteral("Failed to start meeting") : QStringLiteral("Failed to join meeting"));
}

} // namespace

void reportEventsSessionJoinFailure(const QString& reason)
{
    MOSCMeetingUIManager::shared().presentMeetingFailure(
        QStringLiteral("Failed to join meeting"),
        MeetingFailure::other(QStringLiteral("The session could not be joined: ") + reason), JoinFailureSource::meetingNumber);
}

void installMeetingSession()
{
    MOSCMeetingManager::shared().registerMessages();
    auto& auth = AuthService::shared();
    auth.setDelegateInstaller(SDKDelegateRow::MeetingService,
                              [](MivoSDKMeetingService& ms) { ms.setDelegate(&MOSCMeetingManager::shared()); });
    auth.setInMeetingProvider([] { return MOSCMeetingUIManager::shared().inMeeting.get(); });
    // "mivomtg" links opened by the system or a second start, whatever the sign-in state.
    UrlRouter::setMeetingLinkHandler([](const QString& url) { MeetingService::joinMeetingWith(QUrl(url), std::nullopt); });
    MivoEventsViewModel::setSessionJoiner([](const QString& joinToken) { MeetingService::joinEventsSession(joinToken); });
    MivoEventsViewModel::setJoinFailureReporter(reportEventsSessionJoinFailure);
}

} // namespace mivo
