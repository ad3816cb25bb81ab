#pragma once
// Screen share over OSC: the local user's shares (a screen, a window, the
// computer's sound, a camera), the share options, and the lists of what can
// be shared. Follows the SDK's share reports: each participant's share
// fields, and the two active-share slots that ISO outputs in the active
// screenshare mode show. Every slot change posts
// MOSCActiveScreenshareUserChangedNotification. Main thread only.

#include "features/share/ShareSources.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKASController.h"
#include "osc/OscTypes.h"

#include <cstdint>
#include <vector>

namespace mivo {

class MOSCShareManager : public SharedInstance<MOSCShareManager>, public MivoSDKASControllerDelegate {
public:
    MOSCShareManager();
    ~MOSCShareManager() override;

    // SDK user ids of the sharers in the two slots; 0 = empty.
    std::uint32_t activeShare1() const { return activeShare1_; }
    std::uint32_t activeShare2() const { return activeShare2_; }

    // The thirteen commands.
    void registerMessages();
    // Empties both slots.
    void meetingStarted();

    // Display ids of the shareable screens, in the platform's order.
    std::vector<std::uint32_t> getScreenArray() const;
    // The shareable windows, front to back; `unavailable` gets the reason
    // when the desktop gives no list at all.
    std::vector<ShareWindow> getWindowArray(QString* unavailable = nullptr) const;
    void setWindowSource(DesktopWindowSource source) { windows_ = std::move(source); }
    void setScreenSource(DesktopScreenSource source) { screens_ = std::move(source); }
    // This process's windows are never offered (tests may pose as another process).
    void setOwnPid(std::int64_t pid) { ownPid_ = pid; }

    // Handlers.
    std::optional<MOSCError> onOSCStartScreenshare(const MOSCMessage& m);
    std::optional<MOSCError> onOSCStartScreensharePrimary();
    std::optional<MOSCError> onOSCStartWindowShare(const MOSCMessage& m);
    void onOSCListWindows() const;
    void onOSCListScreens() const;
    // Computer-sound option (false) or optimize-for-video option (true).
    void setShareOption(bool optimizeVideo, bool enable);

    void onSharingStatusChanged(const MivoSDKSharingSourceInfo& info) override;

private:
    void setSlot(std::uint32_t& slot, std::uint32_t value);
    void shareEnded(std::uint32_t userID);

    std::uint32_t activeShare1_ = 0;
    std::uint32_t activeShare2_ = 0;
    DesktopWindowSource windows_;
    DesktopScreenSource screens_;
    std::int64_t ownPid_;
    Subscription startObserver_;
};

} // namespace mivo
