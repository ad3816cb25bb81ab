/*
 * Keeps a map of capture sessions keyed by device id and lets one capture carry the video role,
 * the audio role or both. A connect finds or makes the session, attaches it to the device, sets
 * the wanted role and starts the capture if it isn't running; a disconnect clears the role and
 * drops the session once neither role is left. Role changes end by bringing the video flags and
 * the published state back in line with `videoDevice_`. Pictures and sound pass straight through
 * on the capture threads, while state reports go to the main thread first.
 */
#include "videoin/BMDInputBridge.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "misolib/MISOLib.h"

#include <QStringList>

namespace mivo {


MISOBMDInputBridge::MISOBMDInputBridge()
    : MISOBMDInputBridge(media::MediaCore::sharedPtr(), MISOLib::sharedManager().sharedSDIDevices(), systemBridgeClock())
{
}

// The picture is built from the member `core_`, since the parameter `core` has already been moved
// from; this relies on `core_` being declared before `picture_`.
MISOBMDInputBridge::MISOBMDInputBridge(std::shared_ptr<media::MediaCore> core, std::shared_ptr<MISOLibSimulatedSDI> cards,
                                       rt::MediaClock& clock)
    : core_(std::move(core)), cards_(std::move(cards)), clock_(clock),
      picture_(core_, {"sdi-input", media::Medium::Video, media::Role::Source, "Blackmagic input",
                       media::HardwareCard | media::StandIn},
               clock)
{
}

MISOBMDInputBridge::~MISOBMDInputBridge()
{
    // The sessions' threads are joined first: until then one may still be
    // reading `alive_` to post a state change.
    for (auto& [id, input] : sessions_)
        hardStop(*input);
    // State reports still queued for the main thread hold only a weak pointer to this flag, so
    // after the reset they return without touching the bridge.
    alive_.reset();
}

// Finds the session for an id, or makes one if `create` is set. Returns null when there is none to
// find or no card library to make it from. The map owns the result, so the pointer is good only
// until that id is torn down.
MISOLibBMDInput* MISOBMDInputBridge::session(std::int64_t id, bool create)
{
    auto it = sessions_.find(id);
    if (it != sessions_.end())
        return it->second.get();
    if (!create || !cards_)
        return nullptr;
    auto input = MISOLibBMDInput::create(cards_, clock_);
    input->setDelegate(this);
    // A new session starts with no role. If its first connect fails, teardownIfUnwanted()
    // therefore removes it again.
    input->setAudioMuted(audioMuted_);
    input->setWantsVideo(false);
    input->setWantsAudio(false);
    auto* made = input.get();
    sessions_[id] = std::move(input);
    QStringList keys;
    for (const auto& [k, s] : sessions_)
        keys << QString::number(k);
    bridgeConsole(QStringLiteral("[BMD-Bridge] session created pid=%1 — live sessions now %2 (keys: %3)")
                .arg(QString::number(id), QString::number(sessions_.size()), keys.join(QStringLiteral(", "))));
    return made;
}

MISOLibBMDInput* MISOBMDInputBridge::bmdVideoInput()
{
    return videoDevice_ != 0 ? session(videoDevice_, false) : nullptr;
}

// Gives the device one role and leaves its other role alone. Returns false for id 0, when no
// session can be made, or when the device refuses; a refused session stays in the map only if it
// already held a role.
bool MISOBMDInputBridge::connectToDeviceWithPersistentID(std::int64_t id, unsigned mediaType, bool forceReconnect)
{
    // 0 means "no device" everywhere: a session under it could never be torn down.
    if (id == 0) {
        bridgeConsole(QStringLiteral("[BMD-Bridge] refusing connect with persistentID=0 (no device)"));
        return false;
    }
    MISOLibBMDInput* input = session(id, true);
    if (!input)
        return false;
    const bool connected = input->connectedDevicePersistentID() == id;
    if (connected && forceReconnect) {
        logMessage(3, QStringLiteral("[BMD-Bridge] Forcing reconnect for device {E}%1{/E} (recovery path)").arg(id));
        input->stopCapture();
        input->disconnect();
    }
    // A device that is already attached skips this step, so adding audio to a device that is
    // serving video doesn't interrupt its pictures.
    if (!connected || forceReconnect) {
        const bool ok = input->connectToDeviceWithPersistentID(id);
        bridgeConsole(QStringLiteral("[BMD-Bridge] connect pid=%1 media=%2 result=%3").arg(
                QString::number(id), QString::number(mediaType), bridgeYesNo(ok)));
        if (!ok) {
            teardownIfUnwanted(id);
            return false;
        }
    }
    // Any media type other than video is handled as audio.
    if (mediaType != kMISOMediaTypeVideo) {
        loggedFirstAudioReceive_.store(false);
        input->setWantsAudio(true);
    } else {
        // The old holder gives up the role before the new id is stored. If 501 has video and audio
        // and 502 asks for video, 501 loses its video flag but keeps its session for the sound.
        // `input` stays valid, as only the other id can be erased here.
        if (videoDevice_ != 0 && videoDevice_ != id)
            disconnectVideoDevice(videoDevice_);
        videoDevice_ = id;
        // Cleared before video is switched on, so that the first picture after this connect is
        // logged.
        loggedFirstVideoReceive_.store(false);
        input->setWantsVideo(true);
        const std::int64_t consumers = preview_.consumers();
        input->setWantsPreview(preview_.wantedOnConnect(active_));
        bridgeConsole(QStringLiteral("[BMD-Bridge] Video connection: active=%1 consumers=%2 -> wantsPreview=%3")
                    .arg(bridgeYesNo(active_), QString::number(consumers), bridgeYesNo(input->wantsPreview())));
    }
    if (!input->isCapturing())
        input->startCapture();
    enforceVideoRoleExclusivity();
    updatePreviewRoute();
    recomputeState();
    writeSessionCensus(mediaType == kMISOMediaTypeVideo ? "after connect video" : "after connect audio");
    return true;
}

void MISOBMDInputBridge::disconnectVideoDevice(std::int64_t id)
{
    MISOLibBMDInput* input = session(id, false);
    if (!input)
        return;
    input->setWantsVideo(false);
    input->setWantsPreview(false);
    // Only the current holder clears the role and the preview; a call for another device must not
    // blank the picture being shown.
    if (id == videoDevice_) {
        videoDevice_ = 0;
        picture_.dropPreview();
    }
    teardownIfUnwanted(id);
    enforceVideoRoleExclusivity();
    updatePreviewRoute();
    recomputeState();
    writeSessionCensus("after disconnect video");
}

void MISOBMDInputBridge::disconnectAudioDevice(std::int64_t id)
{
    MISOLibBMDInput* input = session(id, false);
    if (!input)
        return;
    input->setWantsAudio(false);
    teardownIfUnwanted(id);
    enforceVideoRoleExclusivity();
    recomputeState();
    writeSessionCensus("after disconnect audio");
}

void MISOBMDInputBridge::writeSessionCensus(const char* reason)
{
    // Trace only: which sessions want what, and whether more than one makes
    // pictures (two producers would fight over the one video source).
    if (!MISODiagOn())
        return;
    QStringList entries;
    long producers = 0;
    for (const auto& [id, input] : sessions_) {
        // The size is read before the insertion, so the first id met becomes S1 and the second S2.
        // An id that comes back after a teardown keeps its number.
        auto [it, first] = diagSessionOrdinals_.try_emplace(id, long(diagSessionOrdinals_.size()) + 1);
        if (first)
            logMessage(3, QStringLiteral("[BMD-Bridge] diag: session S%1 == persistentID={E}%2{/E}").arg(
                    QString::number(it->second), QString::number(id)));
        const bool capturing = input->isCapturing();
        producers += input->wantsVideo() && capturing ? 1 : 0;
        entries << QString::asprintf("S%ld{v=%d a=%d p=%d cap=%d %s}", it->second, int(input->wantsVideo()),
                                     int(input->wantsAudio()), int(input->wantsPreview()), int(capturing),
                                     id == videoDevice_ ? "VIDEO-ROLE" : "-");
    }
    MISODiag("BMD", "census(%s) sessions=%lu producers=%ld %s%s", reason, static_cast<unsigned long>(sessions_.size()),
             producers, entries.isEmpty() ? "(none)" : qUtf8Printable(entries.join(u' ')),
             producers > 1 ? "  <<< MULTIPLE VIDEO PRODUCERS" : "");
}

bool MISOBMDInputBridge::hasAudioClaimForPersistentID(std::int64_t id) const
{
    auto it = sessions_.find(id);
    return it != sessions_.end() && it->second->wantsAudio() && it->second->isCapturing()
           && it->second->connectedDevicePersistentID() == id;
}

// Clears the delegate first, so that reports raised by the stop itself have no bridge to go to.
void MISOBMDInputBridge::hardStop(MISOLibBMDInput& input)
{
    input.setDelegate(nullptr);
    input.stopCapture();
    input.disconnect();
}

// Erasing the entry destroys the session, so callers must not use a pointer to it afterwards.
void MISOBMDInputBridge::teardownIfUnwanted(std::int64_t id)
{
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->wantsVideo() || it->second->wantsAudio())
        return;
    hardStop(*it->second);
    sessions_.erase(it);
    bridgeConsole(QStringLiteral("[BMD-Bridge] session torn down pid=%1 — live sessions now %2").arg(
            QString::number(id), QString::number(sessions_.size())));
}

void MISOBMDInputBridge::teardownAllInputs()
{
    if (sessions_.empty())
        return;
    bridgeConsole(QStringLiteral("[BMD-Bridge] teardownAllInputs: stopping %1 session(s)").arg(sessions_.size()));
    for (auto& [id, input] : sessions_)
        hardStop(*input);
    sessions_.clear();
    // Cleared before the route is updated, so that bmdVideoInput() gives null and not a session
    // that is gone.
    videoDevice_ = 0;
    updatePreviewRoute();
    bridgeConsole(QStringLiteral("[BMD-Bridge] teardownAllInputs: complete — live sessions now 0"));
}

// Works in both directions: it sets the flag on the holder and clears it on the others. With
// `videoDevice_` at 0 no session matches, since id 0 is refused, and every flag is cleared.
void MISOBMDInputBridge::enforceVideoRoleExclusivity()
{
    for (auto& [id, input] : sessions_) {
        const bool should = id == videoDevice_;
        if (input->wantsVideo() == should)
            continue;
        input->setWantsVideo(should);
        if (!should)
            logMessage(2, QStringLiteral("[BMD-Bridge] video-role invariant: clearing stray wantsVideo on persistentID={E}%1{/E}")
                              .arg(id));
    }
}

void MISOBMDInputBridge::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    preview_.setActive(bmdVideoInput(), active);
    recomputeState();
}

void MISOBMDInputBridge::addPreviewConsumer()
{
    preview_.add(bmdVideoInput());
}

void MISOBMDInputBridge::removePreviewConsumer()
{
    preview_.remove(bmdVideoInput());
}

void MISOBMDInputBridge::updatePreviewRoute()
{
    preview_.route(bmdVideoInput());
}

void MISOBMDInputBridge::recomputeState()
{
    // The roles may come from different devices: 501 capturing video and 502 capturing audio give
    // VideoAndAudio. A role whose capture isn't running doesn't count.
    bool video = false, audio = false;
    for (const auto& [id, input] : sessions_) {
        const bool capturing = input->isCapturing();
        video = video || (input->wantsVideo() && capturing);
        audio = audio || (input->wantsAudio() && capturing);
    }
    // Capture roles show even while the bridge is switched off.
    if (video && audio)
        state_.update(MISOInputBridgeState::VideoAndAudio);
    else if (video)
        state_.update(MISOInputBridgeState::VideoOnly);
    else if (audio)
        state_.update(MISOInputBridgeState::AudioOnly);
    else
        state_.update(active_ ? MISOInputBridgeState::Active : MISOInputBridgeState::Inactive);
}

// The report doesn't say which session went idle, so the video device is checked by its
// connection. If an audio-only device stopped, the video role stays and only the state is worked
// out again.
void MISOBMDInputBridge::idleReported()
{
    if (videoDevice_ != 0) {
        MISOLibBMDInput* input = session(videoDevice_, false);
        if (!input || input->connectedDevicePersistentID() == 0) {
            logMessage(3, QStringLiteral("[BMD-Bridge] Device {E}%1{/E} disconnected").arg(videoDevice_));
            picture_.dropPreview();
            videoDevice_ = 0; // the session stays with its flags until a drop, a failed reconnect or the teardown
            updatePreviewRoute();
        }
    }
    recomputeState();
}

void MISOBMDInputBridge::bmdInputDidReceiveVideo(const I420View& picture, bool isLimitedRange)
{
    if (!loggedFirstVideoReceive_.exchange(true))
        bridgeConsole(QStringLiteral("[BMD-Bridge] First video frame: %1x%2").arg(
                QString::number(picture.width), QString::number(picture.height)));
    // The flag is inverted on the way: a limited-range picture is delivered with false.
    picture_.deliver(picture, !isLimitedRange);
}

void MISOBMDInputBridge::bmdInputDidReceiveAudio(MISOLibBMDInput& source, const std::int16_t* data, std::uint32_t length,
                                                 int sampleRate, int channels)
{
    if (!loggedFirstAudioReceive_.exchange(true))
        bridgeConsole(QStringLiteral("[BMD-Bridge] First audio packet received: len=%1 rate=%2 ch=%3")
                    .arg(QString::number(length), QString::number(sampleRate), QString::number(channels)));
    // The id comes from the sending session because several devices can deliver sound at once,
    // each on its own thread.
    callback_.call(source.connectedDevicePersistentID(), data, length, sampleRate, channels);
}

void MISOBMDInputBridge::bmdInputDidChangeState(unsigned state)
{
    // The weak copy is taken on the calling thread, which is why the destructor stops the sessions
    // before it resets `alive_`.
    std::weak_ptr<bool> alive = alive_;
    runOnMainThreadOrNow([this, alive, state] {
        if (!alive.lock())
            return;
        if (state == 0)
            idleReported();
        else
            recomputeState();
    });
}

} // namespace mivo
