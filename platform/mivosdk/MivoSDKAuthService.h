#pragma once
// SDK authorisation with a JWT (HS256) from the sign-in service.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

class MivoSDKAuthContext {
public:
    void setJwtToken(const QString& token) { jwtToken_ = token; }
    QString jwtToken() const { return jwtToken_; }

private:
    QString jwtToken_;
};

// Answers of the auth service, on the main thread, one at a time (the
// contract is in MivoSDK.h). The client may do its checking elsewhere; the
// answer reaches the delegate on the main thread.
class MivoSDKAuthDelegate {
public:
    virtual ~MivoSDKAuthDelegate();
    virtual void onMivoSDKAuthReturn(MivoSDKAuthError returnValue) = 0;
    // The authorised identity ran out; meetings can no longer be joined
    // until the SDK is authorised again.
    virtual void onMivoAuthIdentityExpired() {}
};

class MivoSDKAuthService {
public:
    virtual ~MivoSDKAuthService();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKAuthDelegate* delegate) = 0;
    // Starts authorisation; the outcome arrives later through
    // onMivoSDKAuthReturn. Returns 0 when the request was taken up.
    virtual MivoSDKError sdkAuth(const MivoSDKAuthContext& context) = 0;
    virtual bool isAuthorized() const = 0;
};
