#include "SessionStartup.h"

#include "MeetingManager.h"
#include "MeetingService.h"
#include "MeetingUIManager.h"

#include "meeting/auth/AuthService.h"
#include "meeting/auth/MivoEventsViewModel.h"
#include "meeting/auth/UrlRouter.h"

#include "core/Logging.h"

#include "mivosdk/MivoSDKMeetingService.h"

namespace mivo {

void performOperatorRequest(const OperatorRequest& request)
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
