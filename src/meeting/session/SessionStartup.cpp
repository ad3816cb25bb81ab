#include "SessionStartup.h"

#include "MeetingManager.h"
#include "MeetingService.h"
#include "MeetingUIManager.h"

#include "meeting/auth/AuthService.h"
#include "meeting/auth/MivoEventsViewModel.h"
#include "meeting/auth/UrlRouter.h"

#include "core/Logging.h"

#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/Scenario.h"

namespace mivo {

namespace {

void performOperatorAction(const mivosdk::sim::OperatorAction& action)
{
    using Kind = mivosdk::sim::OperatorAction::Kind;
    if (action.kind == Kind::Start && action.meetingNumber.isEmpty()) {
        MeetingService::startMeeting(0, [](const std::optional<MeetingFailure>& failure) {
            if (failure)
                MOSCMeetingUIManager::shared().presentMeetingFailure(QStringLiteral("Failed to start meeting"), *failure,
                                                                     JoinFailureSource::start);
        });
        return;
    }
    JoinRequest r;
    r.meetingNumber = action.meetingNumber;
    if (action.kind == Kind::Join) {
        r.password = action.passcode;
        r.displayName = action.displayName;
        r.failureSource = JoinFailureSource::meetingNumber;
    } else {
        r.failureSource = JoinFailureSource::start;
    }
    MeetingService::joinPresentingFailures(
        r, action.kind == Kind::Start ? QStringLiteral("Failed to start meeting") : QStringLiteral("Failed to join meeting"));
}

} // namespace

void installMeetingSession()
{
    MOSCMeetingManager::shared().registerMessages();
    auto& auth = AuthService::shared();
    auth.setDelegateInstaller(SDKDelegateRow::MeetingService,
                              [](MivoSDKMeetingService& ms) { ms.setDelegate(&MOSCMeetingManager::shared()); });
    auth.setInMeetingProvider([] { return MOSCMeetingUIManager::shared().inMeeting.get(); });
    mivosdk::sim::setScenarioOperator(performOperatorAction);
    // "mivomtg" links opened by the system or a second start, whatever the sign-in state.
    UrlRouter::setMeetingLinkHandler([](const QString& url) { MeetingService::joinMeetingWith(QUrl(url), std::nullopt); });
    MivoEventsViewModel::setSessionJoiner([](const QString& joinToken) { MeetingService::joinEventsSession(joinToken); });
}

} // namespace mivo
