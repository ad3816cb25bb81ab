#pragma once
// The layouts part of the simulated meeting: spotlight, the pins of the two
// views, the gallery (video) order and the video wall.

#include "mivosdk/sim/SimCore.h"

#include <functional>

namespace mivosdk::sim {

class SimLayouts final : public SimPart {
public:
    using SimPart::SimPart;

    MivoSDKError canSpotlight(MivoSDKUserID userID, MivoSDKSpotlightResult* result);
    MivoSDKError spotlightVideo(MivoSDKUserID userID);
    MivoSDKError unSpotlightVideo(MivoSDKUserID userID);
    MivoSDKError unSpotlightAllVideos();
    std::optional<MivoSDKUserIDList> getSpotlightedUserList();
    MivoSDKError canPinToFirstView(MivoSDKUserID userID, MivoSDKPinResult* result);
    MivoSDKError canPinToSecondView(MivoSDKUserID userID, MivoSDKPinResult* result);
    MivoSDKError pinVideoToFirstView(MivoSDKUserID userID);
    MivoSDKError unPinVideoFromFirstView(MivoSDKUserID userID);
    MivoSDKError unPinAllVideosFromFirstView();
    MivoSDKError pinVideoToSecondView(MivoSDKUserID userID);
    MivoSDKError unPinVideoFromSecondView(MivoSDKUserID userID);
    std::optional<MivoSDKUserIDList> getPinnedUserListFromFirstView();
    std::optional<MivoSDKUserIDList> getPinnedUserListFromSecondView();
    std::optional<MivoSDKUserIDList> getLocalVideoOrderList();
    MivoSDKError setVideoWallView(bool wall);
    bool isVideoWallView() const { return videoWall_; }

    const MivoSDKUserIDList& spotlight() const { return spotlight_; }
    const MivoSDKUserIDList& pinnedFirst() const { return pinnedFirst_; }
    const MivoSDKUserIDList& pinnedSecond() const { return pinnedSecond_; }
    // Host's order first (those present), then everyone else in join order.
    MivoSDKUserIDList videoOrder() const;
    // Host reorders the gallery.
    void setVideoOrder(const MivoSDKUserIDList& order);

    // ---- for the other parts ----
    void videoOrderChanged();
    void spotlightChanged();
    // The next order is reported even when it equals the last one.
    void forgetReportedOrder() { lastOrder_.clear(); }
    // A user left the live meeting (spotlight changes are reported).
    void removeFromLayouts(MivoSDKUserID id);
    // A user left while nobody watches: no callbacks.
    void forget(MivoSDKUserID id);
    // The local user left: every layout is empty again. `keepHostOrder`
    // keeps the host's gallery order (a failed reconnect).
    void clear(bool keepHostOrder = false);
    // Ids were renewed: `follow` maps each old id to its new one.
    void followIDs(const std::function<void(MivoSDKUserID&)>& follow);

private:
    MivoSDKUserIDList spotlight_;
    MivoSDKUserIDList pinnedFirst_;
    MivoSDKUserIDList pinnedSecond_;
    MivoSDKUserIDList hostOrder_; // explicit order set by the host, if any
    MivoSDKUserIDList lastOrder_;
    bool videoWall_ = true;
};

} // namespace mivosdk::sim
