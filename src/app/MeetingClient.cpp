/*
 * Puts a simulated meeting behind the shared SDK, loads a scenario, and turns the scenario's
 * operator actions into requests to join or start a meeting.
 */
#include "MeetingClient.h"

#include "ScenarioDevices.h"
#include "ScenarioMicrophones.h"

#include "meeting/session/SessionStartup.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"

namespace mivo {

bool installMeetingClient(const QString& scenarioPath, QString* error)
{
    auto meeting = std::make_shared<mivosdk::sim::SimMeeting>();
    MivoSDK::setSharedSDK(meeting);
    meeting->media().setVoiceFeedOpener(scenarioMicrophoneOpener());
    // On refusal the simulated meeting remains the shared SDK, but no operator handler is set.
    if (!mivosdk::sim::installScenario(scenarioPath, error, applyScenarioDeviceEvent))
        return false;
    meeting->setOperatorHandler([](const mivosdk::sim::OperatorAction& action) {
        OperatorRequest request;
        // An action of any kind but Start becomes a join.
        request.start = action.kind == mivosdk::sim::OperatorAction::Kind::Start;
        request.meetingNumber = action.meetingNumber;
        request.passcode = action.passcode;
        request.displayName = action.displayName;
        performOperatorRequest(request);
    });
    return true;
}

} // namespace mivo
