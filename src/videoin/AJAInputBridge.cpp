/*
 * Keeps one capture session per pair of device and channel and lets video and audio share it.
 * Connecting finds or creates the session, connects its input and sets the wanted medium;
 * disconnecting clears that medium, and the session is destroyed once neither is wanted. At most
 * one session holds the video role, kept in `videoPersistentID_` and `videoChannelIndex_` and
 * mirrored as a flag in the sessions. Captured frames go from the input through the session to the
 * bridge, which passes on video from the role's holder only and audio from every session.
 */
#include "videoin/AJAInputBridge.h"

#include "core/MainThread.h"
#include "misolib/MISOLib.h"

namespace mivo {

namespace {

// Only for the log; like the connect call, it takes every type other than video as audio.
QString medium(unsigned mediaType)
{
    return mediaType == kMISOMediaTypeVideo ? QStringLiteral("video") : QStringLiteral("audio");
}

} // namespace

// ---- sessions ----

MISOAJAInputSession::MISOAJAInputSession(QVariant persistentID, int channelIndex, std::unique_ptr<MISOLibAJAInput> input,
                                         MISOAJAInputBridge* bridge)
    : persistentID_(std::move(persistentID)), channelIndex_(channelIndex), input_(std::move(input)), bridge_(bridge)
{
}

// The input reports limited range while the bridge takes full range, hence the negation.
void MISOAJAInputSession::ajaInputDidReceiveVideo(const I420View& picture, bool isLimitedRange)
{
    bridge_->sessionVideo(*this, picture, !isLimitedRange);
}

void MISOAJAInputSession::ajaInputDidReceiveAudio(const std::int16_t* data, std::uint32_t length, int sampleRate,
                                                  int channels)
{
    bridge_->sessionAudio(*this, data, length, sampleRate, channels);
}

void MISOAJAInputSession::ajaInputDidChangeState(unsigned state)
{
    bridge_->sessionState(*this, state);
}

// ---- the bridge ----

MISOAJAInputBridge::MISOAJAInputBridge()
    : MISOAJAInputBridge(media::MediaCore::sharedPtr(), MISOLib::sharedManager().sharedSDIDevices(), systemBridgeClock())
{
}

// `cards` may be null: `session` then creates nothing and every connect returns false.
MISOAJAInputBridge::MISOAJAInputBridge(std::shared_ptr<media::MediaCore> core, std::shared_ptr<MISOLibSimulatedSDI> cards,
                                       rt::MediaClock& clock)
    : core_(std::move(core)), cards_(std::move(cards)), clock_(clock),
      picture_(core_, {"aja-input", media::Medium::Video, media::Role::Source, "AJA input",
                       media::HardwareCard | media::StandIn},
               clock)
{
}

MISOAJAInputBridge::~MISOAJAInputBridge()
{
    // The sessions' threads are joined first: until then one may still be
    // reading `alive_` to post a state change.
    for (auto& [key, s] : sessions_)
        hardStop(*s);
    // A state change still queued for the main thread now finds its weak pointer expired and
    // leaves the bridge alone.
    alive_.reset();
}

bool MISOAJAInputBridge::connectedTo(MISOLibAJAInput& input, const QVariant& id, int channel)
{
    // The validity test comes first because an unconnected input must not match an id that is
    // invalid too.
    const QVariant connected = input.connectedDevicePersistentID();
    return connected.isValid() && connected == id && input.connectedChannelIndex() == channel;
}

// Finds the session of this key, or makes one if `create` is set. Null means an invalid key, no
// such session, or no cards to create from.
MISOAJAInputSession* MISOAJAInputBridge::session(const QVariant& id, int channel, bool create)
{
    if (!validKey(id, channel))
        return nullptr;
    auto it = sessions_.find(keyOf(id, channel));
    if (it != sessions_.end())
        return it->second.get();
    if (!create || !cards_)
        return nullptr;
    auto input = MISOLibAJAInput::create(cards_, clock_);
    // A new session wants nothing until its connection has succeeded, so a failed first connect
    // leaves it to be removed by `teardownIfUnwanted`.
    input->setWantsVideo(false);
    input->setWantsAudio(false);
    input->setAudioMuted(audioMuted_);
    auto s = std::make_unique<MISOAJAInputSession>(id, channel, std::move(input), this);
    // The input gets the session's raw address. It stays valid when the owning pointer moves into
    // the map, and `hardStop` clears it before the session is destroyed.
    s->input().setDelegate(s.get());
    auto* made = s.get();
    sessions_[keyOf(id, channel)] = std::move(s);
    bridgeConsole(QStringLiteral("[AJA-Bridge] session created channel=%1 — live sessions now %2").arg(
            QString::number(channel), QString::number(sessions_.size())));
    return made;
}

MISOAJAInputSession* MISOAJAInputBridge::videoSession()
{
    // Channel 0 stands for no video role; the lookup never creates a session.
    return videoChannelIndex_ >= 1 ? session(videoPersistentID_, videoChannelIndex_, false) : nullptr;
}

MISOLibAJAInput* MISOAJAInputBridge::ajaVideoInput()
{
    auto* s = videoSession();
    return s ? &s->input() : nullptr;
}

// Stores the role and refreshes the flag in every session, so the former holder loses it in the
// same step. A channel below 1 clears the flag everywhere. It does not touch what the inputs want;
// callers do that or call `enforceVideoRoleExclusivity`.
void MISOAJAInputBridge::setVideoChannel(const QVariant& id, int channel)
{
    videoPersistentID_ = id;
    videoChannelIndex_ = channel;
    for (auto& [key, s] : sessions_)
        s->setVideoSession(channel >= 1 && s->channelIndex() == channel && s->persistentID() == id);
}

// Three ways lead to a connected input: a forced reconnect, joining a session already on this
// device and channel, or a fresh connect. Only then is the medium claimed, so a false return never
// leaves a new claim behind.
bool MISOAJAInputBridge::connectToDeviceWithPersistentID(const QVariant& id, int channel, unsigned mediaType,
                                                         bool forceReconnect)
{
    if (!validKey(id, channel))
        return false;
    MISOAJAInputSession* s = session(id, channel, true);
    if (!s)
        return false;
    MISOLibAJAInput& input = s->input();
    const bool connected = connectedTo(input, id, channel);
    if (connected && forceReconnect) {
        bridgeConsole(QStringLiteral("[AJA-Bridge] Forcing reconnect channel=%1 (recovery path) persistentID={E}%2{/E}")
                    .arg(QString::number(channel), id.toString()));
        // Both claims are noted before the stop and put back after the reconnect, so a recovery
        // asked for by one medium keeps the other.
        const bool video = input.wantsVideo(), audio = input.wantsAudio();
        input.stopCapture();
        input.disconnect();
        const bool ok = input.connectToDeviceWithPersistentID(id, channel);
        bridgeConsole(QStringLiteral("[AJA-Bridge] forceReconnect channel=%1 result=%2").arg(
                QString::number(channel), bridgeYesNo(ok)));
        if (!ok) {
            // With both claims cleared the teardown really removes the session; the medium that
            // did not ask for the reconnect loses it as well.
            input.setWantsVideo(false);
            input.setWantsAudio(false);
            teardownIfUnwanted(s);
            claimsChanged();
            return false;
        }
        input.setWantsVideo(video);
        input.setWantsAudio(audio);
    } else if (connected) {
        bridgeConsole(QStringLiteral("[AJA-Bridge] adding medium=%1 to a live session channel=%2 (no restart)")
                    .arg(medium(mediaType), QString::number(channel)));
    } else {
        const bool ok = input.connectToDeviceWithPersistentID(id, channel);
        bridgeConsole(QStringLiteral("[AJA-Bridge] connect channel=%1 media=%2 result=%3 persistentID={E}%4{/E}")
                    .arg(QString::number(channel), QString::number(mediaType), bridgeYesNo(ok), id.toString()));
        if (!ok) {
            // Removes a session just created, which wants nothing yet; one that still has a claim
            // stays in the map.
            teardownIfUnwanted(s);
            claimsChanged();
            return false;
        }
    }
    if (mediaType != kMISOMediaTypeVideo) {
        // Lets the next packet be logged again after this connect. The flag is shared by all
        // sessions, so the logged packet may come from another one.
        loggedFirstAudioReceive_.store(false);
        input.setWantsAudio(true);
    } else {
        // Video moves here from its present holder. That session loses its video claim and is torn
        // down unless it still carries audio.
        if (!s->isVideoSession() && videoChannelIndex_ >= 1)
            disconnectVideoWithPersistentID(videoPersistentID_, videoChannelIndex_);
        // Must come before `enforceVideoRoleExclusivity` below, which would clear the new video
        // claim of a session without the role.
        setVideoChannel(id, channel);
        loggedFirstVideoReceive_.store(false);
        input.setWantsVideo(true);
        input.setWantsPreview(preview_.wantedOnConnect(active_));
    }
    // A running capture is left alone, so adding audio to live video, or the reverse, causes no
    // interruption.
    if (!input.isCapturing())
        input.startCapture();
    // The claims are settled first, then the preview and state derived from them, and the listener
    // is told last so that it sees the final result.
    enforceVideoRoleExclusivity();
    updatePreviewRoute();
    recomputeState();
    claimsChanged();
    return true;
}

// Gives up the video claim of this session; with an audio claim left it goes on capturing. An
// unknown key is ignored.
void MISOAJAInputBridge::disconnectVideoWithPersistentID(const QVariant& id, int channel)
{
    MISOAJAInputSession* s = session(id, channel, false);
    if (!s)
        return;
    s->input().setWantsVideo(false);
    s->input().setWantsPreview(false);
    if (s->isVideoSession()) {
        // `id` may refer to `videoPersistentID_` itself, as when connect calls this, and is
        // cleared here; do not read it afterwards.
        setVideoChannel(QVariant(), 0);
        // Done here because `teardownIfUnwanted` no longer sees the video role, and may keep the
        // session for its audio.
        picture_.dropPreview();
    }
    teardownIfUnwanted(s);
    enforceVideoRoleExclusivity();
    updatePreviewRoute();
    recomputeState();
    claimsChanged();
}

// The counterpart for audio. The preview route stays as it is, since a session with the video role
// keeps its video claim.
void MISOAJAInputBridge::disconnectAudioWithPersistentID(const QVariant& id, int channel)
{
    MISOAJAInputSession* s = session(id, channel, false);
    if (!s)
        return;
    s->input().setWantsAudio(false);
    teardownIfUnwanted(s);
    enforceVideoRoleExclusivity();
    recomputeState();
    claimsChanged();
}

// Stricter than the input claim below: the capture must also be running, and a session that wants
// only video does not count.
bool MISOAJAInputBridge::hasAudioClaimForPersistentID(const QVariant& id, int channel) const
{
    // The key is checked before the lookup; an invalid one is treated like an unknown session.
    auto it = validKey(id, channel) ? sessions_.find(keyOf(id, channel)) : sessions_.end();
    if (it == sessions_.end())
        return false;
    MISOLibAJAInput& input = it->second->input();
    return input.wantsAudio() && input.isCapturing() && connectedTo(input, id, channel);
}

bool MISOAJAInputBridge::hasInputClaimForPersistentID(const QVariant& id, int channel) const
{
    auto it = validKey(id, channel) ? sessions_.find(keyOf(id, channel)) : sessions_.end();
    if (it == sessions_.end())
        return false;
    MISOLibAJAInput& input = it->second->input();
    // Either medium counts, and the capture need not be running, but the input must still be
    // connected to this very device and channel.
    return (input.wantsVideo() || input.wantsAudio()) && connectedTo(input, id, channel);
}

// Ends callbacks and releases the card but leaves the session in the map; erasing it is up to the
// caller.
void MISOAJAInputBridge::hardStop(MISOAJAInputSession& s)
{
    // After stopCapture no callback of the capture runs or will start.
    s.input().setDelegate(nullptr);
    s.input().stopCapture();
    s.input().disconnect();
}

// Destroys the session when neither medium is wanted, so callers must not use `s` afterwards.
void MISOAJAInputBridge::teardownIfUnwanted(MISOAJAInputSession* s)
{
    if (!s || s->input().wantsVideo() || s->input().wantsAudio())
        return;
    // Copied now because the erase below destroys the session, while the role and the log still
    // need them.
    const int channel = s->channelIndex();
    const bool wasVideo = s->isVideoSession();
    hardStop(*s);
    sessions_.erase(keyOf(s->persistentID(), channel));
    if (wasVideo) {
        setVideoChannel(QVariant(), 0);
        picture_.dropPreview();
    }
    bridgeConsole(QStringLiteral("[AJA-Bridge] session torn down channel=%1 — live sessions now %2").arg(
            QString::number(channel), QString::number(sessions_.size())));
}

void MISOAJAInputBridge::teardownAllInputs()
{
    if (sessions_.empty())
        return;
    bridgeConsole(QStringLiteral("[AJA-Bridge] teardownAllInputs: stopping %1 session(s)").arg(sessions_.size()));
    // Every capture is stopped before the map is cleared, so no session is destroyed while its
    // callbacks can still run.
    for (auto& [key, s] : sessions_)
        hardStop(*s);
    sessions_.clear();
    setVideoChannel(QVariant(), 0);
    picture_.dropPreview();
    updatePreviewRoute();
    bridgeConsole(QStringLiteral("[AJA-Bridge] teardownAllInputs: complete — live sessions now 0"));
    claimsChanged();
}

// Makes each input's video claim equal to its session's role, in both directions: a stray claim is
// cleared and logged, a missing one is set silently.
void MISOAJAInputBridge::enforceVideoRoleExclusivity()
{
    for (auto& [key, s] : sessions_) {
        const bool should = s->isVideoSession();
        if (s->input().wantsVideo() == should)
            continue;
        s->input().setWantsVideo(should);
        if (!should)
            bridgeConsole(QStringLiteral("[AJA-Bridge] video-role invariant: clearing stray wantsVideo on channel=%1")
                        .arg(s->channelIndex()));
    }
}

void MISOAJAInputBridge::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    // Null when no session holds the video role; the log line below allows for that.
    auto* video = ajaVideoInput();
    preview_.setActive(video, active);
    bridgeConsole(QStringLiteral("[AJA-Bridge] setActive=%1 | videoChannel=%2 | isCapturing=%3")
                .arg(bridgeYesNo(active), QString::number(videoChannelIndex_),
                     bridgeYesNo(video && video->isCapturing())));
    recomputeState();
}

void MISOAJAInputBridge::addPreviewConsumer()
{
    // The consumer is registered even without a video session; a later connect asks `preview_`
    // whether its input should deliver a preview.
    preview_.add(ajaVideoInput());
}

void MISOAJAInputBridge::removePreviewConsumer()
{
    preview_.remove(ajaVideoInput());
}

void MISOAJAInputBridge::updatePreviewRoute()
{
    preview_.route(ajaVideoInput());
}

// Derives the state afresh from the active flag and the video input, so it can be called after any
// change. Inactive wins even while a capture runs, and a session with audio alone gives Active.
void MISOAJAInputBridge::recomputeState()
{
    auto* video = ajaVideoInput();
    if (!active_)
        state_.update(MISOInputBridgeState::Inactive);
    else if (video && video->connectedDevicePersistentID().isValid() && video->isCapturing())
        state_.update(MISOInputBridgeState::VideoAndAudio);
    else
        state_.update(MISOInputBridgeState::Active);
}

void MISOAJAInputBridge::claimsChanged()
{
    if (onClaimsChanged)
        onClaimsChanged();
}

void MISOAJAInputBridge::sessionVideo(MISOAJAInputSession& s, const I420View& picture, bool fullRange)
{
    if (!s.isVideoSession())
        return; // only the video session's frames go out
    // The exchange makes the test and the mark one step, so the line appears once per video
    // connect.
    if (!loggedFirstVideoReceive_.exchange(true))
        bridgeConsole(QStringLiteral("[AJA-Bridge] First video frame received: %1x%2 yStride=%3 channel=%4")
                    .arg(QString::number(picture.width), QString::number(picture.height),
                         QString::number(picture.strideY), QString::number(s.channelIndex())));
    picture_.deliver(picture, fullRange);
}

// Unlike video, audio is not tied to a role: each packet carries its session's device and channel,
// by which the receiver can tell sources apart.
void MISOAJAInputBridge::sessionAudio(MISOAJAInputSession& s, const std::int16_t* data, std::uint32_t length, int rate,
                                      int channels)
{
    if (!loggedFirstAudioReceive_.exchange(true))
        bridgeConsole(QStringLiteral("[AJA-Bridge] First audio packet received: len=%1 rate=%2 ch=%3 channel=%4")
                    .arg(QString::number(length), QString::number(rate), QString::number(channels),
                         QString::number(s.channelIndex())));
    callback_.call(s.persistentID(), s.channelIndex(), data, length, rate, channels);
}

void MISOAJAInputBridge::sessionState(MISOAJAInputSession& s, unsigned state)
{
    // Worked out before the hand-over, since the session may be gone when the posted call runs;
    // the call therefore captures this result and not the session.
    const bool videoIdle = state == 0 && s.isVideoSession();
    // The session list and the video channel are the main thread's: the
    // preview's drop and the recomputation are handed to it.
    std::weak_ptr<bool> alive = alive_;
    runOnMainThreadOrNow([this, alive, videoIdle] {
        if (!alive.lock())
            return;
        // State 0 of the video session drops the preview picture; other states, and those of audio
        // sessions, only refresh the state and claims.
        if (videoIdle)
            picture_.dropPreview();
        recomputeState();
        claimsChanged();
    });
}

} // namespace mivo
