#include "SessionStartup.h"

#include "MeetingManager.h"
#include "MeetingService.h"
#include "MeetingUIManager.h"

#include "meeting/auth/AuthService.h"
#include "meeting/auth/MivoEventsViewModel.h"
#include "meeting/auth/UrlRouter.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

#include "mivosdk/MivoSDKMeetingService.h"

namespace mivo {

namespace {

void performNow(const OperatorRequest& request);

// A scripted operator's request waits until the program is signed in, as an
// operator's own click on Start could not come before that: made at once, it
// would fail as "not signed in" only because the sign-in finished late. After
// kSignInWait it is made anyway and fails with the usual message.
constexpr int kSignInWaitMs = 30'000;

struct HeldOperatorRequests {
    std::vector<OperatorRequest> requests;
    Subscription watch;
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
    QTimer::singleShot(kSignInWaitMs, qApp, [] {
        if (held().watch)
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
