#include "streams/following/StreamBehaviours.h"

#include "meeting/session/Neighbours.h"

namespace mivo {

StreamBehaviours StreamBehaviours::install(const std::shared_ptr<StreamManagerModel>& model, FollowServices services)
{
    StreamBehaviours b;
    b.videoLoss = VideoLossController::install(model);
    b.autoAssign = AutoAssigner::install(model);
    b.following = StreamFollowing::install(model, std::move(services));
    // The meeting session reports each departure before the registry drops the user.
    MeetingNeighbours hooks;
    std::weak_ptr<AutoAssigner> weak = b.autoAssign;
    hooks.participantDidLeave = [weak](std::int64_t id) {
        if (auto a = weak.lock())
            a->participantDidLeave(id);
    };
    setMeetingNeighbours(hooks);
    // Every output shows its loss picture from the start.
    for (const auto& s : model->streams.get())
        applyVideoLoss(*s, *model, false);
    return b;
}

} // namespace mivo
