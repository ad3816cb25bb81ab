// The SDK half of the sign-in service: initialisation, authorisation with
// the SDK token, the delegates installed once the SDK is authorised, and the
// meeting leave of sign-out.

#include "AuthService.h"

#include "ServiceConfig.h"

#include "core/Logging.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <QUrl>

namespace mivo {

namespace {

// The SDK's auth delegate: hands both callbacks to the service, which moves
// them to the main thread.
class AuthDelegate final : public MivoSDKAuthDelegate {
public:
    void onMivoSDKAuthReturn(MivoSDKAuthError returnValue) override
    {
        AuthService::shared().onMivoSDKAuthReturn(quint32(returnValue));
    }
    void onMivoAuthIdentityExpired() override { AuthService::shared().onMivoAuthIdentityExpired(); }
};

AuthDelegate& authDelegate()
{
    static AuthDelegate d; // outlives every installation
    return d;
}

} // namespace

bool AuthService::sdkInit()
{
    MivoSDKInitParams params;
    params.setNeedCustomizedUI(false);
    params.setLogFileSize(200);
    params.setEnableLog(true);
    // The SDK takes the domain as an HTTPS URL (the local stand-in itself
    // serves plain HTTP on the loopback address).
    QUrl domain(ServiceConfig::current().webDomain);
    domain.setScheme(QStringLiteral("https"));
    params.setMivoDomain(domain.toString());
    const MivoSDKError result = MivoSDK::sharedSDK().initSDKWithParams(params);
    if (result == MivoSDKError_Success) {
        MOSCLogging::sharedManager().logMessageWithLevel(MISOLibLogLevelInfo, QStringLiteral("Auth: SDK initialized successfully"));
        return true;
    }
    MOSCLogging::sharedManager().logMessageWithLevel(
        MISOLibLogLevelError, QStringLiteral("Auth: SDK initialization failed with error code %1").arg(quint32(result)));
    return false;
}

void AuthService::sdkAuth(const QString& jwt)
{
    MivoSDKAuthService* auth = MivoSDK::sharedSDK().getAuthService();
    if (!auth) {
        // Not initialised: the SDK cannot answer, so answer for it.
        onMivoSDKAuthReturn(MivoSDKAuthError_Unknown);
        return;
    }
    auth->setDelegate(&authDelegate());
    MivoSDKAuthContext context;
    context.setJwtToken(jwt);
    auth->sdkAuth(context);
}

void AuthService::sdkInstallDelegates()
{
    for (const auto& install : installers_) {
        MivoSDKMeetingService* service = MivoSDK::sharedSDK().getMeetingService();
        if (service && install)
            install(*service);
    }
}

void AuthService::sdkLeaveMeeting()
{
    if (MivoSDKMeetingService* service = MivoSDK::sharedSDK().getMeetingService())
        service->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
}

bool AuthService::sdkInMeeting() const
{
    MivoSDKMeetingService* service = MivoSDK::sharedSDK().getMeetingService();
    if (!service)
        return false;
    const MivoSDKMeetingStatus status = service->getMeetingStatus();
    return status != MivoSDKMeetingStatus_Idle && status != MivoSDKMeetingStatus_Failed &&
           status != MivoSDKMeetingStatus_Ended;
}

} // namespace mivo
