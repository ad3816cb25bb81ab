#pragma once
// What the OSC engine needs of the participant registry and of the meeting:
// target resolution, the local user's privileges, the meeting's participant
// list, per-participant sends and the figures of the ping reply.
//
// The participant registry installs its implementation with
// `MOSCManager::setParticipantServices`. Until it does, the engine uses
// `MOSCNoMeetingParticipants`: the answers of a program that is in no meeting.

#include "osc/OscTypes.h"

#include "core/Observable.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo {

// One entry of the meeting's participant list, in the SDK's order.
struct MOSCMeetingMember {
    std::int64_t userId = 0;
    std::optional<int> role; // 1 host, 2 co-host, 3 attendee; none when the user cannot be looked up
};

class MOSCParticipantServices {
public:
    virtual ~MOSCParticipantServices() = default;

    // Target kind ("mivoID", "pID", "galIndex", "userName", any letter case)
    // and value → SDK user id; -1 when nothing was found, -2 for an empty name.
    virtual std::int64_t getUserFromPart(const QString& kind, const QVariant& value) = 0;
    // Sends "/mivoosc/me/<lastPart>" or "/mivoosc/user/<lastPart>" with the
    // participant's identity first, then `arguments`; nothing without a
    // participant or while the subscribe mode is none.
    virtual void sendUserMessage(const MOSCParticipantPtr& participant, const QString& lastPart,
                                 const OscValues& arguments) = 0;
    // The local user is host or co-host.
    virtual bool myselfHasHostPriv() = 0;
    // The local user is the meeting's host (full host).
    virtual bool myselfIsHost() = 0;
    // The local user's id; -1 outside a meeting.
    virtual std::int64_t getMyUserID() = 0;
    // The meeting's participant list (empty outside a meeting).
    virtual std::vector<MOSCMeetingMember> meetingMembers() = 0;

    // Figures of the ping reply.
    virtual int subscribeMode() = 0;
    virtual int galTrackMode() = 0;
    virtual bool isInMeeting() = 0;
    virtual int subscribedCount() = 0;

    // The registry's list of participants, followed by the per-participant
    // outgoing messages; none while there is no registry.
    virtual Observable<std::vector<MOSCParticipantPtr>>* participantsProperty() { return nullptr; }
};

// No meeting, no participants: targets resolve as far as the value alone
// allows ("mivoID" with a number gives that number), everything else is
// "not found", and the local user holds no privilege.
class MOSCNoMeetingParticipants : public MOSCParticipantServices {
public:
    std::int64_t getUserFromPart(const QString& kind, const QVariant& value) override;
    void sendUserMessage(const MOSCParticipantPtr&, const QString&, const OscValues&) override {}
    bool myselfHasHostPriv() override { return false; }
    bool myselfIsHost() override { return false; }
    std::int64_t getMyUserID() override { return -1; }
    std::vector<MOSCMeetingMember> meetingMembers() override { return {}; }
    int subscribeMode() override { return static_cast<int>(MOSCSubscribeMode::all); }
    int galTrackMode() override { return 0; }
    bool isInMeeting() override { return false; }
    int subscribedCount() override { return 0; }
};

// Reading target values, shared with the registry's own resolution.
// An integral number (or a float holding one) within [min, max]; none otherwise.
std::optional<std::int64_t> targetInteger(const QVariant& value, std::int64_t min, std::int64_t max);
bool isTargetString(const QVariant& value);

} // namespace mivo
