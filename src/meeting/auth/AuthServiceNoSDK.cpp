// Builds without the meeting SDK layer: initialisation fails with the SDK's
// "not initialised" code and there is no meeting to leave.

#include "AuthService.h"

#include "core/Logging.h"

namespace mivo {

bool AuthService::sdkInit()
{
    MOSCLogging::sharedManager().logMessageWithLevel(MISOLibLogLevelError,
                                                     QStringLiteral("Auth: SDK initialization failed with error code 2"));
    return false;
}
void AuthService::sdkAuth(const QString&) { onMivoSDKAuthReturn(5); }
void AuthService::sdkInstallDelegates() {}
void AuthService::sdkLeaveMeeting() {}
bool AuthService::sdkInMeeting() const { return false; }

} // namespace mivo
