#pragma once
// Which participant an output shows, by its input mode: a chosen
// participant or share (set from outside), the active speaker, the unique
// speaker (one not already shown on a participant output or an ISO audio
// channel), a spotlight position, a gallery position, or a share slot.
//
// One follower per stream. It reacts to the stream's own fields (mode,
// selection, participant, auto-assign flag) and to the meeting's
// notifications, and sets the stream's participant; whoever renders the
// stream re-subscribes when that changes (`userUpdated`). Main thread,
// except `activeSpeakerChanged`, which may be called from any thread.

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"
#include "streams/presentation/StreamPresentation.h"

#include "core/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mivo {

// What the follower reads of the meeting; replaceable (tests).
struct FollowServices {
    std::function<std::uint32_t()> activeSpeakerUserID;
    // The sharer of share slot 0 (first) or 1 (second); 0 when empty.
    std::function<std::uint32_t(int slot)> activeShare;
    // The registry's record for an SDK id, made when the SDK knows the user.
    std::function<MOSCParticipantPtr(std::int64_t)> participantWithMivoID;
    std::function<std::vector<std::int32_t>()> spotlitUsers;
    std::function<std::vector<std::int32_t>()> galleryOrder;
    std::function<void()> updateGallery;
    // SDK ids of the participants that ISO audio channels play in
    // Participant mode (Unique Speaker skips them). None by default; the
    // program asks the ISO audio manager.
    std::function<std::vector<std::int64_t>()> audioRenderNodeParticipants;

    static FollowServices defaults();
};

class SourceFollower : public std::enable_shared_from_this<SourceFollower> {
public:
    static std::shared_ptr<SourceFollower> attach(const MISOStreamPtr& stream, std::weak_ptr<StreamManagerModel> model,
                                                  FollowServices services = FollowServices::defaults());
    ~SourceFollower();

    // Assigns the input mode and runs its handling, also for the current mode
    // (which clears the participant and auto-assign and restarts following).
    void setMode(MISOStreamInputMode mode);

    void spotlightChanged();
    void galleryChanged();
    void activeSpeakerChanged();
    void activeScreenshareUserChanged();

    // ---- hooks for the renderer (set by whoever renders the stream) ----
    // Subscribes, keeps or destroys the renderer for the current participant.
    std::function<void()> userUpdated;
    // Destroys the renderer, if one exists.
    std::function<void()> destroyRenderer;

private:
    SourceFollower(const MISOStreamPtr& stream, std::weak_ptr<StreamManagerModel> model, FollowServices services);
    void start();
    void modeChanged(MISOStreamInputMode mode);
    void selectionChanged(int now, int old);
    void participantChanged(const MOSCParticipantPtr& now, const MOSCParticipantPtr& old);
    void observeParticipant();
    void cameraChanged();
    // Observes the mode's notification and runs its handler once.
    void followMode(MISOStreamInputMode mode);
    void follow(const char* notification, void (SourceFollower::*handler)());
    void runUserUpdated();
    bool isShareType() const;

    std::weak_ptr<MISOStream> stream_;
    std::weak_ptr<StreamManagerModel> model_;
    FollowServices services_;
    std::vector<Subscription> own_;
    Subscription followSub_, detailSub_, cameraSub_;
};

// Attaches a follower and the presentation reactions to every stream of a
// model as it joins the list, and drops them as it leaves.
class StreamFollowing : public std::enable_shared_from_this<StreamFollowing> {
public:
    static std::shared_ptr<StreamFollowing> install(const std::shared_ptr<StreamManagerModel>& model,
                                                    FollowServices services = FollowServices::defaults());
    // The follower of a stream in the list, or null.
    std::shared_ptr<SourceFollower> followerFor(const MISOStream* stream) const;
    // The presentation reactions of a stream in the list, or null.
    PresentationBinding* presentationFor(const MISOStream* stream) const;

private:
    void sync(const std::vector<MISOStreamPtr>& streams);

    struct Entry;
    std::weak_ptr<StreamManagerModel> model_;
    FollowServices services_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Subscription streamsSub_;
};

} // namespace mivo
