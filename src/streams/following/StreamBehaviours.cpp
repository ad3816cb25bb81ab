#include "streams/following/StreamBehaviours.h"

#include "meeting/session/Neighbours.h"
#include "streams/presentation/StreamPresentation.h"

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
    // A new output object takes the stream's loss picture (and starts with
    // it), its name tag and its tally; the embedded audio was chosen by the
    // stream and is coerced here for the speaker-following modes.
    std::weak_ptr<StreamManagerModel> weakModel = model;
    std::weak_ptr<StreamFollowing> following = b.following;
    model->outputStreamReplaced = [weakModel, following](const MISOStreamPtr& stream) {
        const auto owner = weakModel.lock();
        if (!owner || !stream)
            return;
        coerceIllegalISOEmbeddedAudio(*stream);
        if (const auto f = following.lock())
            if (auto* presentation = f->presentationFor(stream.get()))
                presentation->outputReplaced();
        applyVideoLoss(*stream, *owner, true);
    };
    model->modeChooser = [following](const MISOStreamPtr& stream, MISOStreamInputMode mode) {
        const auto f = following.lock();
        if (const auto follower = f ? f->followerFor(stream.get()) : nullptr)
            follower->setMode(mode);
        else if (stream)
            stream->mode.set(mode);
    };
    return b;
}

} // namespace mivo
