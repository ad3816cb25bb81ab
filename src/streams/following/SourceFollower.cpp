/*
 * Keeps each stream's participant in step with its input mode. A mode change clears the old
 * participant, subscribes to the notification that matters for the new mode and runs its handler
 * at once; the handler looks the person up through the injected services and stores them on the
 * stream. That store triggers the participant handling, which renews the camera and detail
 * subscriptions and updates the video-loss state. StreamFollowing holds one follower per stream
 * and adds or drops them as the model's list changes. Callbacks hold weak references, so they do
 * nothing once their follower is gone.
 */
#include "streams/following/SourceFollower.h"
#include "streams/presentation/AutoCropIngest.h"

#include "streams/presentation/StreamPresentation.h"
#include "streams/videoloss/StreamVideoLoss.h"

#include "meeting/session/MeetingManager.h"
#include "participants/ParticipantManager.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <algorithm>

namespace mivo {

// The lambdas reach the shared managers at call time instead of storing their values here, so each
// handler run reads the current state. Callers may replace single members to supply other sources.
FollowServices FollowServices::defaults()
{
    FollowServices s;
    s.activeSpeakerUserID = [] { return MOSCMeetingManager::shared().activeSpeakerUserID.get(); };
    s.activeShare = [](int) -> std::uint32_t { return 0; };
    s.participantWithMivoID = [](std::int64_t id) {
        return MOSCParticipantManager::sharedManager().participantWithMivoID(id);
    };
    s.spotlitUsers = [] { return MOSCParticipantManager::sharedManager().model().spotlitUsers.get(); };
    s.galleryOrder = [] { return MOSCParticipantManager::sharedManager().model().galleryOrder.get(); };
    s.updateGallery = [] { MOSCParticipantManager::sharedManager().model().updateGallery(); };
    s.audioRenderNodeParticipants = [] { return std::vector<std::int64_t>{}; };
    return s;
}

// Construction and start are separate because weak_from_this() yields nothing until a shared_ptr
// owns the object. Observers made inside the constructor would hold an empty reference and never
// fire.
std::shared_ptr<SourceFollower> SourceFollower::attach(const MISOStreamPtr& stream,
                                                       std::weak_ptr<StreamManagerModel> model, FollowServices services)
{
    std::shared_ptr<SourceFollower> f(new SourceFollower(stream, std::move(model), std::move(services)));
    f->start();
    return f;
}

SourceFollower::SourceFollower(const MISOStreamPtr& stream, std::weak_ptr<StreamManagerModel> model,
                               FollowServices services)
    : stream_(stream), model_(std::move(model)), services_(std::move(services))
{
}

SourceFollower::~SourceFollower() = default;

void SourceFollower::start()
{
    auto s = stream_.lock();
    if (!s)
        return;
    // A strong reference in these callbacks would form a cycle, since the follower itself holds
    // the subscriptions in own_.
    std::weak_ptr<SourceFollower> weak = weak_from_this();
    own_.push_back(s->mode.observe([weak](MISOStreamInputMode now, MISOStreamInputMode) {
        if (auto self = weak.lock())
            self->modeChanged(now);
    }));
    own_.push_back(s->selectionIndex.observe([weak](int now, int old) {
        if (auto self = weak.lock())
            self->selectionChanged(now, old);
    }));
    own_.push_back(s->participant.observe([weak](const MOSCParticipantPtr& now, const MOSCParticipantPtr& old) {
        if (auto self = weak.lock())
            self->participantChanged(now, old);
    }));
    own_.push_back(s->isAutoAssign.observe([weak](bool now, bool old) {
        auto self = weak.lock();
        if (!self || !now || old)
            return;
        // Reached on a change from off to on. The model is captured weakly in place of the
        // follower, so the evaluation can run even if this follower has gone by then, and is
        // skipped if the model has.
        std::weak_ptr<StreamManagerModel> model = self->model_;
        runOnMainThread([model] {
            if (auto m = model.lock())
                m->evaluateAutoAssignments();
        });
    }));
    // A restored following output starts following at once, keeping its position.
    followMode(s->mode.get());
    // A participant set before the observers were added caused no participantChanged() call, so
    // its camera is subscribed here. If followMode() has just done this, cameraSub_ is merely
    // replaced.
    if (s->participant.get())
        observeParticipant();
}

// Each followed mode subscribes first and then runs its handler directly, because a notification
// reports later changes and not the state that already holds.
void SourceFollower::followMode(MISOStreamInputMode mode)
{
    switch (mode) {
    case MISOStreamInputMode::ActiveSpeaker:
    case MISOStreamInputMode::UniqueSpeaker:
        follow(MOSCActiveSpeakerChangedNotification, &SourceFollower::activeSpeakerChanged);
        activeSpeakerChanged();
        break;
    case MISOStreamInputMode::Spotlight:
        follow(MOSCSpotlightChangedNotification, &SourceFollower::spotlightChanged);
        spotlightChanged();
        break;
    case MISOStreamInputMode::GalleryIndex:
        follow(MOSCGalleryChangedNotification, &SourceFollower::galleryChanged);
        galleryChanged();
        break;
    case MISOStreamInputMode::ActiveScreenshare:
        follow(MOSCActiveScreenshareUserChangedNotification, &SourceFollower::activeScreenshareUserChanged);
        activeScreenshareUserChanged();
        break;
    case MISOStreamInputMode::Participant:
    case MISOStreamInputMode::ScreenShare: break; // chosen from outside
    }
}

void SourceFollower::follow(const char* notification, void (SourceFollower::*handler)())
{
    std::weak_ptr<SourceFollower> weak = weak_from_this();
    // There is one slot for this subscription, so assigning it replaces the previous mode's and a
    // follower listens to at most one of these notifications.
    followSub_ = NotificationCenter::shared().addObserver(QString::fromLatin1(notification),
                                                          [weak, handler](const Notification&) {
                                                              if (auto self = weak.lock())
                                                                  ((*self).*handler)();
                                                          });
}

// Also false when the stream no longer exists.
bool SourceFollower::isShareType() const
{
    auto s = stream_.lock();
    return s && (s->mode.get() == MISOStreamInputMode::ScreenShare ||
                 s->mode.get() == MISOStreamInputMode::ActiveScreenshare);
}

void SourceFollower::setMode(MISOStreamInputMode mode)
{
    auto s = stream_.lock();
    // When the value does change, the observer from start() calls modeChanged(), so calling it
    // here as well would handle the change twice.
    if (s && !s->mode.set(mode))
        modeChanged(mode); // the same mode again: its handling still runs
}

void SourceFollower::modeChanged(MISOStreamInputMode mode)
{
    auto s = stream_.lock();
    if (!s)
        return;
    // The stream already has the new mode here, so the participant handling this sets off judges
    // by the new mode and not the one being left.
    s->participant.set(nullptr);
    s->isAutoAssign.set(false);
    // Needed for Participant and ScreenShare, where followMode() subscribes to nothing and the old
    // mode's subscription would otherwise stay in place.
    followSub_.reset();
    if (destroyRenderer)
        destroyRenderer();
    if (s->outputStream())
        s->outputStream()->forceVideoLossMode();
    enterExpectedVideoLoss(*s, QStringLiteral("input mode changed"));
    // Spotlight starts at position 1 and Active Screenshare at the first slot
    // (each followed through the index's own handling, then once more).
    if (mode == MISOStreamInputMode::Spotlight)
        s->selectionIndex.set(1);
    else if (mode == MISOStreamInputMode::ActiveScreenshare)
        s->selectionIndex.set(0);
    // Subscribes for the new mode and runs its handler even if the index already had its starting
    // value and the set() above changed nothing.
    followMode(mode);
    coerceIllegalISOEmbeddedAudio(*s);
}

void SourceFollower::selectionChanged(int now, int old)
{
    auto s = stream_.lock();
    if (!s)
        return;
    // An out-of-range value is replaced by the old one when that was in range
    // (whose own handling then follows); otherwise it stays without effect.
    const auto writeBack = [&](bool oldInRange) {
        if (!oldInRange)
            return;
        // This set() comes back into selectionChanged() with the values swapped. In Spotlight,
        // going from 3 to 12 restores 3, and the second pass accepts it and looks up position 3.
        // Going from 12 to 15 leaves 15 in place.
        s->selectionIndex.set(old);
    };
    switch (s->mode.get()) {
    case MISOStreamInputMode::Spotlight:
        if (now >= 0 && now <= 9)
            spotlightChanged();
        else
            writeBack(old >= 0 && old <= 9);
        break;
    case MISOStreamInputMode::GalleryIndex:
        // There is no lower limit here: a negative index goes on to galleryChanged(), which clears
        // the participant.
        if (now <= 49)
            galleryChanged();
        else
            writeBack(old <= 49);
        break;
    case MISOStreamInputMode::ActiveScreenshare:
        if (now <= 2)
            activeScreenshareUserChanged();
        else
            writeBack(old <= 2);
        break;
    default: break;
    }
}

void SourceFollower::spotlightChanged()
{
    auto s = stream_.lock();
    // The mode is checked again in each handler, so a call that arrives after the stream has moved
    // to another mode cannot overwrite its participant.
    if (!s || s->mode.get() != MISOStreamInputMode::Spotlight)
        return;
    const auto list = services_.spotlitUsers();
    // Spotlight positions count from 1: position 1 reads list[0], while 0 becomes −1 and means
    // nobody. The subtraction is done in 64 bits so that the smallest int cannot overflow.
    const std::int64_t i = std::int64_t(s->selectionIndex.get()) - 1;
    if (i < 0 || i >= std::int64_t(list.size()))
        s->participant.set(nullptr);
    else
        s->participant.set(services_.participantWithMivoID(list[std::size_t(i)]));
}

void SourceFollower::galleryChanged()
{
    auto s = stream_.lock();
    if (!s || s->mode.get() != MISOStreamInputMode::GalleryIndex)
        return;
    auto order = services_.galleryOrder();
    // An empty order may just mean the gallery has not been built yet, so it is updated and read
    // once more. If it is still empty, the range check below clears the participant.
    if (order.empty()) {
        services_.updateGallery();
        order = services_.galleryOrder();
    }
    // Unlike the spotlight position, this index counts from 0.
    const std::int64_t i = s->selectionIndex.get();
    if (i < 0 || i >= std::int64_t(order.size()))
        s->participant.set(nullptr);
    else
        s->participant.set(services_.participantWithMivoID(order[std::size_t(i)]));
}

void SourceFollower::activeSpeakerChanged()
{
    // Off the main thread the call is passed on and does nothing else here. The state is read
    // after the hop, so the participant set is the one speaking at that time.
    if (!isMainThread()) {
        std::weak_ptr<SourceFollower> weak = weak_from_this();
        runOnMainThread([weak] {
            if (auto self = weak.lock())
                self->activeSpeakerChanged();
        });
        return;
    }
    auto s = stream_.lock();
    if (!s)
        return;
    const auto mode = s->mode.get();
    if (mode != MISOStreamInputMode::ActiveSpeaker && mode != MISOStreamInputMode::UniqueSpeaker)
        return;
    const std::uint32_t id = services_.activeSpeakerUserID();
    // A unique speaker must not repeat someone already shown by a stream fixed to that
    // participant, or listed by the audio render node service. In both cases the return leaves the
    // previous participant in place instead of clearing it. This stream is in the list too, but
    // its own mode keeps it from matching. An ID of 0 skips the search.
    if (mode == MISOStreamInputMode::UniqueSpeaker && id != 0) {
        if (auto model = model_.lock()) {
            for (const auto& other : model->streams.get()) {
                const auto& p = other->participant.get();
                if (other->mode.get() == MISOStreamInputMode::Participant && p && p->mivoID.get() == std::int64_t(id))
                    return;
            }
        }
        const auto nodes = services_.audioRenderNodeParticipants();
        if (std::find(nodes.begin(), nodes.end(), std::int64_t(id)) != nodes.end())
            return;
    }
    s->participant.set(services_.participantWithMivoID(std::int64_t(id)));
}

void SourceFollower::activeScreenshareUserChanged()
{
    auto s = stream_.lock();
    if (!s || s->mode.get() != MISOStreamInputMode::ActiveScreenshare)
        return;
    // Index 0 asks for the first share slot and every other value for the second, so indexes 1 and
    // 2 give the same sharer.
    const std::uint32_t sharer = services_.activeShare(s->selectionIndex.get() == 0 ? 0 : 1);
    if (sharer == 0) {
        if (destroyRenderer)
            destroyRenderer();
        s->participant.set(nullptr);
        // Done explicitly because participantChanged() leaves out its camera-off handling for
        // share modes, so clearing the participant alone would not bring on video loss.
        if (s->outputStream())
            s->outputStream()->forceVideoLossMode();
        enterExpectedVideoLoss(*s, QStringLiteral("no active screenshare"));
        return;
    }
    // The same sharer again needs no new lookup, and skipping it avoids another round of
    // participant handling.
    if (const auto& p = s->participant.get(); p && p->mivoID.get() == std::int64_t(sharer))
        return;
    s->participant.set(services_.participantWithMivoID(std::int64_t(sharer)));
}

void SourceFollower::participantChanged(const MOSCParticipantPtr& now, const MOSCParticipantPtr& old)
{
    auto s = stream_.lock();
    if (!s || now == old)
        return;
    // Two different objects count as one person when their persistent IDs match. An empty ID is
    // ruled out, or any two people without one would be taken for the same.
    const bool samePerson =
        now && old && !old->persistentID.get().isEmpty() && old->persistentID.get() == now->persistentID.get();
    // Covers an offline participant found again for a manual assignment, where the ID remembered
    // on the stream matches although the old object may be gone.
    const bool rematchedOffline = now && !now->isOnline.get() && !now->persistentID.get().isEmpty() &&
                                  s->manuallyAssignedOfflinePersistentID &&
                                  *s->manuallyAssignedOfflinePersistentID == now->persistentID.get();
    if (samePerson || rematchedOffline) {
        logMessage(4, QStringLiteral("[Stream] participant didSet '%1': same participant (preserving content)")
                          .arg(s->name.get()));
    } else if ((!now || !now->videoIsOn.get()) && s->outputStream()) {
        // Applies when the source really changes to nobody or to someone whose camera is off, so
        // the previous person's last picture does not remain.
        s->outputStream()->clearFreezeFrame();
    }

    // Both subscriptions belong to the old participant and are dropped first; with no new one they
    // stay empty.
    detailSub_.reset();
    cameraSub_.reset();
    if (now) {
        observeParticipant();
        std::weak_ptr<SourceFollower> weak = weak_from_this();
        std::weak_ptr<MOSCParticipant> who = now;
        detailSub_ = NotificationCenter::shared().addObserver(
            QString::fromLatin1(MOSCParticipantDetailChangedNotification), [weak, who](const Notification& n) {
                // any_cast on a pointer gives null for another type, so notifications carrying
                // something else are ignored, as are those about other participants.
                const auto* p = std::any_cast<MOSCParticipantPtr>(&n.object);
                auto self = weak.lock();
                if (!self || !p || *p != who.lock())
                    return;
                self->runUserUpdated();
            });
    }

    if (auto model = model_.lock())
        updateProfilePictureVideoLossURL(*s, *model);
    // Share modes are exempt, since a sharer's camera state says nothing about the shared screen.
    // For the other modes this applies even to the same person.
    if (!isShareType() && (!now || !now->videoIsOn.get())) {
        if (s->outputStream())
            s->outputStream()->forceVideoLossMode();
        enterExpectedVideoLoss(*s, QStringLiteral("camera off"));
    }
    runUserUpdated();
    // A new object for the same person keeps the crop tracking; any other change starts it afresh,
    // including a rematched offline participant whose old object was missing.
    if (!samePerson)
        resetAutoCropTrackerForSourceChange(*s);
}

// Updates the overlay name before the callback, so whatever userUpdated does finds the current
// name in place.
void SourceFollower::runUserUpdated()
{
    auto s = stream_.lock();
    if (!s)
        return;
    syncOverlayName(*s);
    if (userUpdated)
        userUpdated();
}

void SourceFollower::observeParticipant()
{
    auto s = stream_.lock();
    if (!s || !s->participant.get())
        return;
    std::weak_ptr<SourceFollower> weak = weak_from_this();
    cameraSub_ = s->participant.get()->videoIsOn.observe([weak](bool, bool) {
        // Handled on the next turn, with the value then in place.
        runOnMainThread([weak] {
            // The new value is not passed along: cameraChanged() reads it again, so a quick off
            // and on makes both calls act on the latest state.
            if (auto self = weak.lock())
                self->cameraChanged();
        });
    });
}

void SourceFollower::cameraChanged()
{
    auto s = stream_.lock();
    if (!s || isShareType())
        return;
    // The participant may have changed since the call was queued, so the current one is used;
    // having none is treated like a camera that is off.
    const auto& p = s->participant.get();
    if (p && p->videoIsOn.get()) {
        exitExpectedVideoLoss(*s, QStringLiteral("camera turned on"));
    } else {
        if (s->outputStream())
            s->outputStream()->forceVideoLossMode();
        enterExpectedVideoLoss(*s, QStringLiteral("camera turned off"));
    }
}

// ---- every stream of a model ----

struct StreamFollowing::Entry {
    std::weak_ptr<MISOStream> stream;
    // Identifies the stream by address. It is compared and not dereferenced, so it may outlast the
    // stream it points to.
    const MISOStream* key = nullptr;
    std::unique_ptr<PresentationBinding> presentation;
    std::shared_ptr<SourceFollower> follower;
};

// The caller must keep the returned object: the model's observer holds it weakly, and releasing
// the last reference ends the following.
std::shared_ptr<StreamFollowing> StreamFollowing::install(const std::shared_ptr<StreamManagerModel>& model,
                                                          FollowServices services)
{
    auto f = std::make_shared<StreamFollowing>();
    f->model_ = model;
    f->services_ = std::move(services);
    std::weak_ptr<StreamFollowing> weak = f;
    f->streamsSub_ = model->streams.observe([weak](const std::vector<MISOStreamPtr>& now, const auto&) {
        if (auto self = weak.lock())
            self->sync(now);
    });
    // Streams that are already in the model need this direct call, because the observer reports
    // later changes to the list.
    f->sync(model->streams.get());
    return f;
}

void StreamFollowing::sync(const std::vector<MISOStreamPtr>& streams)
{
    // Removal comes first and drops an entry's binding and its hold on the follower. Streams still
    // listed keep their entries, so repeating the same list changes nothing and does not restart
    // their following.
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
        return std::none_of(streams.begin(), streams.end(), [&](const MISOStreamPtr& s) { return s.get() == e->key; });
    });
    for (const auto& s : streams) {
        if (followerFor(s.get()))
            continue;
        auto e = std::make_shared<Entry>();
        e->stream = s;
        e->key = s.get();
        e->presentation = std::make_unique<PresentationBinding>(s);
        // Start-up handling runs inside attach(), before the two callbacks below are set. That
        // first pass therefore finds them empty, and the follower has to test them before each
        // call.
        e->follower = SourceFollower::attach(s, model_, services_);
        // Camera changes and departures re-evaluate or drop the stream's own renderer.
        std::weak_ptr<MISOStream> weak = s;
        e->follower->userUpdated = [weak] {
            if (auto stream = weak.lock())
                stream->userUpdated();
        };
        e->follower->destroyRenderer = [weak] {
            if (auto stream = weak.lock())
                stream->destroyRenderer();
        };
        s->setAutoCropIngest(std::make_shared<StreamAutoCropAdapter>(s->autoCropEngine));
        entries_.push_back(std::move(e));
    }
}

// Returns null for a stream without an entry, which sync() uses to tell new streams from known
// ones.
std::shared_ptr<SourceFollower> StreamFollowing::followerFor(const MISOStream* stream) const
{
    for (const auto& e : entries_)
        if (e->key == stream)
            return e->follower;
    return nullptr;
}

// The entry keeps ownership, so the pointer is valid until sync() drops that stream or this object
// is destroyed; do not store it beyond that.
PresentationBinding* StreamFollowing::presentationFor(const MISOStream* stream) const
{
    for (const auto& e : entries_)
        if (e->key == stream)
            return e->presentation.get();
    return nullptr;
}

} // namespace mivo
