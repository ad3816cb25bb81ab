#pragma once
// The meeting manager's two outgoing OSC messages: "meetingStatusChanged"
// (global, the three status integers on every assignment of the meeting
// status) and "activeSpeaker" (per participant, when its active-speaker flag
// becomes true).
//
// Each follows its property the way the engine's observation does: a change
// schedules one main-thread task per burst; the task reads the value then
// and sends. Until the engine offers its outgoing registrations to features,
// this is where these two are observed; sends go through the engine's paced
// sender and the participant registry's per-participant form.

#include "core/Observable.h"

#include <map>
#include <memory>
#include <optional>

namespace mivo {

class MOSCMeetingManager;
class MOSCParticipant;

class SessionOutgoing {
public:
    explicit SessionOutgoing(MOSCMeetingManager& manager);
    ~SessionOutgoing();

private:
    void statusChanged();
    void participantsChanged();
    void flagChanged(const std::shared_ptr<MOSCParticipant>& p);

    MOSCMeetingManager& manager_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool statusArmed_ = true;
    Subscription statusWatch_;
    Subscription listWatch_;
    struct Tracked {
        std::shared_ptr<MOSCParticipant> record;
        Subscription watch;
        bool armed = true;
        bool previous = false;
    };
    std::map<const MOSCParticipant*, Tracked> tracked_;
};

} // namespace mivo
