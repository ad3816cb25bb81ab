#pragma once
// The participant registry's companion model: every record in order of
// addition, the records that receive per-participant OSC feedback under the
// subscribe mode, the meeting's gallery order and spotlight list (SDK ids),
// the form those two lists take over OSC, and the anonymous-asker record.
// It persists the subscribe mode as the settings store "participantStore".
//
// Records are compared by identity everywhere. Main thread only.

#include "participants/Participant.h"

#include "core/Observable.h"
#include "osc/OscTypes.h" // MOSCSubscribeMode

#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

// The label of the "Subscribe to" picker; empty for a value that is no mode.
QString subscribeModeLabel(int mode);
bool isSubscribeModeValue(std::int64_t value);

// Form of the ids in "galleryOrder" and "spotOrder": 0 persistent ids, 1 mivoIDs.
enum class MOSCGalleryTrackMode : int { PersistentID = 0, MivoID = 1 };

// The state of one element of a list change, as the OSC engine reports it.
enum class ParticipantElementState : int { Remaining = 0, Added = 1, Removed = 2 };

using ParticipantList = std::vector<MOSCParticipantPtr>;
using UserIDList = std::vector<std::int32_t>;

// The one rule for the SDK id lists the model keeps (gallery order,
// spotlight list): ids live there, and travel over OSC, as signed 32-bit
// values, so an id of 2^31 or more is left out rather than wrapped.
bool fitsUserIDList(std::int64_t id);
template <class SdkIDs>
UserIDList userIDListFromSDK(const SdkIDs& ids)
{
    UserIDList out;
    out.reserve(ids.size());
    for (const auto id : ids)
        if (fitsUserIDList(std::int64_t(id)))
            out.push_back(std::int32_t(id));
    return out;
}

class MOSCParticipantManagerModel : public std::enable_shared_from_this<MOSCParticipantManagerModel> {
public:
    // Sends one "list" message: (record, index, element state, new list, previous list).
    using ListAction = std::function<void(const MOSCParticipantPtr&, std::int64_t, std::optional<ParticipantElementState>,
                                          const ParticipantList&, const ParticipantList&)>;

    MOSCParticipantManagerModel();
    ~MOSCParticipantManagerModel();
    MOSCParticipantManagerModel(const MOSCParticipantManagerModel&) = delete;
    MOSCParticipantManagerModel& operator=(const MOSCParticipantManagerModel&) = delete;

    // ---- observable fields ----
    Observable<int> galTrackMode{1};
    Observable<UserIDList> galleryOrder;
    Observable<UserIDList> spotlitUsers;
    ListAction listAction;
    Observable<int> subscribeMode{2};
    Observable<ParticipantList> participants;
    Observable<ParticipantList> subscribed;
    MOSCParticipantPtr anonymousParticipant;
    // Spotlight and pin capability state; this model only forgets entries.
    std::map<std::int64_t, bool> lastSDKSpotlightAllowedByMivoID;

    // Registers the per-participant messages, the list messages and the
    // participant commands with the OSC engine (once, at start-up).
    void registerMessages();

    // ---- settings store "participantStore" ----
    QJsonObject encode() const;
    // Applies the stored mode (2 when missing or not a mode) like setSubscribeMode.
    void loadSettings(const QJsonObject& settings);

    void setSubscribeMode(MOSCSubscribeMode mode);
    int bridgedSubscribeMode() const { return subscribeMode.get(); }
    bool userConformsToSubscribeMode(const MOSCParticipant& record) const;

    void rebuildSubscribeList();
    void syncUserToSubscribeList(const MOSCParticipantPtr& record);
    void append(const MOSCParticipantPtr& record);
    void remove(const MOSCParticipantPtr& record);
    void removeAll();
    void sendListMessageFor(const MOSCParticipantPtr& record);

    void updateGallery();
    void updateSpotlitUsers();
    // Ids as OSC values: mivoIDs (int) or persistent ids (string, "--" when unknown).
    QVariantList getGalleryTrackingInfo(const UserIDList& baseOrder) const;
    std::int32_t getMyUserID() const;
    bool myselfHasHostPriv() const;
    static std::optional<std::uint32_t> firstOccupant(const std::vector<std::int64_t>& list,
                                                      std::optional<std::int64_t> otherThan);
    MOSCParticipantPtr getAnonymousParticipant();

    // ---- spotlight and pin capabilities ----
    // The gates plug in here; without them these do nothing.
    struct CapabilityHooks {
        std::function<void(const MOSCParticipantPtr&)> seedLayoutCapabilities;
        std::function<void()> applySpotlightMeetingGates;
        std::function<void()> refreshSpotlightAndPinCapabilities;
        std::function<void()> refreshSpotlightAndPinState;
        std::function<void(bool)> updatePinnedUsers;
        std::function<void(bool)> enqueuePinnedUserListRefresh;
        std::function<void(int, const MOSCParticipantPtr&, bool)> setVideoLayout;
    };
    CapabilityHooks capabilityHooks;
    void seedLayoutCapabilities(const MOSCParticipantPtr& record);
    void applySpotlightMeetingGates();
    void refreshSpotlightAndPinCapabilities();
    void refreshSpotlightAndPinState();
    void updatePinnedUsers(bool forceFromSDK);
    // Queues a read of the SDK's pinned lists (a background probe).
    void enqueuePinnedUserListRefresh(bool forceFromSDK);
    // Puts the participant into or out of the spotlight (kind 0), the first
    // (1) or the second (2) pinned view.
    void setVideoLayout(int kind, const MOSCParticipantPtr& record, bool on);

    // Position of a record in a list by identity, -1 when absent.
    static std::int64_t indexOf(const ParticipantList& list, const MOSCParticipant* record);

private:
    void onSpotlitUsersChanged(const UserIDList& now, const UserIDList& old);

    Subscription modeWatch_;
    Subscription galleryWatch_;
    Subscription spotlightWatch_;
};

} // namespace mivo
