#include "mivosdk/MivoSDK.h"

#include "mivosdk/sim/SimMeeting.h"

#include <atomic>
#include <mutex>

namespace {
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
} // namespace

MivoSDK::~MivoSDK() = default;

MivoSDK& MivoSDK::sharedSDK()
{
    auto& s = slot();
    if (MivoSDK* p = s.fast.load(std::memory_order_acquire))
        return *p;
    std::lock_guard lock(s.mutex);
    if (!s.sdk) {
        s.sdk = std::make_shared<mivosdk::sim::SimMeeting>();
        s.fast.store(s.sdk.get(), std::memory_order_release);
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
    }
    // `old` is released outside the lock.
}
