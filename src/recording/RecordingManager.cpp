/*
 * Records the selected outputs, one file recorder each, moving from idle to recording to stopping
 * and back to idle. startRecording checks the disk, the selection and the format, then puts a
 * started recorder on each output's routes and starts the duration, disk and strain timers. A stop
 * takes the recorders off through detachActiveRecorders and hands them to RecordingFinisher, whose
 * workers close the files while the wait is bounded. Low disk space, a meeting end and a recorder
 * failure all go through stopRecording. Delegate errors and the outcome of the wait are posted to
 * the main thread, where the state changes.
 */
#include "recording/RecordingManager.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <QFileInfo>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mivo {

// ---- delegate ----

std::shared_ptr<RecordingDelegateProxy> RecordingDelegateProxy::shared()
{
    // One stateless proxy serves every recorder, so a callback has to tell its recorder by the
    // argument.
    static const auto proxy = std::make_shared<RecordingDelegateProxy>();
    return proxy;
}

void RecordingDelegateProxy::fileRecorderDidStart(MISOFileRecorder&) { logMessage(4, QStringLiteral("File recorder started")); }

void RecordingDelegateProxy::fileRecorderDidStop(MISOFileRecorder&) { logMessage(4, QStringLiteral("File recorder stopped")); }

void RecordingDelegateProxy::fileRecorderDidFailWithError(MISOFileRecorder& recorder, const QString& error)
{
    logMessage(1, QStringLiteral("File recorder error: ") + error);
    // The pointer serves only as an identity to compare with the active recorders. It is not
    // dereferenced on the main thread, so it does no harm if the recorder is gone by then.
    const MISOFileRecorder* which = &recorder;
    runOnMainThread([which, error] {
        if (RecordingManager::hasShared())
            RecordingManager::shared().recorderFailed(which, error);
    });
}

void RecordingDelegateProxy::fileRecorderDidSegmentToNewFile(MISOFileRecorder&, const QString& path)
{
    logMessage(3, QStringLiteral("Recording segmented to: ") + QFileInfo(path).fileName());
}

// ---- finishing ----

struct RecordingFinisher::State {
    mutable std::mutex mutex;
    std::condition_variable done;
    // Recorders handed to finish and not yet closed, counted across all stops and not per
    // recording.
    int pending = 0;
    // Set once by the destructor; it ends the wait in afterAll early, while waitAll does not look
    // at it.
    bool closing = false;
};

RecordingFinisher::RecordingFinisher()
    : state_(std::make_shared<State>()), workers_(RecordingManager::kFinishBound)
{
}

RecordingFinisher::~RecordingFinisher()
{
    {
        // Changed under the mutex, so a waiter cannot test its condition, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->done.notify_all();
}

void RecordingFinisher::finish(std::vector<MISOFileRecorderPtr> recorders)
{
    for (auto& r : recorders) {
        {
            std::lock_guard lock(state_->mutex);
            // Counted before the worker starts, so a wait begun right after finish already sees
            // this recorder as pending.
            ++state_->pending;
        }
        // A worker per recorder: the stop takes as long as the slowest file.
        workers_.start([state = state_, r = std::move(r)]() mutable {
            // The stop runs without the mutex, so that files close in parallel and pending() stays
            // quick. The worker holds its own reference to the state and needs nothing else of the
            // finisher.
            r->stopRecordingSync();
            // The worker gives up its reference before the count drops, so a wait that sees 0
            // knows that no worker still holds a recorder.
            r.reset();
            std::lock_guard lock(state->mutex);
            --state->pending;
            state->done.notify_all();
        });
    }
}

int RecordingFinisher::waitAll(Duration bound)
{
    std::unique_lock lock(state_->mutex);
    // On a timeout the count is returned as it stands. With three files of which one is still
    // being written, the result is 1.
    state_->done.wait_for(lock, bound, [&] { return state_->pending == 0; });
    return state_->pending;
}

void RecordingFinisher::afterAll(Duration bound, std::function<void(int left)> then)
{
    // Call this after finish: with nothing pending yet, the wait would end at once and report 0.
    workers_.start([state = state_, bound, then = std::move(then)] {
        int left;
        {
            std::unique_lock lock(state->mutex);
            state->done.wait_for(lock, bound, [&] { return state->pending == 0 || state->closing; });
            left = state->pending;
        }
        // Runs on the worker and outside the mutex, so the callback may use the finisher, but must
        // post to the main thread to touch the manager.
        then(left);
    });
}

int RecordingFinisher::pending() const
{
    std::lock_guard lock(state_->mutex);
    return state_->pending;
}

// ---- manager ----

RecordingManager::RecordingManager()
{
    auto& center = NotificationCenter::shared();
    // A reconnect is treated like the end of the meeting and stops the recording too.
    for (const char* name : {MOSCMeetingEndNotification, MOSCMeetingReconnectingNotification})
        notifications_.push_back(center.addObserver(QLatin1String(name), [this](const Notification&) { meetingEnded(); }));
}

RecordingManager::~RecordingManager()
{
    *alive_ = false;
    streamWatch_.clear();
    // Whatever still records is finished within the bound (the settings and
    // outputs are asked only then: at quit they may be gone already).
    if (!activeRecorders_.empty())
        finisher_.finish(detachActiveRecorders());
    // This also covers files of an earlier stopRecording that are still being closed.
    finisher_.waitAll(finishBound_);
}

std::vector<std::shared_ptr<MISOStream>> RecordingManager::streams() const
{
    // Without a stream model the list is empty, and callers then see no outputs instead of an
    // error.
    if (const auto model = settings().streamModel())
        return model->streams.get();
    return {};
}

QString RecordingManager::formatDuration(double seconds)
{
    // Negative, infinite and NaN input is shown as zero; the conversion to an integer below would
    // be undefined for the last two.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const auto whole = static_cast<long long>(seconds);
    // Cut off, not rounded, so the value stays below 100 and never has to carry into the seconds.
    // For 3725.5 seconds the parts are 1 hour, 2 minutes, 5 seconds and 50 hundredths, giving
    // 1:02:05.50; 65.25 seconds gives 01:05.25 without hours.
    const int hundredths = int((seconds - double(whole)) * 100.0);
    const long long hours = whole / 3600;
    const int minutes = int((whole % 3600) / 60);
    const int secs = int(whole % 60);
    if (hours == 0)
        return QString::asprintf("%02d:%02d.%02d", minutes, secs, hundredths);
    return QString::asprintf("%lld:%02d:%02d.%02d", hours, minutes, secs, hundredths);
}

QString RecordingManager::formattedDuration() const { return formatDuration(recordedDuration.get()); }

void RecordingManager::selectAllStreams()
{
    QSet<QUuid> ids;
    for (const auto& s : streams())
        ids.insert(s->id);
    // Replaces the whole selection, so ids of outputs that no longer exist drop out of it.
    settings().selectedStreamIDs.set(std::move(ids));
}

MISOFileRecorderPtr RecordingManager::makeRecorder(const MISOStream& stream, const QDateTime& startTime)
{
    auto& s = settings();
    MISOFileRecorderPtr r = recorderFactory ? recorderFactory() : MISOFileRecorder::create();
    r->setOutputDirectory(s.outputDirectory.get());
    // The start time is the same for all recorders of a recording, so their file names are
    // generated from one moment.
    r->setBaseFileName(s.generateFileName(stream.name.get(), startTime));
    r->setFormat(int(s.format.get()));
    r->setVideoCodecType(int(s.videoCodec.get()));
    // The setting is in megabits per second and the recorder takes bits, so 20 becomes 20000000.
    r->setVideoBitrate(std::int32_t(s.videoBitrateMbps.get() * 1'000'000.0));
    r->setPipelineDepth(std::int32_t(s.pipelineDepth.get()));
    r->setDelegate(RecordingDelegateProxy::shared());
    // An output that takes no audio, or a stream without an output, is recorded without sound.
    r->setAudioEnabled(stream.outputStream() && stream.outputStream()->destination().acceptsAudio());
    return r;
}

void RecordingManager::startRecording()
{
    // A start while the previous recording is still stopping is ignored, not queued.
    if (state.get() != RecordingManagerState::idle)
        return;
    auto& s = settings();
    // Refreshed first, because the writability and free space checks below read the values held in
    // the settings.
    s.refreshDiskSpace();
    if (!s.directoryIsWritable.get()) {
        const auto& text = s.directoryError.get();
        lastError.set(text && !text->isEmpty() ? *text : QStringLiteral("Output directory is not writable."));
        return;
    }
    std::vector<std::shared_ptr<MISOStream>> chosen;
    // Goes through the existing outputs, not the selected ids, so a selection made only of
    // vanished outputs counts as empty.
    for (const auto& stream : streams())
        if (s.selectedStreamIDs.get().contains(stream->id))
            chosen.push_back(stream);
    if (chosen.empty()) {
        lastError.set(QStringLiteral("No outputs selected for recording."));
        return;
    }
    // Refused before anything is made: a nearly full disk, a pairing the
    // container cannot hold (a document may carry one).
    if (s.totalSpaceBytes.get() > 0 &&
        double(s.availableSpaceBytes.get()) / double(s.totalSpaceBytes.get()) * 100.0 < 1.0) {
        lastError.set(QStringLiteral("Not enough disk space to record: less than 1% of the volume is free."));
        logMessage(1, QStringLiteral("Recording not started: less than 1% of the disk is free."));
        return;
    }
    if (const QString e = MISOFileRecorder::pairingError(int(s.format.get()), int(s.videoCodec.get()));
        !e.isEmpty()) {
        lastError.set(e);
        logMessage(1, QStringLiteral("Recording not started: ") + e);
        return;
    }
    lastError.set(std::nullopt);
    failedStreams.set({});
    const QDateTime startTime = Clock::shared().currentDateTime();
    recordingStartTime.set(startTime);
    // The running duration is measured from this time point; the date above is for display and
    // file names.
    startedAt_ = Clock::shared().now();

    QStringList refusals;
    for (const auto& stream : chosen) {
        MISOFileRecorderPtr r = makeRecorder(*stream, startTime);
        const auto& output = stream->outputStream();
        // The recorder joins the routes only once it has started. A stream without an output, or a
        // recorder that refuses, is left out while the others go on.
        if (output && r->startRecordingWithResolution(output->model().resolution.get())) {
            output->routes().setFileRecorder(r);
            activeRecorders_[stream->id] = r;
            activeRecorderStreamNames_[stream->id] = stream->name.get();
        } else {
            logMessage(1, QStringLiteral("Failed to start recording for output: ") + stream->name.get());
            const QString why = r->lastError();
            if (!why.isEmpty()) {
                logMessage(1, QStringLiteral("File recorder error: ") + why);
                refusals << stream->name.get() + QStringLiteral(": ") + why;
            }
        }
    }
    // The state is still idle here, so returning is enough and no timer has to be stopped.
    if (activeRecorders_.empty()) {
        QString text = QStringLiteral("Failed to start any recorders.");
        if (!refusals.isEmpty())
            text += QLatin1Char(' ') + refusals.front();
        lastError.set(text);
        return;
    }
    // The recording goes ahead with the outputs that did start; the refused ones are listed one
    // per line.
    if (!refusals.isEmpty())
        lastError.set(refusals.join(QLatin1Char('\n')));
    QSet<QUuid> ids;
    for (const auto& [id, r] : activeRecorders_)
        ids.insert(id);
    // The count and ids are set before the state, so an observer of the state finds them already
    // filled in.
    activeRecorderCount.set(int(activeRecorders_.size()));
    activeStreamIDs.set(ids);
    state.set(RecordingManagerState::recording);
    observeStreams();
    startDurationTimer();
    startDiskMonitor();
    startStrainPoll();
    logMessage(3, QStringLiteral("Recording started for %1 output(s), buffer %2 frames")
                      .arg(QString::number(activeRecorders_.size()), QString::number(s.pipelineDepth.get())));
}

// Follows the recorded outputs: enabled state and the size their output object sends.
void RecordingManager::observeStreams()
{
    // Dropping the old subscriptions first lets this be called again during a recording without
    // handling a change twice.
    streamWatch_.clear();
    std::weak_ptr<bool> alive = alive_;
    for (const auto& stream : streams()) {
        if (!activeRecorders_.count(stream->id))
            continue;
        // Held weakly, so that watching an output does not keep its stream alive.
        std::weak_ptr<MISOStream> weak = stream;
        streamWatch_.push_back(stream->enabled.observe([this, weak, alive](bool, bool) {
            if (alive.lock())
                if (auto s = weak.lock())
                    handleStreamDisabled(*s);
        }));
        if (const auto& output = stream->outputStream())
            streamWatch_.push_back(output->model().resolution.observe(
                [this, weak, alive](const MISOLibStreamResolution&, const MISOLibStreamResolution&) {
                    if (alive.lock())
                        if (auto s = weak.lock())
                            handleResolutionChange(*s);
                }));
    }
}

std::vector<MISOFileRecorderPtr> RecordingManager::detachActiveRecorders()
{
    // The watches go first, so no change of an output reaches a recorder that is being taken away.
    streamWatch_.clear();
    for (const auto& stream : streams())
        if (const auto& output = stream->outputStream())
            output->routes().setFileRecorder(nullptr);
    // The returned list keeps the recorders alive after the map is cleared, until the finisher has
    // stopped them.
    std::vector<MISOFileRecorderPtr> list;
    for (auto& [id, r] : activeRecorders_)
        list.push_back(r);
    activeRecorders_.clear();
    activeRecorderStreamNames_.clear();
    activeRecorderCount.set(0);
    activeStreamIDs.set({});
    return list;
}

void RecordingManager::stopRecording()
{
    if (state.get() != RecordingManagerState::recording)
        return;
    // Leaving the recording state first turns further calls into no-ops, for example when a second
    // recorder fails during the same stop.
    state.set(RecordingManagerState::stopping);
    durationTimer_.stop();
    diskMonitorTimer_.stop();
    lowDiskSpaceWarning.set(false);
    strainPollTimer_.stop();
    strainedOutputNames.set({});
    finisher_.finish(detachActiveRecorders());
    // The wait runs off the main thread; its outcome comes back to it.
    std::weak_ptr<bool> alive = alive_;
    // Must follow finish, which raises the count this wait depends on.
    finisher_.afterAll(finishBound_, [this, alive](int left) {
        runOnMainThread([this, alive, left] {
            // Checked here and not on the worker: the manager lives on the main thread, so it
            // cannot go away between this check and the lines below.
            if (!alive.lock())
                return;
            // Idle is reached even if some files are still open after the bound. A new recording
            // can then start while the finisher closes the old ones.
            state.set(RecordingManagerState::idle);
            recordingStartTime.set(std::nullopt);
            recordedDuration.set(0.0);
            if (left == 0)
                logMessage(3, QStringLiteral("Recording stopped and files finalized"));
            else
                logMessage(1, QStringLiteral("Recording stopped; %1 recorder(s) still finishing their files").arg(left));
        });
    });
}

void RecordingManager::stopRecordingSync()
{
    strainPollTimer_.stop();
    strainedOutputNames.set({});
    // When already stopping, the active recorders have been detached, so finish gets an empty list
    // and the wait below covers those handed over before.
    if (state.get() == RecordingManagerState::recording || state.get() == RecordingManagerState::stopping) {
        durationTimer_.stop();
        diskMonitorTimer_.stop();
        finisher_.finish(detachActiveRecorders());
    }
    // Files of this stop and of an earlier one still finishing.
    const int left = finisher_.waitAll(finishBound_);
    if (left > 0)
        logMessage(1, QStringLiteral("Quit: %1 recorder(s) still finishing their files").arg(left));
    // From idle only the wait above was needed, and the observables are left untouched.
    if (state.get() != RecordingManagerState::idle) {
        state.set(RecordingManagerState::idle);
        recordingStartTime.set(std::nullopt);
        recordedDuration.set(0.0);
    }
}

void RecordingManager::startDurationTimer()
{
    std::weak_ptr<bool> alive = alive_;
    durationTimer_.stop();
    durationTimer_.start(kDurationInterval, true, [this, alive] {
        if (alive.lock())
            updateDuration();
    });
}

void RecordingManager::updateDuration()
{
    if (!recordingStartTime.get())
        return;
    const double seconds = std::chrono::duration<double>(Clock::shared().now() - startedAt_).count();
    // Kept at 0 or above should the clock step behind the start.
    recordedDuration.set(seconds < 0 ? 0.0 : seconds);
}

void RecordingManager::startDiskMonitor()
{
    std::weak_ptr<bool> alive = alive_;
    diskMonitorTimer_.stop();
    diskMonitorTimer_.start(kDiskCheckInterval, true, [this, alive] {
        if (alive.lock())
            checkDiskSpace();
    });
}

void RecordingManager::checkDiskSpace()
{
    auto& s = settings();
    s.refreshDiskSpace();
    // A total of 0 means the size is not known. The check is skipped, as a percentage would divide
    // by zero, and the warning stays as it was.
    if (s.totalSpaceBytes.get() == 0)
        return;
    // With 500 GB in total, 4 GB free is 0.8 percent and stops the recording. 20 GB free is 4
    // percent and raises the warning if the threshold is 5.
    const double percent = double(s.availableSpaceBytes.get()) / double(s.totalSpaceBytes.get()) * 100.0;
    if (percent < 1.0) {
        logMessage(1, QStringLiteral("Disk space critically low (<1%). Auto-stopping recording."));
        // stopRecording also clears the low space warning, so the return must skip the line that
        // would set it again.
        stopRecording();
        return;
    }
    lowDiskSpaceWarning.set(percent < s.lowDiskWarningPercent.get());
}

void RecordingManager::startStrainPoll()
{
    strainedOutputNames.set({});
    std::weak_ptr<bool> alive = alive_;
    strainPollTimer_.stop();
    strainPollTimer_.start(kStrainPollInterval, true, [this, alive] {
        if (alive.lock())
            pollStrain();
    });
}

void RecordingManager::pollStrain()
{
    // Built anew at each poll, so an output whose encoder has caught up disappears from the list.
    QStringList names;
    for (const auto& [id, r] : activeRecorders_) {
        if (!r->isUnderStrain())
            continue;
        const auto it = activeRecorderStreamNames_.find(id);
        // Without a stored name, the first eight characters of the id stand in: an id starting
        // with 3f2a9c01 shows as Output 3F2A9C01.
        names << (it != activeRecorderStreamNames_.end()
                      ? it->second
                      : QStringLiteral("Output ") + id.toString(QUuid::WithoutBraces).toUpper().left(8));
    }
    strainedOutputNames.set(names);
}

void RecordingManager::handleResolutionChange(const MISOStream& stream)
{
    // Outputs that are not being recorded are ignored, so this may be called for any stream.
    const auto it = activeRecorders_.find(stream.id);
    if (it == activeRecorders_.end() || !stream.outputStream())
        return;
    it->second->segmentToNewFileWithResolution(stream.outputStream()->model().resolution.get());
}

void RecordingManager::handleOutputTypeChange(const MISOStream& stream)
{
    const auto it = activeRecorders_.find(stream.id);
    const auto& output = stream.outputStream();
    if (it == activeRecorders_.end() || !output)
        return;
    // The recorder is off the routes while it changes to the new file, and goes back on only
    // afterwards.
    output->routes().setFileRecorder(nullptr);
    it->second->segmentToNewFileWithResolution(output->model().resolution.get());
    output->routes().setFileRecorder(it->second);
    // The subscriptions are tied to the output object they were made on, so they are made again
    // for the present one.
    observeStreams();
}

void RecordingManager::handleStreamDisabled(const MISOStream& stream)
{
    const auto it = activeRecorders_.find(stream.id);
    if (it == activeRecorders_.end())
        return;
    // Handles both directions, as it runs on each change of the enabled state. A paused recorder
    // stays active and on its routes, so the stop still finishes its file.
    if (!stream.enabled.get()) {
        it->second->pauseRecording();
        logMessage(3, QStringLiteral("Recording paused for disabled output: ") + stream.name.get());
    } else {
        it->second->resumeRecording();
        logMessage(3, QStringLiteral("Recording resumed for re-enabled output: ") + stream.name.get());
    }
}

void RecordingManager::meetingEnded()
{
    if (state.get() != RecordingManagerState::recording)
        return;
    logMessage(3, QStringLiteral("Meeting ended, auto-stopping recording"));
    stopRecording();
}

void RecordingManager::recorderFailed(const MISOFileRecorder* recorder, const QString& error)
{
    // Set even when the recorder is no longer active, so a failure reported after a stop is still
    // shown.
    lastError.set(error);
    // The loop only marks the failed output. The stop has to wait until after it, because stopping
    // clears the map being walked here.
    for (const auto& [id, r] : activeRecorders_) {
        if (r.get() != recorder)
            continue;
        // Changed in a copy and set as a whole, so that observers of the map are told.
        auto failed = failedStreams.get();
        failed.insert(id, error);
        failedStreams.set(failed);
        if (state.get() == RecordingManagerState::recording)
            logMessage(1, QStringLiteral("Recording failed for output: %1. Auto-stopping recording.")
                              .arg(activeRecorderStreamNames_[id]));
    }
    // The failed recorder has closed its file and records nothing more; the
    // others write to the same disk. All stop together, as they started.
    stopRecording();
}

} // namespace mivo
