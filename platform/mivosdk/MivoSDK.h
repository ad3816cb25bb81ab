#pragma once
// The meeting SDK, reached through one process-wide object.
//
//   MivoSDK::sharedSDK().initSDKWithParams(params);
//   MivoSDK::sharedSDK().getAuthService()->sdkAuth(context);
//   if (auto* ms = MivoSDK::sharedSDK().getMeetingService()) ...
//
// The composition root installs the meeting client with `setSharedSDK`
// (tests install their own); until then the shared object is a stand-in
// that is never initialised. Callers reach the client only through this
// interface and never learn which one runs.
//
// Threading: callbacks arrive on the main thread (raw video and audio, where
// offered, on the client's own threads). Join, start and the web-URL action
// may be called from any thread; everything else from the main thread.
//
// Callbacks: every delegate interface of this layer keeps one contract.
//  - Callbacks of one object (a service, a controller, a renderer or audio
//    helper) are serialised: never two at once, whatever the threads.
//  - When a delegate setter returns (`setDelegate(nullptr)` or another
//    delegate), no callback to the previous delegate is running and none
//    will start. A callback that removes its own delegate runs to its end.
//  - The same holds for `unSubscribe` and `destroyRender` of raw-data
//    renderers and helpers, and, for every delegate at once, for
//    `unInitSDK`: once it returns the client's own threads have ended, its
//    pending work is dropped and no callback arrives; the delegates are
//    installed again after a later `initSDKWithParams`.
//  - A callback must not wait for a thread that may be removing its delegate
//    (the removal waits for the callback).

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <memory>
#include <vector>

class MivoSDKAuthService;
class MivoSDKMeetingService;
class MivoSDKSettingService;
class MivoSDKRawDataController;
class MivoSDKWindow;

// Parameters of initSDKWithParams.
class MivoSDKInitParams {
public:
    void setNeedCustomizedUI(bool v) { needCustomizedUI_ = v; }
    bool needCustomizedUI() const { return needCustomizedUI_; }
    // Size of the SDK's own log file, in megabytes.
    void setLogFileSize(int v) { logFileSize_ = v; }
    int logFileSize() const { return logFileSize_; }
    void setEnableLog(bool v) { enableLog_ = v; }
    bool enableLog() const { return enableLog_; }
    // The service domain as an HTTPS URL.
    void setMivoDomain(const QString& v) { mivoDomain_ = v; }
    QString mivoDomain() const { return mivoDomain_; }

private:
    bool needCustomizedUI_ = false;
    int logFileSize_ = 5;
    bool enableLog_ = false;
    QString mivoDomain_;
};

class MivoSDK {
public:
    virtual ~MivoSDK();

    // The current SDK object (a never-initialised stand-in until one is installed).
    static MivoSDK& sharedSDK();
    // Installs `sdk` as the shared object; null goes back to the stand-in.
    static void setSharedSDK(std::shared_ptr<MivoSDK> sdk);
    static std::shared_ptr<MivoSDK> sharedSDKPtr();

    virtual MivoSDKError initSDKWithParams(const MivoSDKInitParams& params) = 0;
    virtual bool isInitialized() const = 0;
    // Version text, for the launch banner.
    virtual QString getSDKVersionNumber() const = 0;
    // Leaves any meeting (without callbacks) and releases the SDK: its threads
    // are joined, its pending work dropped and every delegate removed, as the
    // callback contract above says. Later calls answer 2 until the next
    // initSDKWithParams. Main thread; a callback may call it.
    virtual MivoSDKError unInitSDK() = 0;

    // Null before initialisation.
    virtual MivoSDKAuthService* getAuthService() = 0;
    // Null before initialisation and while the SDK is not authorised:
    // callers then skip their step.
    virtual MivoSDKMeetingService* getMeetingService() = 0;
    // Device and video settings; null before initialisation.
    virtual MivoSDKSettingService* getSettingService() = 0;
    // Raw video renderers and raw audio (MivoSDKRawDataController.h); null
    // before initialisation and where the client offers no raw data.
    virtual MivoSDKRawDataController* getRawDataController() { return nullptr; }
    // The application's windows that belong to the client's own interface
    // (MivoSDKWindow.h), in the application's window order. Main thread.
    virtual std::vector<MivoSDKWindow*> applicationWindows() { return {}; }
};
