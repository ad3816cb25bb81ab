/*
 * Keeps the spotlight, the pins of both views and the gallery order as plain lists of user ids.
 * Requests that change the spotlight or the pins first pass core_.enter(), then find their user
 * through the roster, and only then touch a list. Spotlight and order changes are reported through
 * core_.toActions(), while pin changes stay silent. As the lists hold nothing but ids, they don't
 * notice a user leaving or getting a new id: the upkeep methods at the end must be called for
 * that.
 */
#include "mivosdk/sim/SimLayouts.h"

#include "mivosdk/sim/SimRoster.h"

namespace mivosdk::sim {

using Right = SimCore::Right;

// ---------------------------------------------------------------- spotlight

MivoSDKError SimLayouts::canSpotlight(MivoSDKUserID userID, MivoSDKSpotlightResult* result)
{
    // Written before enter() can fail, so the caller finds Unknown and not an old value when the
    // question couldn't be answered. The pointer may be null.
    if (result)
        *result = MivoSDKSpotlightResult_Unknown;
    if (auto err = core_.enter("canSpotlight"))
        return *err;
    // The first reason that applies wins, and the test for a missing target must stay ahead of
    // those that read it. A full spotlight doesn't count against a user who is already in it. The
    // verdict goes into *result, while the return value only says that the question was answered.
    MivoSDKSpotlightResult r = MivoSDKSpotlightResult_Success;
    auto target = roster().resolve(userID);
    if (!core_.myselfHasHostPriv())
        r = MivoSDKSpotlightResult_Fail_NoPrivilegeToSpotlight;
    else if (!target)
        r = MivoSDKSpotlightResult_Fail_UserCannotBeSpotlighted;
    else if (roster().participants().size() < 2)
        r = MivoSDKSpotlightResult_Fail_NotEnoughUsers;
    else if (!target->videoOn)
        r = MivoSDKSpotlightResult_Fail_UserWithoutVideo;
    else if (spotlight_.size() >= kMivoSDKMaxSpotlightedUsers && !containsID(spotlight_, target->userID))
        r = MivoSDKSpotlightResult_Fail_ToMuchSpotlightedUsers;
    if (result)
        *result = r;
    return MivoSDKError_Success;
}

MivoSDKError SimLayouts::spotlightVideo(MivoSDKUserID userID)
{
    // Here the right is demanded by enter() itself; canSpotlight() asks for none, so that it can
    // report a missing right as its verdict.
    if (auto err = core_.enter("spotlightVideo", Right::HostOrCoHost))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    // Stands before the limit test, so repeating a spotlight succeeds even when the list is full,
    // and sends no callback. The comparison uses the resolved user's id, not the argument.
    if (containsID(spotlight_, target->userID))
        return MivoSDKError_Success;
    if (roster().participants().size() < 2 || !target->videoOn || spotlight_.size() >= kMivoSDKMaxSpotlightedUsers)
        return MivoSDKError_WrongUsage;
    spotlight_.push_back(target->userID);
    spotlightChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimLayouts::unSpotlightVideo(MivoSDKUserID userID)
{
    if (auto err = core_.enter("unSpotlightVideo", Right::HostOrCoHost))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    // eraseID() tells whether the id was in the list; a user who wasn't spotlighted is an error,
    // unlike clearing an empty spotlight below.
    if (!eraseID(spotlight_, target->userID))
        return MivoSDKError_WrongUsage;
    spotlightChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimLayouts::unSpotlightAllVideos()
{
    if (auto err = core_.enter("unSpotlightAllVideos", Right::HostOrCoHost))
        return *err;
    // Delegates hear of this only if there was something to remove.
    if (!spotlight_.empty()) {
        spotlight_.clear();
        spotlightChanged();
    }
    return MivoSDKError_Success;
}

std::optional<MivoSDKUserIDList> SimLayouts::getSpotlightedUserList()
{
    if (!core_.me)
        return std::nullopt;
    return spotlight_;
}

void SimLayouts::spotlightChanged()
{
    // An empty spotlight is reported as nullopt, whereas getSpotlightedUserList() returns an empty
    // list for it and keeps nullopt for "no local user".
    std::optional<MivoSDKUserIDList> list;
    if (!spotlight_.empty())
        list = spotlight_;
    core_.toActions([list](MivoSDKMeetingActionControllerDelegate& d) { d.onSpotlightVideoUserChange(list); });
}

// ---------------------------------------------------------------- pins

MivoSDKError SimLayouts::canPinToFirstView(MivoSDKUserID userID, MivoSDKPinResult* result)
{
    if (result)
        *result = MivoSDKPinResult_Unknown;
    if (auto err = core_.enter("canPinToFirstView"))
        return *err;
    MivoSDKPinResult r = MivoSDKPinResult_Success;
    auto target = roster().resolve(userID);
    if (!target)
        r = MivoSDKPinResult_Fail_UserCannotBePinned;
    else if (roster().participants().size() < 2)
        r = MivoSDKPinResult_Fail_NotEnoughUsers;
    else if (pinnedFirst_.size() >= kMivoSDKMaxPinnedUsersFirstView && !containsID(pinnedFirst_, target->userID))
        r = MivoSDKPinResult_Fail_ToMuchPinnedUsers;
    if (result)
        *result = r;
    return MivoSDKError_Success;
}

// Has no test for a full view, because a new pin replaces the old one. Missing support for a
// second view is reported ahead of any problem with the user.
MivoSDKError SimLayouts::canPinToSecondView(MivoSDKUserID userID, MivoSDKPinResult* result)
{
    if (result)
        *result = MivoSDKPinResult_Unknown;
    if (auto err = core_.enter("canPinToSecondView"))
        return *err;
    MivoSDKPinResult r = MivoSDKPinResult_Success;
    auto target = roster().resolve(userID);
    if (!config().secondViewSupported)
        r = MivoSDKPinResult_Fail_VideoModeDoNotSupport;
    else if (!target)
        r = MivoSDKPinResult_Fail_UserCannotBePinned;
    else if (roster().participants().size() < 2)
        r = MivoSDKPinResult_Fail_NotEnoughUsers;
    if (result)
        *result = r;
    return MivoSDKError_Success;
}

// Asks for no host right, so pinning is open to participants without one. A repeated pin succeeds
// without adding the id twice.
MivoSDKError SimLayouts::pinVideoToFirstView(MivoSDKUserID userID)
{
    if (auto err = core_.enter("pinVideoToFirstView"))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (containsID(pinnedFirst_, target->userID))
        return MivoSDKError_Success;
    if (roster().participants().size() < 2 || pinnedFirst_.size() >= kMivoSDKMaxPinnedUsersFirstView)
        return MivoSDKError_WrongUsage;
    pinnedFirst_.push_back(target->userID);
    return MivoSDKError_Success;
}

MivoSDKError SimLayouts::unPinVideoFromFirstView(MivoSDKUserID userID)
{
    if (auto err = core_.enter("unPinVideoFromFirstView"))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    return eraseID(pinnedFirst_, target->userID) ? MivoSDKError_Success : MivoSDKError_WrongUsage;
}

MivoSDKError SimLayouts::unPinAllVideosFromFirstView()
{
    if (auto err = core_.enter("unPinAllVideosFromFirstView"))
        return *err;
    // Succeeds on an empty list too, unlike unpinning a single user who isn't pinned.
    pinnedFirst_.clear();
    return MivoSDKError_Success;
}

MivoSDKError SimLayouts::pinVideoToSecondView(MivoSDKUserID userID)
{
    if (auto err = core_.enter("pinVideoToSecondView"))
        return *err;
    if (!config().secondViewSupported)
        return MivoSDKError_UnSupportedFeature;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (roster().participants().size() < 2)
        return MivoSDKError_WrongUsage;
    // The second view shows one user: a pin replaces the previous one.
    pinnedSecond_ = {target->userID};
    return MivoSDKError_Success;
}

MivoSDKError SimLayouts::unPinVideoFromSecondView(MivoSDKUserID userID)
{
    if (auto err = core_.enter("unPinVideoFromSecondView"))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    return eraseID(pinnedSecond_, target->userID) ? MivoSDKError_Success : MivoSDKError_WrongUsage;
}

std::optional<MivoSDKUserIDList> SimLayouts::getPinnedUserListFromFirstView()
{
    if (!core_.me)
        return std::nullopt;
    return pinnedFirst_;
}

std::optional<MivoSDKUserIDList> SimLayouts::getPinnedUserListFromSecondView()
{
    if (!core_.me)
        return std::nullopt;
    return pinnedSecond_;
}

// ---------------------------------------------------------------- gallery

MivoSDKUserIDList SimLayouts::videoOrder() const
{
    // Ids in hostOrder_ whose users are absent are skipped but stay stored, so a user who returns
    // with the same id gets the old place back. With hostOrder_ {5, 9, 3} and users 3, 4 and 5
    // present, the result is {5, 3, 4}.
    MivoSDKUserIDList present;
    for (const auto& u : roster().participants())
        present.push_back(u->userID);
    MivoSDKUserIDList order;
    for (auto id : hostOrder_)
        if (containsID(present, id))
            order.push_back(id);
    for (auto id : present)
        if (!containsID(order, id))
            order.push_back(id);
    return order;
}

std::optional<MivoSDKUserIDList> SimLayouts::getLocalVideoOrderList()
{
    if (!core_.me || !isInMeetingStatus(core_.status))
        return std::nullopt;
    return videoOrder();
}

void SimLayouts::setVideoOrder(const MivoSDKUserIDList& order)
{
    // Stored even when the meeting isn't live; videoOrder() applies it from then on.
    hostOrder_ = order;
    if (core_.live()) {
        // The delegate gets the merged order of those present, not the list passed in. This report
        // is sent each time, while videoOrderChanged() adds the local one only if the order
        // differs from the last reported.
        const auto now = videoOrder();
        core_.toActions([now](MivoSDKMeetingActionControllerDelegate& d) { d.onHostVideoOrderUpdated(now); });
        videoOrderChanged();
    }
}

void SimLayouts::videoOrderChanged()
{
    if (!core_.live())
        return;
    auto order = videoOrder();
    // Lets other parts call this after any change that might matter, without repeated callbacks
    // for the same order.
    if (order == lastOrder_)
        return;
    lastOrder_ = order;
    core_.toActions([order](MivoSDKMeetingActionControllerDelegate& d) { d.onLocalVideoOrderUpdated(order); });
}

MivoSDKError SimLayouts::setVideoWallView(bool wall)
{
    // Needs only a local user and doesn't go through core_.enter().
    if (!core_.me)
        return MivoSDKError_NotInMeeting;
    videoWall_ = wall;
    return MivoSDKError_Success;
}

// ---------------------------------------------------------------- upkeep

void SimLayouts::removeFromLayouts(MivoSDKUserID id)
{
    // The id is erased first, so the report shows the spotlight without the user; no report is
    // sent if the user wasn't in it.
    if (eraseID(spotlight_, id))
        spotlightChanged();
    eraseID(pinnedFirst_, id);
    eraseID(pinnedSecond_, id);
}

void SimLayouts::forget(MivoSDKUserID id)
{
    eraseID(spotlight_, id);
    eraseID(pinnedFirst_, id);
    eraseID(pinnedSecond_, id);
}

// Sends no callbacks and leaves videoWall_ as it is. With keepHostOrder the last reported order is
// kept as well, so an unchanged gallery isn't reported again.
void SimLayouts::clear(bool keepHostOrder)
{
    spotlight_.clear();
    pinnedFirst_.clear();
    pinnedSecond_.clear();
    if (!keepHostOrder) {
        hostOrder_.clear();
        lastOrder_.clear();
    }
}

// Rewrites the ids in place, which keeps the order of each list, and sends no callbacks.
void SimLayouts::followIDs(const std::function<void(MivoSDKUserID&)>& follow)
{
    for (auto* list : {&spotlight_, &pinnedFirst_, &pinnedSecond_, &hostOrder_})
        for (auto& id : *list)
            follow(id);
    // Holds old ids, so it is dropped instead of mapped; the next videoOrderChanged() then reports
    // the gallery with the new ids.
    lastOrder_.clear();
}

} // namespace mivosdk::sim
