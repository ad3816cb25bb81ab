// The meeting's start and end, the local user's host role, the teardown of
// every channel, and the end of talkback when the program quits.

#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackInternal.h"

#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDKTalkbackController.h"

namespace mivo {

using namespace talkback;

// A running session is left alone, so a start that is announced twice, or that comes after the
// role change already activated it, does nothing more.
void TalkbackModel::handleMeetingStarted()
{
    if (isTalkbackEnabled.get() && !isTalkbackSessionActive.get())
        activate();
}

void TalkbackModel::handleMeetingEnded()
{
    // Latches become intents first, while the latched set still names them. Emptying that set
    // before this step would leave nothing to carry over to the next meeting.
    latching_.revertActiveChannelsToPending();
    deactivate();
    latchedChannelIDs = QSet<QUuid>{};
    channelSync_->teardownAllChannels();
    log(3, QStringLiteral("Talkback: cleared all channel participants (meeting ended)"));
}

void TalkbackModel::handleHostOrCohostChanged()
{
    // A dismissal lasts only as long as the host role does. Losing the role clears it.
    if (!isHostOrCohostOrBreakoutRoomModerator())
        hostRoleDismissed = false;
    if (isHostOrCohostOrBreakoutRoomModerator() && isTalkbackEnabled.get() && !isTalkbackSessionActive.get()) {
        log(3, QStringLiteral("Talkback: promoted to host/cohost — activating deferred talkback session"));
        activate();
        return;
    }
    // Already running and still entitled: only what is missing is made. With 5 outputs and 3
    // channels the log says 2. The delegate is set before the sync, so that the answers to the new
    // creations arrive here.
    if (isHostOrCohostOrBreakoutRoomModerator() && isTalkbackSessionActive.get()) {
        const auto outputs = StreamManagerModel::shared().streams.get().size();
        const auto count = index_.channels.get().size();
        if (count < outputs) {
            log(3, QStringLiteral("Talkback: promoted to host/cohost — re-creating %1 missing channel(s)").arg(outputs - count));
            channelSync_->sdkChannels().becomeDelegate();
            channelSync_->syncChannelsWithStreams();
        }
        latching_.resolvePendingLatches();
        return;
    }
    if (!isHostOrCohostOrBreakoutRoomModerator() && isTalkbackSessionActive.get()) {
        log(3, QStringLiteral("Talkback: demoted from host/cohost — deactivating talkback session"));
        latching_.revertActiveChannelsToPending();
        deactivate();
        latchedChannelIDs = QSet<QUuid>{};
        channelSync_->teardownAllChannels();
    }
}

void TalkbackModel::endSessionForQuit()
{
    // The operator's latches are kept as intents, as at a meeting's end, and
    // saved with the settings that follow.
    latching_.revertActiveChannelsToPending();
    if (isTalkbackSessionActive.get())
        deactivate();
    latchedChannelIDs = QSet<QUuid>{};
    // Counts the destroy calls made, not the answers to them. The calls come before the teardown,
    // while the index still lists the channels and their SDK ids.
    int closed = 0;
    if (auto* tc = sdkController())
        for (const auto& c : index_.channels.get())
            if (const auto& sdk = c->sdkChannelID.get()) {
                (void)tc->destroyChannels({*sdk});
                ++closed;
            }
    channelSync_->teardownAllChannels();
    log(3, QStringLiteral("Talkback: ended for quit (%1 channel(s) closed)").arg(closed));
}

} // namespace mivo
