#include "mivosdk/MivoSDK.h"

#include "core/ServiceRegistry.h"
#include "core/rt/ReleasePool.h"

#include <atomic>
#include <mutex>

namespace {

// Stands in while no meeting client is installed: every call finds the SDK
// missing, so callers take their "not initialised" paths.
class NoMeetingClient final : public MivoSDK {
public:
    MivoSDKError initSDKWithParams(const MivoSDKInitParams&) override { return MivoSDKError_ModuleLoadFail; }
    bool isInitialized() const override { return false; }
    QString getSDKVersionNumber() const override { return QStringLiteral("none"); }
    MivoSDKError unInitSDK() override { return MivoSDKError_Uninitialize; }
    MivoSDKAuthService* getAuthService() override { return nullptr; }
    MivoSDKMeetingService* getMeetingService() override { return nullptr; }
    MivoSDKSettingService* getSettingService() override { return nullptr; }
};
struct SDKSlot {
    std::mutex mutex;
    std::shared_ptr<MivoSDK> sdk;
    std::atomic<MivoSDK*> fast{nullptr};
};
// Never destroyed: the SDK may still be referenced while other statics
// (the clock, the log) go away at exit.
SDKSlot& slot()
{
    static SDKSlot* s = new SDKSlot;
    return *s;
}
// The SDK is one of the services the composition root takes down at quit.
void noteInstalled(SDKSlot& s)
{
    mivo::ServiceRegistry::noteInstalled(&s, typeid(MivoSDK), [] {
        const bool had = slot().fast.load(std::memory_order_acquire) != nullptr;
        MivoSDK::setSharedSDK(nullptr);
        return had;
    });
}
} // namespace

MivoSDK::~MivoSDK() = default;

MivoSDK& MivoSDK::sharedSDK()
{
    auto& s = slot();
    if (MivoSDK* p = s.fast.load(std::memory_order_acquire))
        return *p;
    std::lock_guard lock(s.mutex);
    if (!s.sdk) {
        s.sdk = std::make_shared<NoMeetingClient>();
        s.fast.store(s.sdk.get(), std::memory_order_release);
        noteInstalled(s);
    }
    return *s.sdk;
}

std::shared_ptr<MivoSDK> MivoSDK::sharedSDKPtr()
{
    sharedSDK();
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.sdk;
}

void MivoSDK::setSharedSDK(std::shared_ptr<MivoSDK> sdk)
{
    auto& s = slot();
    std::shared_ptr<MivoSDK> old;
    {
        std::lock_guard lock(s.mutex);
        old = std::move(s.sdk);
        s.sdk = std::move(sdk);
        s.fast.store(s.sdk.get(), std::memory_order_release);
        if (s.sdk)
            noteInstalled(s);
        else if (old)
            mivo::ServiceRegistry::noteRemoved(&s);
    }
    // Outside the lock, and never under a thread that may still be inside it.
    mivo::ReleasePool::shared().retire(std::move(old));
}
