#pragma once
// Spotlight and pin: when a participant's spotlight and pin toggles can be
// offered (the capability gates), the pinned flags kept in step with the
// SDK's pinned lists, and the action that spotlights or pins a participant.
//
// One instance serves one participant model; it plugs itself into the
// model's capability hooks. SDK checks and list reads are background probes
// in the OSC engine's probe lane: operator commands go first, and a probe of
// a superseded pass leaves the lane without an SDK call or a paced turn.
// Passes asked for in a burst (a hundred joins) are folded into one.
// Main thread only.

#include "participants/ParticipantManagerModel.h"

#include "core/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

// ---- SDK wrappers (action controller of the current meeting) ----
// Without a meeting service or action controller every wrapper makes no call
// and answers 17 (not in meeting): nothing is reported as done that was not.
namespace layoutsdk {
// Writes allowed = (error 0 and result 0 or 2) when given.
int sdkSpotlightCheckUser(std::uint32_t userID, bool* allowed);
bool sdkCanSpotlightUser(std::uint32_t userID);
// The pin result (100 when the SDK left it); the SDK error into `error` when given.
int sdkPinResultToFirstView(std::uint32_t userID, int* error);
int sdkPinResultToSecondView(std::uint32_t userID, int* error);
bool sdkCanPinUserToFirstView(std::uint32_t userID);
bool sdkCanPinUserToSecondView(std::uint32_t userID);
int sdkSpotlightUser(std::uint32_t userID);
int sdkUnSpotlightUser(std::uint32_t userID);
int sdkPinUserToFirstView(std::uint32_t userID);
int sdkUnPinUserFromFirstView(std::uint32_t userID);
int sdkPinUserToSecondView(std::uint32_t userID);
int sdkUnPinUserFromSecondView(std::uint32_t userID);
// The SDK's lists as integers; empty without a list, service or controller.
std::vector<std::int64_t> spotlightedUserList();
std::vector<std::int64_t> pinnedUserListFromFirstView();
std::vector<std::int64_t> pinnedUserListFromSecondView();
} // namespace layoutsdk

// Log name of a pin result ("Success", ..., "raw(9)").
QString pinResultName(int result);
// Whether a pin toggle can be offered for this check result.
bool pinToggleAllowed(int result, bool alreadyPinned);

class MOSCLayoutCapabilities : public std::enable_shared_from_this<MOSCLayoutCapabilities> {
public:
    enum class ParticipantVideoLayoutKind : int { spotlight = 0, firstViewPin = 1, secondViewPin = 2 };
    using Lookup = std::function<MOSCParticipantPtr(std::int64_t mivoID)>;
    // Runs a spotlight block now or later (the meeting control's spotlight
    // throttle); runs it at once until one is installed.
    using SpotlightThrottle = std::function<void(std::function<void()>)>;

    // Capacities of the SDK's lists.
    static constexpr std::size_t kMaxSpotlit = 9;
    static constexpr std::size_t kMaxFirstViewPins = 9;
    // An empty pinned list read this soon after an accepted local pin is not believed.
    static constexpr double kPinTrustWindow = 1.5;
    // Passes asked for within this time of each other run as one.
    static constexpr Duration kPassDebounce = std::chrono::milliseconds(300);
    // Gap before each probe in the queue (seconds, negative as the queue takes it).
    static constexpr double kProbeSpeed = -0.25;

    // `lookup` is the registry's participantWithMivoID.
    MOSCLayoutCapabilities(std::weak_ptr<MOSCParticipantManagerModel> model, Lookup lookup);
    // Plugs into the model's capability hooks.
    void install();

    // `owner` names who installed it: only the owner's drop removes it.
    static void setSpotlightThrottle(SpotlightThrottle throttle, const void* owner);
    static void dropSpotlightThrottle(const void* owner);

    // ---- gates ----
    void applySpotlightMeetingGates();
    void seedLayoutCapabilities(const MOSCParticipantPtr& p);
    void updatePinnedUsers(bool forceFromSDK);
    bool enqueuePinnedUserListRefresh(bool forceFromSDK);
    void refreshSpotlightAndPinCapabilities();
    void refreshSpotlightAndPinState();

    // ---- actions ----
    void setVideoLayout(ParticipantVideoLayoutKind kind, const MOSCParticipantPtr& p, bool on);

    // ---- state ----
    bool pinSecondViewBlockedByDualMonitor = false;
    std::uint64_t layoutCapabilityProbeGeneration = 0;
    bool pinListPollQueued = false;
    std::optional<TimePoint> lastLocalPinApplySuccess;
    bool passPending() const { return passTimer_.isActive(); }

private:
    void queuePass(std::uint64_t generation);
    // The three checks of one participant; each returns the SDK error.
    int probeSpotlight(std::uint32_t userID, std::int64_t mivoID);
    int probeFirstView(std::uint32_t userID, std::int64_t mivoID);
    int probeSecondView(std::uint32_t userID, std::int64_t mivoID);
    void setSpotlight(const MOSCParticipantPtr& p, bool on);
    void setPinned(const MOSCParticipantPtr& p, bool toFirstView, bool on);
    void refreshAfterSpotlight();
    void refreshAfterPin(bool accepted);
    void logPin2(std::int64_t mivoID, int error, std::optional<int> result, std::optional<bool> enabled,
                 std::optional<bool> alreadyPinned, std::optional<std::size_t> count) const;

    std::weak_ptr<MOSCParticipantManagerModel> model_;
    Lookup lookup_;
    Timer passTimer_;
};

} // namespace mivo
