#pragma once
// The waiting-room, chat, breakout and share managers on a simulated
// meeting, behind a fresh OSC engine that records what it sends. Entering
// the meeting posts the meeting-start and hosts-changed notifications and
// installs the share manager, as the meeting session does.

#include "FeatureHarness.h"

#include "features/breakout/BreakoutRoomManager.h"
#include "features/chat/ChatControlManager.h"
#include "features/share/ShareManager.h"
#include "features/waitingroom/WaitingRoomManager.h"

#include "mivosdk/sim/SimCollaboration.h"

namespace mivo::test {

class CollabFixture : public FeatureFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the meeting as host and lets the managers install themselves.
    void enterMeeting();
    // One command a second later (the engine counts a repeated error line
    // within a second instead of writing it), with the log, the queue's
    // lines and the wire cleared first; then the queue and the sends run.
    void command(const QString& address, OscValues args = {});
    // Every participant message sent at `address` since the last call, as
    // [persistent id, extra values...] (the wire is cleared).
    std::vector<OscValues> takeUser(const QString& word);
    mivosdk::sim::SimCollaboration& collab() { return sim().collaboration(); }

    std::shared_ptr<MOSCWaitingRoomManager> waiting_;
    std::shared_ptr<MOSCChatControlManager> chat_;
    std::shared_ptr<MOSCBreakoutRoomManager> breakouts_;
    std::shared_ptr<MOSCShareManager> share_;
};

} // namespace mivo::test
