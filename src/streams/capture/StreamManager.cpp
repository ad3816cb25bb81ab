/*
 * Moves the capture engine between its states and keeps the stream list at the wanted size.
 * Meeting and capture notifications enter through the observers and can only end a running engine;
 * a start has to come from a caller of setState. A start gets raw capture going before RUNNING is
 * stored, and a stop finishes its teardown before the new state is stored. Rendering, audio and
 * raw-data work is reached through the hooks in CaptureNeighbours. State and list live in a shared
 * model, which may outlive this manager.
 */
#include "streams/capture/StreamManager.h"

#include "streams/capture/CaptureEngineController.h"
#include "streams/capture/CaptureNeighbours.h"
#include "streams/capture/RecordingManager.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/ParticipantManager.h"

#include "misolib/MISOLib.h"
#include "misolib/SRTManager.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

namespace mivo {

namespace {

void post(const char* name) { NotificationCenter::shared().post(QString::fromLatin1(name)); }

// Returns the bytes by value, so a pointer from constData() holds only until the end of the full
// expression that uses it.
QByteArray nameOf(MISOStreamManagerState s) { return streamManagerStateName(s).toUtf8(); }

} // namespace

MOSCStreamManager::MOSCStreamManager() : MOSCStreamManager(StreamManagerModel::sharedPtr()) {}

MOSCStreamManager::MOSCStreamManager(std::shared_ptr<StreamManagerModel> model)
    : model_(model ? std::move(model) : StreamManagerModel::create())
{
    // A model handed in may carry another state, but this manager has started no capture yet, so
    // it begins at OFF.
    model_->state.set(MISOStreamManagerState::OFF);
    // The callback sits in a model that others can share, so it checks this token before it
    // touches the manager.
    std::weak_ptr<bool> alive = alive_;
    model_->updateStreamCountTo = [this, alive](int count) {
        if (alive.lock())
            updateStreamCountTo(count);
    };
    installObservers();
}

MOSCStreamManager::~MOSCStreamManager()
{
    // Dropping the token first turns resize tasks still waiting in the main-thread queue into
    // no-ops; then the model loses its callback into this object.
    alive_.reset();
    if (model_)
        model_->updateStreamCountTo = nullptr;
}

void MOSCStreamManager::installObservers()
{
    auto& center = NotificationCenter::shared();
    auto observe = [&](const char* name, void (MOSCStreamManager::*fn)()) {
        observers_.push_back(center.addObserver(QString::fromLatin1(name), [this, fn](const Notification&) { (this->*fn)(); }));
    };
    observe(MOSCMeetingEndNotification, &MOSCStreamManager::meetingEnded);
    observe(MOSCMeetingStartNotification, &MOSCStreamManager::meetingStarted);
    observe(MOSCCaptureAbilityChangedNotification, &MOSCStreamManager::captureAuthorityChanged);
    observe(MOSCRecordingStatusStoppedNotification, &MOSCStreamManager::recordingStopped);
}

// ---- the engine ----

void MOSCStreamManager::setState(MISOStreamManagerState newState)
{
    const MISOStreamManagerState old = model_->state.get();
    // Asking for the current state does nothing at all: no second start of raw capture and no
    // notification.
    if (newState == old)
        return;
    logMessage(4, QStringLiteral("[CaptureEngine] setState: %1 -> %2")
                      .arg(streamManagerStateName(old), streamManagerStateName(newState)));
    MISODiag("CE", "setState %s -> %s", nameOf(old).constData(), nameOf(newState).constData());

    if (newState == MISOStreamManagerState::RUNNING) {
        // A refusal here returns without the state-changed notification. The two failures below,
        // no meeting and a failed start, do post it although this function leaves the state as it
        // was.
        if (CaptureEngineController::shared().refuseCaptureStartIfCloudRecordingConflict())
            return;
        if (!MOSCMeetingUIManager::shared().inMeeting.get()) {
            logMessage(1, QStringLiteral("You must be in a meeting to start the ISO Engine"));
        } else if (!MOSCRecordingManager::shared().startRawRecording()) {
            logMessage(1, QStringLiteral("[CaptureEngine] startRawRecording failed, staying in %1")
                              .arg(streamManagerStateName(old)));
        } else {
            logMessage(4, QStringLiteral("[CaptureEngine] startRawRecording succeeded, transitioning to RUNNING"));
            // Stored only after startRawRecording returned true, so a failed start never shows as
            // RUNNING here.
            model_->state.set(MISOStreamManagerState::RUNNING);
            // Each stream subscribes its renderer after this call has returned.
            for (const auto& stream : model_->streams.get()) {
                // The queued task holds the stream weakly: one deleted before its turn is skipped
                // instead of being kept alive. The hook is looked up when the task runs, not when
                // it is queued.
                std::weak_ptr<MISOStream> weak = stream;
                runOnMainThread([weak] {
                    auto s = weak.lock();
                    auto& hooks = CaptureNeighbours::shared();
                    if (s && hooks.userUpdated)
                        hooks.userUpdated(*s);
                });
            }
            // The model's canCapture change posts this same name when the right arrives, so a
            // listener cannot take it alone as proof that the engine is RUNNING.
            post(MOSCRecordingStatusStartedNotification);
        }
        post(MISOStreamManagerStateChangedNotification);
        return;
    }

    // From here the target is OFF or REQUESTING_PERMISSION. Whether raw capture was running
    // decides how much has to be undone.
    const bool wasRunning = old == MISOStreamManagerState::RUNNING;
    auto& hooks = CaptureNeighbours::shared();
    if (wasRunning) {
        logMessage(4, QStringLiteral("[CaptureEngine] Transitioning to %1, destroying %2 stream renderers")
                          .arg(streamManagerStateName(newState), QString::number(model_->streams.get().size())));
        MISODiag("CE", "-> beginRawDataTeardown (video+audio) from setState OFF");
        // Raw-data teardown begins for video and audio before teardownStreams destroys the
        // renderers; the audio stop and the end of raw recording follow after that.
        hooks.videoInputs.beginRawDataTeardown();
        hooks.audioInputs.beginRawDataTeardown();
    } else {
        logMessage(4, QStringLiteral("[CaptureEngine] Transitioning to %1 with no raw session \u2014 skipping raw-data teardown")
                          .arg(streamManagerStateName(newState)));
        MISODiag("CE", "no raw session (oldState=%s) \u2014 skipping raw-data teardown", nameOf(old).constData());
    }
    // REQUESTING_PERMISSION to OFF still puts the streams into video loss, though no raw session
    // ran. OFF to REQUESTING_PERMISSION skips this and only stores and announces the state.
    if (wasRunning || newState == MISOStreamManagerState::OFF)
        teardownStreams();
    if (wasRunning) {
        if (hooks.stopAudio)
            hooks.stopAudio();
        MOSCRecordingManager::shared().stopRawRecording();
    }
    // Stored last, so the hooks and stopRawRecording above still read the old state while they
    // run.
    model_->state.set(newState);
    post(MISOStreamManagerStateChangedNotification);
}

// Takes the renderer from each stream and puts its output into video loss. The streams stay in the
// list with their participants, so the next start can serve them again through userUpdated.
void MOSCStreamManager::teardownStreams()
{
    // A copy: a hook may change the list.
    const auto streams = model_->streams.get();
    for (const auto& stream : streams) {
        auto& hooks = CaptureNeighbours::shared();
        if (hooks.destroyRenderer)
            hooks.destroyRenderer(*stream);
        if (const auto& output = stream->outputStream())
            output->forceVideoLossMode();
        if (hooks.enterExpectedVideoLoss)
            hooks.enterExpectedVideoLoss(*stream, QStringLiteral("capture engine stopped"));
    }
}

// ---- observers ----

void MOSCStreamManager::meetingStarted()
{
    logMessage(4, QStringLiteral("[CaptureEngine] meetingStarted - resetting engine state"));
    if (auto& clear = CaptureNeighbours::shared().clearProfilePictureCache)
        clear();
    recordingStopped();
}

void MOSCStreamManager::recordingStopped()
{
    logMessage(4, QStringLiteral("[CaptureEngine] recordingStopped - current state: %1").arg(streamManagerStateName(state())));
    // Only RUNNING is ended; OFF and REQUESTING_PERMISSION stay as they are. That makes the call
    // harmless when several notifications report the same stop.
    if (state() == MISOStreamManagerState::RUNNING)
        setState(MISOStreamManagerState::OFF);
}

void MOSCStreamManager::captureAuthorityChanged()
{
    // Gaining the right does not start the engine; only its loss is acted on.
    if (MOSCRecordingManager::shared().model().canCapture.get())
        return;
    logMessage(4, QStringLiteral("[CaptureEngine] captureAuthorityChanged - lost capture authority, current state: %1")
                      .arg(streamManagerStateName(state())));
    if (state() == MISOStreamManagerState::RUNNING)
        setState(MISOStreamManagerState::OFF);
}

void MOSCStreamManager::meetingEnded()
{
    logMessage(4, QStringLiteral("[CaptureEngine] meetingEnded - current state: %1").arg(streamManagerStateName(state())));
    MISODiag("CE", "ENTER meetingEnded state=%s", nameOf(state()).constData());
    auto& hooks = CaptureNeighbours::shared();
    if (hooks.clearProfilePictureCache)
        hooks.clearProfilePictureCache();
    // The engine stops before the loop below clears the participants, so the renderers are
    // destroyed while the streams still know whom they showed.
    recordingStopped();
    if (state() == MISOStreamManagerState::RUNNING)
        setState(MISOStreamManagerState::OFF);
    const auto streams = model_->streams.get();
    for (const auto& stream : streams) {
        if (stream->participant.get())
            stream->participant.set(nullptr);
        if (hooks.clearOfflineTracking)
            hooks.clearOfflineTracking(*stream);
        // Runs for each stream that has an output, also when the engine was not running at the end
        // of the meeting.
        if (const auto& output = stream->outputStream())
            output->clearFreezeFrame();
    }
    logMessage(4, QStringLiteral("[CaptureEngine] meetingEnded - cleared all stream participants and offline tracking"));
    MISODiag("CE", "EXIT  meetingEnded state=%s", nameOf(state()).constData());
}

// ---- the stream list ----

void MOSCStreamManager::updateStreamCountTo(int count)
{
    std::weak_ptr<bool> alive = alive_;
    // The count is fixed at the call, but it is compared with the list only when this task runs.
    runOnMainThread([this, alive, count] {
        if (alive.lock())
            updateStreamArrayToCapacity(count);
    });
}

// Grows or shrinks at the end of the list, so the streams in front keep their index. With 2
// streams and a count of 5, the loop runs for 2, 3 and 4 and adds three, if the maximum allows it.
// A negative count is ignored, and 0 empties the list.
void MOSCStreamManager::updateStreamArrayToCapacity(int count)
{
    if (count < 0)
        return;
    const int current = int(model_->streams.get().size());
    if (current < count) {
        const int target = std::min(count, StreamManagerModel::maximumOutputCount);
        for (int i = current; i < target; ++i)
            addStreamWithStreamItem();
    }
    // The loop ends only because deleteStream takes the stream out of the model's list; a change
    // there must keep that.
    while (int(model_->streams.get().size()) > count)
        deleteStream(model_->streams.get().back());
}

MISOStreamPtr MOSCStreamManager::addStreamWithStreamItem(const MISOLibStreamOutputPtr& item,
                                                          const std::optional<QString>& name,
                                                          const std::optional<MISOLibStreamResolution>& resolution)
{
    // A given name is made unique within the model, otherwise the model supplies the next default.
    // This happens before the stream joins the list. The resolution counts only together with an
    // item.
    const QString chosen = name ? model_->uniqueName(*name, nullptr) : model_->nextDefaultStreamName();
    MISOStreamPtr stream;
    if (item) {
        auto output = MISOLib::sharedManager().makeOutputWith(item, resolution.value_or(MISOLibStreamResolution{}), chosen);
        // A destination that cannot make an output leaves the stream with a default one.
        stream = output ? MISOStream::create(chosen, std::move(output)) : MISOStream::create(chosen);
    } else {
        stream = MISOStream::create(chosen);
    }
    model_->append(stream);
    return stream;
}

void MOSCStreamManager::deleteStream(const MISOStreamPtr& stream) { model_->deleteStream(stream); }

void MOSCStreamManager::deleteAllStreams()
{
    // The copy keeps the streams alive and the loop valid while destroy() runs; the model's list
    // is emptied in one step afterwards.
    const auto streams = model_->streams.get();
    for (const auto& stream : streams)
        stream->destroy();
    model_->removaAll();
}

// ---- pins ----

void MOSCStreamManager::pinUser(std::int32_t userID, std::int32_t streamIndex)
{
    const auto& list = model_->streams.get();
    // The sign is tested before the cast to an unsigned index. With 3 streams, 0 to 2 are
    // accepted, while -1 and 3 are only logged.
    if (streamIndex >= 0 && streamIndex < std::int32_t(list.size())) {
        pinUser(userID, list[std::size_t(streamIndex)]);
        return;
    }
    logMessage(1, QStringLiteral("Sent pin number out of bounds"));
}

void MOSCStreamManager::pinUser(std::int32_t userID, const MISOStreamPtr& stream)
{
    if (!stream)
        return;
    // Modes 0 and 1 take a user; in other modes the stream keeps its participant. The engine state
    // is not checked, so a pin can be set before capture starts.
    if (stream->cMode() != 0 && stream->cMode() != 1) {
        logMessage(1, QStringLiteral("Cannot pin to surface %1 as surface is not a user surface").arg(stream->name.get()));
        return;
    }
    stream->participant.set(MOSCParticipantManager::shared().participantWithMivoID(userID));
    logMessage(3, QStringLiteral("Pinned user {E}%1{/E} to ISO pin %2").arg(QString::number(userID), stream->name.get()));
}

const std::vector<MISOLibStreamResolution>& MOSCStreamManager::defaultResolutionOptions()
{
    // The list is copied into the static, because the output it is read from is a temporary.
    // Callers may keep the returned reference.
    static const std::vector<MISOLibStreamResolution> options =
        MISOLibStreamOutput::create()->destination().availableResolutions();
    return options;
}

void MOSCStreamManager::appWillTerminate()
{
    logMessage(4, QStringLiteral("[CaptureEngine] appWillTerminate - deleting all streams and SRT outputs"));
    // The streams are destroyed before the SRT manager destroys its outputs.
    deleteAllStreams();
    MISOLibSRTManager::sharedManager().destroyAllOutputs();
}

} // namespace mivo
