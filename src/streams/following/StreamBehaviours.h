#pragma once
// Everything a stream list needs besides its renderers, installed in one
// call by the owner of the list: the video-loss controller, auto-assign
// (also told of departures by the meeting session), and a follower with its
// presentation reactions for every stream. Main thread.

#include "streams/autoassign/AutoAssigner.h"
#include "streams/following/SourceFollower.h"
#include "streams/videoloss/StreamVideoLoss.h"

#include <memory>

namespace mivo {

struct StreamBehaviours {
    std::shared_ptr<VideoLossController> videoLoss;
    std::shared_ptr<AutoAssigner> autoAssign;
    std::shared_ptr<StreamFollowing> following;

    static StreamBehaviours install(const std::shared_ptr<StreamManagerModel>& model,
                                    FollowServices services = FollowServices::defaults());
};

} // namespace mivo
