/*
 * Turns OSC recording messages into meeting SDK calls. A message reaches the shared instance
 * through the table built at registration, and its handler wraps one SDK call with a success and a
 * failure text and hands it to the OSC manager's command queue. The permission check made
 * beforehand only adds a log line. The capture permission request is the exception: it runs
 * through a replaceable callback instead of the queue. The SDK controllers are fetched anew for
 * each use and may be null outside a meeting.
 */
#include "streams/osc/MOSCRecordingCommands.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"
#include "osc/MOSCManager.h"

namespace mivo {

namespace {

// Looked up whenever a call is made: the meeting may have ended meanwhile.
MivoSDKMeetingRecordController* recordController()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getRecordController() : nullptr;
}

using RecordCall = std::function<MivoSDKError(MivoSDKMeetingRecordController&)>;

// Which right is tested before queueing: that for local recording, that for cloud recording, or
// none at all.
enum class PreCheck { none, local, cloud };

// Pausing, resuming and stopping a local recording use the same start check as starting one, since
// the check only feeds the log.
void queueRecordCall(PreCheck check, RecordCall call, const char* success, const char* failure)
{
    if (check != PreCheck::none) {
        auto* c = recordController();
        const bool cloud = check == PreCheck::cloud;
        // Only logged: the call is queued all the same, and its failure text reports the outcome.
        if (!c || c->canStartRecording(cloud) != MivoSDKError_Success)
            logMessage(1, cloud ? QStringLiteral("You don't have permission to perform cloud recordings")
                                : QStringLiteral("You don't have permission to record"));
    }
    // The closure owns the call because it runs after this function has returned. It hands the SDK
    // code back as an int for the queue to judge; without a controller it returns the
    // unknown-error code, so the command counts as failed rather than being dropped silently.
    MOSCManager::shared().queueSDKComand(
        [call = std::move(call)]() -> int {
            auto* c = recordController();
            return c ? int(call(*c)) : int(MivoSDKError_UnKnown);
        },
        QString::fromLatin1(success), QString::fromLatin1(failure));
}

// The local user's SDK id, 0 when not in a meeting.
std::uint32_t myUserID()
{
    // Each step may yield null, and the first null ends the chain with 0.
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    auto* actions = ms ? ms->getMeetingActionController() : nullptr;
    const auto me = actions ? actions->getMyself() : nullptr;
    return me ? me->getUserID() : 0;
}

} // namespace

MOSCRecordingCommands::MOSCRecordingCommands()
{
    // This default can be replaced after construction. It calls the SDK directly, so the queue's
    // retry does not apply to it, and only a failure is logged; having no controller counts as
    // one.
    requestStreamPermission = [] {
        auto* c = recordController();
        const MivoSDKError code = c ? c->requestLocalRecordingPrivilege() : MivoSDKError_UnKnown;
        if (code != MivoSDKError_Success)
            logMessage(1, QStringLiteral("Failed to request recording permission: ") + MivoSDKErrorDescription(code));
    };
}

void MOSCRecordingCommands::onOSCStartRecording()
{
    queueRecordCall(
        PreCheck::local, [](auto& c) { return c.startRecording(nullptr); }, "Started recording", "Failed to start recording");
}

void MOSCRecordingCommands::onOSCPauseRecording()
{
    queueRecordCall(
        PreCheck::local, [](auto& c) { return c.pauseLocalRecording(); }, "Paused recording", "Failed to pause recording");
}

void MOSCRecordingCommands::onOSCResumeRecording()
{
    queueRecordCall(
        PreCheck::local, [](auto& c) { return c.resumeLocalRecording(); }, "Resumed recording", "Failed to resume recording");
}

void MOSCRecordingCommands::onOSCStopRecording()
{
    // The stop time is read inside the call, so it is the moment the queue runs the command and
    // not the moment the message came in; a retry reads the clock again.
    queueRecordCall(
        PreCheck::local,
        [](auto& c) { return c.stopRecording(Clock::shared().currentDateTime().toSecsSinceEpoch()); },
        "Stopped recording", "Failed to stop recording");
}

void MOSCRecordingCommands::onOSCStartCloudRecording()
{
    queueRecordCall(
        PreCheck::cloud, [](auto& c) { return c.startCloudRecording(true); }, "Started cloud recording",
        "Failed to start recording");
}

void MOSCRecordingCommands::onOSCPauseCloudRecording()
{
    queueRecordCall(
        PreCheck::cloud, [](auto& c) { return c.pauseCloudRecording(); }, "Paused cloud recording",
        "Failed to pause cloud recording");
}

void MOSCRecordingCommands::onOSCResumeCloudRecording()
{
    queueRecordCall(
        PreCheck::cloud, [](auto& c) { return c.resumeCloudRecording(); }, "Resumed cloud recording",
        "Failed to resume cloud recording");
}

void MOSCRecordingCommands::onOSCStopCloudRecording()
{
    // The SDK call that starts the cloud recording also stops it, given false. No right to start
    // is tested, so a stop never logs a missing permission.
    queueRecordCall(
        PreCheck::none, [](auto& c) { return c.startCloudRecording(false); }, "Stopped recording", "Failed to stop recording");
}

void MOSCRecordingCommands::onOSCAllowToRecord(std::uint32_t userId)
{
    // A user id of 0 stands for the local user. It is resolved now, before queueing, so the
    // closure carries a fixed id; outside a meeting it stays 0.
    const std::uint32_t id = userId ? userId : myUserID();
    queueRecordCall(
        PreCheck::none, [id](auto& c) { return c.allowLocalRecording(true, id); }, "Allowed Recording",
        "Failed to allow recording");
}

void MOSCRecordingCommands::onOSCDisallowToRecord(std::uint32_t userId)
{
    // The same resolution as for allowing: 0 becomes the local user's id, and the SDK call differs
    // only in its false flag.
    const std::uint32_t id = userId ? userId : myUserID();
    queueRecordCall(
        PreCheck::none, [id](auto& c) { return c.allowLocalRecording(false, id); }, "Disallowed Recording",
        "Failed to disallow recording");
}

void MOSCRecordingCommands::registerMessages()
{
    auto& osc = MOSCManager::shared();
    using Handler = void (MOSCRecordingCommands::*)();
    // The nine messages that name no user. The local ones and the permission request work without
    // host rights, while the cloud ones are registered as needing the host. A null handler marks
    // the row that goes to the permission callback instead of a method.
    const struct {
        const char* word;
        MOSCRequireHostMode mode;
        Handler handler;
    } full[] = {
        {"startLocalRecording", MOSCRequireHostMode::none, &MOSCRecordingCommands::onOSCStartRecording},
        {"pauseLocalRecording", MOSCRequireHostMode::none, &MOSCRecordingCommands::onOSCPauseRecording},
        {"resumeLocalRecording", MOSCRequireHostMode::none, &MOSCRecordingCommands::onOSCResumeRecording},
        {"stopLocalRecording", MOSCRequireHostMode::none, &MOSCRecordingCommands::onOSCStopRecording},
        {"requestCapturePermission", MOSCRequireHostMode::none, nullptr},
        {"startCloudRecording", MOSCRequireHostMode::hostAlways, &MOSCRecordingCommands::onOSCStartCloudRecording},
        {"pauseCloudRecording", MOSCRequireHostMode::hostAlways, &MOSCRecordingCommands::onOSCPauseCloudRecording},
        {"resumeCloudRecording", MOSCRequireHostMode::hostAlways, &MOSCRecordingCommands::onOSCResumeCloudRecording},
        {"stopCloudRecording", MOSCRequireHostMode::hostAlways, &MOSCRecordingCommands::onOSCStopCloudRecording},
    };
    for (const auto& row : full) {
        // Copied out of the row because the table is local to this function, while the closure
        // lives on in the OSC manager.
        const Handler handler = row.handler;
        osc.addOSCMessageActionForFullMessage(QLatin1String(row.word), row.mode, 0,
                                              [handler](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                  // The instance and its permission callback are
                                                  // looked up when the message arrives, so a callback
                                                  // set after registration is the one used.
                                                  auto& self = MOSCRecordingCommands::shared();
                                                  if (handler)
                                                      (self.*handler)();
                                                  else if (self.requestStreamPermission)
                                                      self.requestStreamPermission();
                                                  return std::nullopt;
                                              });
    }
    using UserHandler = void (MOSCRecordingCommands::*)(std::uint32_t);
    const std::pair<const char*, UserHandler> user[] = {
        {"allowToRecord", &MOSCRecordingCommands::onOSCAllowToRecord},
        {"disallowToRecord", &MOSCRecordingCommands::onOSCDisallowToRecord},
    };
    // These two carry a participant, which the OSC manager resolves and passes in as an id. Both
    // change another user's rights and so need the host.
    for (const auto& [word, handler] : user)
        osc.addOSCMessageUserActionForPart(QLatin1String(word), MOSCRequireHostMode::hostAlways, 0,
                                           [handler](const MOSCMessage&, std::uint32_t id, const QVariantList&,
                                                     std::optional<MOSCError>&) { (MOSCRecordingCommands::shared().*handler)(id); });
}

} // namespace mivo
