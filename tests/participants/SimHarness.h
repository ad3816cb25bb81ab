#pragma once
// A simulated meeting wired to a fresh participant registry the way the
// meeting manager wires them: user callbacks become registry calls.

#include "support/TestSupport.h"

#include "participants/ParticipantManager.h"

#include "mivosdk/sim/SimMeeting.h"
#include "osc/MOSCManager.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace mivo::test {

// Forwards the SDK's user callbacks to the registry: joins after 0 s (named)
// or 0.1 s (nameless), leaves as a status change then a removal, names,
// roles and hosts as status changes, video status 1 as on (4 ignored).
class RegistryFeeder : public MivoSDKMeetingActionControllerDelegate {
public:
    void onUserJoin(const std::vector<MivoSDKUserInfoPtr>& users) override;
    void onUserLeft(const MivoSDKUserIDList& userIDs) override;
    void onUserNamesChanged(const MivoSDKUserIDList& userIDs) override;
    void onVideoStatusChange(MivoSDKVideoStatus status, MivoSDKUserID userID) override;
    void onHostChange(MivoSDKUserID userID) override;
    void onMeetingCoHostChanged(MivoSDKUserID userID, bool isCoHost) override;
    void onUserRoleChanged(MivoSDKUserID userID, UserRole role) override;
    void onLocalVideoOrderUpdated(const MivoSDKUserIDList& orderList) override;
    void onSpotlightVideoUserChange(const std::optional<MivoSDKUserIDList>& userIDs) override;
};

// Records what the OSC engine sends.
class RecordingOscTransport : public OscTransport {
public:
    explicit RecordingOscTransport(std::vector<OscMessage>* sink) : sink_(sink) {}
    std::optional<QString> start() override { return std::nullopt; }
    void stop() override {}
    std::optional<QString> send(const QString&, std::uint16_t, const OscMessage& message) override
    {
        sink_->push_back(message);
        return std::nullopt;
    }

private:
    std::vector<OscMessage>* sink_;
};

class SimFixture : public CoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a meeting as host and lets the registry see the start.
    void startMeeting();
    // Lets the simulation deliver its callbacks (and the registry's join timers).
    void settle(Duration d = std::chrono::milliseconds(150));

    MOSCParticipantManager& registry() { return *registry_; }
    MOSCParticipantManagerModel& model() { return registry_->model(); }
    mivosdk::sim::SimMeeting& sim() { return *sim_; }

    MivoSDKUserID addUser(const QString& name, UserRole role = UserRole_Attendee,
                          std::optional<QString> persistentId = std::nullopt, bool videoOn = false);

    // A fresh OSC engine with the registry's services and registrations;
    // from then on per-participant messages leave through the engine too.
    void useEngine();
    void receive(const QString& address, OscValues values = {});
    // Everything the engine sent (after its pacing), in order.
    std::vector<OscMessage> wire;
    QStringList wireAddresses() const;
    // OSC-group log lines "level text" since the last call.
    QStringList takeOscLog();
    // Log lines since the last call: general ones as "level text", OSC
    // errors and warnings (levels 1, 2) as "osc level text".
    QStringList takeLog();
    // The pin capability checks after joins write their own Info lines; only
    // the tests about them keep them.
    bool keepPinLines_ = false;
    // The messages sent to `address` since the last call (the wire is cleared).
    std::vector<OscValues> take(const QString& address);
    std::shared_ptr<MOSCManager> engine_;

    // Per-participant messages built by the registry, in send order.
    std::vector<ParticipantOSCMessage> sent;
    // Addresses of `sent`.
    QStringList sentAddresses() const;

    // Advances to `offset` after the registry was made (its cleanup ticks
    // fall at 5 s, 10 s, ...).
    void advanceToSinceStart(Duration offset) { advance(t0_ + offset - clock().now()); }

    TimePoint t0_;
    std::shared_ptr<mivosdk::sim::SimMeeting> sim_;
    std::shared_ptr<MOSCParticipantManager> registry_;
    RegistryFeeder feeder_;
};

} // namespace mivo::test

namespace mivo {
inline void PrintTo(const OscValue& v, std::ostream* os) { *os << renderOscValue(v).toStdString(); }
} // namespace mivo
