// A session: its start (channels, gating, latches kept) and its end.

#include "talkback/TalkbackCaptureSettings.h"
#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackInternal.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKTalkbackController.h"

#include <QHash>

#include <algorithm>
#include <climits>

namespace mivo {

using namespace talkback;

// ---------------------------------------------------------------- sessions

void TalkbackModel::activate()
{
    // A second activation (the talk-to-group press, then the enable switch)
    // would leave the first session's voice gating feeding the channels.
    if (isTalkbackSessionActive.get())
        return;
    if (!sdkController()) {
        log(3, MOSCMeetingUIManager::shared().inMeeting.get()
                   ? QStringLiteral("Talkback: in meeting but not host/cohost — deferring until role change")
                   : QStringLiteral("Talkback: enabled but no active meeting — deferring activation"));
        isTalkbackSessionActive = false;
        return;
    }
    log(3, QStringLiteral("Talkback: activated"));
    isTalkbackSessionActive = true;
    channelSync_->sdkChannels().becomeDelegate();
    duckingManager_ = audio_->makeDucking();
    if (auto* capture = settings_.captureSettings())
        capture->sessionStarted();
    voiceGating_ = audio_->makeVoiceGating(*duckingManager_);
    voiceGating_->activate();
    channelSync_->syncChannelsWithStreams();
    // Kept channels: whoever came onto or left an output while the session
    // was off is joined to (or taken from) its channel now.
    const std::vector<TalkbackChannelPtr> keptChannels = index_.channels.get();
    for (const auto& c : keptChannels)
        channelSync_->syncParticipantForChannel(c);
    updateDuckingAllowed();

    // Latches that outlived a deactivation open again.
    QSet<QUuid> kept;
    for (const auto& c : index_.channels.get())
        if (latchedChannelIDs.get().contains(c->id))
            kept.insert(c->id);
    if (!kept.isEmpty()) {
        activeChannelIDs = activeChannelIDs.get() | kept;
        latchedChannelIDs = kept;
        applySuppressState(activeChannelIDs.get());
        log(3, QStringLiteral("Talkback: restored %1 latched channel(s)").arg(kept.size()));
    }
    latching_.resolvePendingLatches();
}

void TalkbackModel::deactivate()
{
    log(3, QStringLiteral("Talkback: dismissed"));
    if (auto* capture = settings_.captureSettings())
        capture->sessionEnded();
    settings_.echoCancellationFailed = false;
    if (duckingManager_)
        duckingManager_->reset();
    activeChannelIDs = QSet<QUuid>{};
    latching_.endTalkToAll();
    isTalkbackSessionActive = false;
    if (voiceGating_)
        voiceGating_->deactivate();
    // The gating was made over the ducking manager: it goes first.
    voiceGating_.reset();
    duckingManager_.reset();
    audio_->releaseMeetingMicSuppression();
}

// ---------------------------------------------------------------- the output list

} // namespace mivo
