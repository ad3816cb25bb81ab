#pragma once
// The process-wide registry of meeting participants. It keeps its model's
// join-order list in step with the meeting SDK's user events, drops records
// that stay offline, resolves the participant an OSC user command names, and
// builds and sends every per-participant OSC message. Main thread only.

#include "participants/Participant.h"
#include "participants/LayoutCapabilities.h"
#include "participants/ParticipantManagerModel.h"

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/SharedInstance.h"
#include "osc/OscTypes.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace mivo {

// One outgoing per-participant message: the address and its OSC values.
using ParticipantOSCMessage = OscMessage;

// The per-participant sender's conversion of extra values: texts to strings,
// integers and flags to int32 (int64 only for a value beyond 32 bits),
// floating-point numbers to float32. Values already given as OSC values keep
// their type, except flags and int64 values that fit, which become int32.
OscValues participantMessageValues(const QVariantList& values);
OscValues participantMessageValues(const OscValues& values);

inline constexpr std::int64_t kNotInParticipantList = std::numeric_limits<std::int64_t>::max();
inline constexpr double kParticipantCleanupInterval = 5.0;

class MOSCParticipantManager : public SharedInstance<MOSCParticipantManager> {
public:
    MOSCParticipantManager();
    ~MOSCParticipantManager();

    static MOSCParticipantManager& sharedManager() { return shared(); }

    MOSCParticipantManagerModel& model() { return *model_; }
    // The model as a shared object (registrations hold it weakly).
    std::shared_ptr<MOSCParticipantManagerModel> modelPtr() const { return model_; }
    const MOSCParticipantManagerModel& model() const { return *model_; }
    // The spotlight and pin gates and actions serving the model.
    MOSCLayoutCapabilities& layoutCapabilities() { return *layout_; }

    // Start-up wiring: observers, and the model's OSC registrations.
    void registerMessages();

    // ---- lookups ----
    MOSCParticipantPtr participantWithMivoID(std::int64_t id, bool addIfNotFound = true);
    MOSCParticipantPtr participantWithUserName(const QString& pattern) const;
    MOSCParticipantPtr participantWithPersistentID(const QString& persistentID) const;
    std::int64_t fulListIndexOfUserID(std::int64_t id) const;
    std::int32_t getUserIDFromUserName(const QString& pattern) const;
    std::int32_t getGalIndexFromUserID(std::int64_t id) const;

    // ---- SDK user events ----
    void userStatusChanged(std::int64_t id);
    MOSCParticipantPtr addUserWithID(std::uint32_t id);
    void removeUserWithID(std::int64_t id);
    bool gotVideoChangeForUserID(std::int64_t id, bool isOn);

    void addToFullList(const MOSCParticipantPtr& record);
    void removeFromFullList(const MOSCParticipantPtr& record);
    void rebuildAllLists();
    void doReset();
    void cleanupUsers();
    void sendOSCListForUser(const MOSCParticipantPtr& record);

    // The start notification comes with every entry into a meeting, also a
    // reconnection: the first one after an end (or ever) starts afresh,
    // later ones bring the lists in step with the SDK without losing them.
    void meetingStarted();
    void meetingEnded();
    void reconcileWithMeeting();
    void hostChanged();

    // ---- OSC targets and the per-participant message form ----
    // Kind ("mivoID", "pID", "galIndex", "userName", any case) and the
    // command's first argument -> SDK user id, -1 (no target) or -2 (empty name).
    std::int32_t getUserFromPart(const QString& kind, const QVariant& argument);
    ParticipantOSCMessage makeUserMessage(const MOSCParticipant& record, const QString& lastPart,
                                          const OscValues& args = {}) const;
    ParticipantOSCMessage makeUserMessage(const MOSCParticipant& record, const QString& lastPart,
                                          const QVariantList& args) const
    {
        return makeUserMessage(record, lastPart, participantMessageValues(args));
    }
    void sendUserMessage(const MOSCParticipantPtr& record, const QString& lastPart, const OscValues& args = {});
    void sendUserMessage(const MOSCParticipantPtr& record, const QString& lastPart, const QVariantList& args)
    {
        sendUserMessage(record, lastPart, participantMessageValues(args));
    }

    // Where built per-participant messages go: the OSC engine's paced sender
    // unless replaced (tests).
    using MessageSink = std::function<void(const ParticipantOSCMessage&)>;
    void setMessageSink(MessageSink sink) { sink_ = std::move(sink); }

private:
    std::shared_ptr<MOSCParticipantManagerModel> model_;
    std::shared_ptr<MOSCLayoutCapabilities> layout_;
    Timer cleanupTimer_;
    MessageSink sink_;
    bool meetingActive_ = false;
    Subscription startObserver_;
    Subscription endObserver_;
    Subscription hostsObserver_;
};

} // namespace mivo
