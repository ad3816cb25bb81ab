#pragma once
// Breakout rooms over OSC: list, create and delete rooms, set their options,
// open and close them, broadcast into them, move participants in and out,
// let the local user join or leave one, and fill rooms automatically
// (distribution before the rooms open, spreading while they run). Follows
// the SDK's room reports and marks on each participant record the room it
// is listed in and whether it is still present. Main thread only.
//
// Rooms and users are named to the SDK by breakout ids and persistent ids.

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKNewBreakoutRoomController.h"
#include "osc/OscTypes.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

namespace mivo {

class MOSCBreakoutRoomManager : public SharedInstance<MOSCBreakoutRoomManager>,
                                public MivoSDKBOMeetingDataHelpDelegate,
                                public MivoSDKBOMeetingAdminDelegate,
                                public MivoSDKBOMeetingCreatorDelegate {
public:
    MOSCBreakoutRoomManager();
    ~MOSCBreakoutRoomManager() override;

    static MOSCBreakoutRoomManager& sharedManager() { return shared(); }

    // Distribution pacing: one room created per tick; the users are placed
    // on the tick after the last room.
    static constexpr Duration kDistributionTick = std::chrono::milliseconds(200);
    // Spreading: the placement of unassigned user i waits i times this.
    static constexpr Duration kSpreadStagger = std::chrono::milliseconds(500);
    // A room creation refused this many times in a row ends the run.
    static constexpr int kMaxCreationRefusals = 25;
    // At most this many rooms per distribution.
    static constexpr int kMaxDistributionRooms = 1000;

    // The seventeen commands.
    void registerMessages();
    void meetingStarted();
    void hostChanged();

    std::optional<QString> getBOIDByBOName(const QString& name) const;
    std::optional<QString> getBOForUser(const QString& userID) const;

    // What the SDK last listed in each room (breakout id to persistent ids).
    const QHash<QString, QStringList>& rooms() const { return rooms_; }
    bool assignmentInProgress() const { return assignmentInProgress_; }

    // Handlers of the full commands.
    MOSCResponse onOSCListBreakouts();
    std::optional<MOSCError> onOSCCreateBreakout(const MOSCMessage& m);
    std::optional<MOSCError> onOSCDeleteBreakout(const MOSCMessage& m);
    void onOSCDeleteAllBreakouts();
    void onOSCOpenBreakouts(bool open);
    std::optional<MOSCError> onOSCBroadcastToBreakouts(const MOSCMessage& m);
    std::optional<MOSCError> onOSCJoinBreakout(const MOSCMessage& m);
    void onOSCLeaveBreakout();
    std::optional<MOSCError> onOSCConfigureBreakouts(const MOSCMessage& m);
    std::optional<MOSCError> onOSCDistributeBreakoutsOfSize(const MOSCMessage& m);
    std::optional<MOSCError> onOSCSpreadToBreakouts();
    // Handlers of the user commands.
    std::optional<MOSCError> onOSCRemoveFromBreakout(std::int32_t userID);
    std::optional<MOSCError> onOSCSendToBreakout(std::uint32_t userID, const QVariantList& args);
    std::optional<MOSCError> onOSCAssignToBreakout(std::uint32_t userID, const QVariantList& args, bool assign);

    // SDK callbacks.
    void onBOMeetingInfoUpdated(const QString& boID) override;
    void onUnAssignedUserUpdated() override;
    void onBOListInfoUpdated() override;
    void onStartBOError(std::int32_t errorCode) override;
    void onCreateBOResponse(bool success, const QString& boID) override;
    void onRemoveBOResponse(bool success, const QString& boID) override;
    void onUpdateBONameResponse(bool success, const QString& boID) override;

private:
    // A distribution run: the rooms still to create, in order, and the group size.
    struct Run {
        QStringList pending;
        std::int32_t size = 0;
        int refusals = 0;
    };
    void distributionTick();
    void endRun();
    void dropDelegates();

    QHash<QString, QStringList> rooms_;
    bool assignmentInProgress_ = false;
    std::unique_ptr<Run> run_;
    Timer runTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription startObserver_;
    Subscription endObserver_;
    Subscription hostsObserver_;
    MivoSDKNewBreakoutRoomController* delegateOf_ = nullptr;
};

namespace breakout {
// The breakout objects of the current meeting, fetched afresh; null without one.
MivoSDKBOMeetingDataHelp* dataHelp();
MivoSDKBOMeetingCreator* creator();
MivoSDKBOMeetingAdmin* admin();
MivoSDKBOMeetingAssistant* assistant();
std::optional<QStringList> idList();
// The local user's persistent id, as the breakout objects name users.
std::optional<QString> myPersistentID();
} // namespace breakout

} // namespace mivo
