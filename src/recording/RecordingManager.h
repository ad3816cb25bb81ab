#pragma once
// Records the selected ISO outputs to files on local disk, one file
// recorder of the output library per output. All recorders of a recording
// start together with one start time and stop together. The manager keeps
// the recording state, the running duration, the outputs being recorded,
// the low-disk warning, the last error and the outputs whose encoder cannot
// keep up; it stops by itself below 1 % free disk, when the meeting ends or
// starts reconnecting, at once when a recorder fails (a full disk, a write
// error: the recorders write to one disk, and one that failed records
// nothing more), and, with a bounded wait, at quit.
//
// Main thread, except the recorder delegate (any thread: it logs and posts
// to the main thread) and the finishing of files, which runs on worker
// threads with a bounded wait (35 s).

#include "recording/RecordingSettings.h"

#include "misolib/FileRecorder.h"

#include "core/Clock.h"
#include "core/TrackedWorkers.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MISOStream;
class StreamManagerModel;

enum class RecordingManagerState { idle, recording, stopping };

// The delegate of every recorder.
class RecordingDelegateProxy final : public MISOFileRecorderDelegate {
public:
    static std::shared_ptr<RecordingDelegateProxy> shared();
    void fileRecorderDidStart(MISOFileRecorder& recorder) override;
    void fileRecorderDidStop(MISOFileRecorder& recorder) override;
    void fileRecorderDidFailWithError(MISOFileRecorder& recorder, const QString& error) override;
    void fileRecorderDidSegmentToNewFile(MISOFileRecorder& recorder, const QString& path) override;
};

// Recorders whose files are being finished on tracked worker threads (the
// quit waits for them within its bound; none is ever detached before).
class RecordingFinisher {
public:
    RecordingFinisher();
    // Wakes whoever still waits (`afterAll`) and waits for the workers
    // within the finishing bound.
    ~RecordingFinisher();
    RecordingFinisher(const RecordingFinisher&) = delete;
    RecordingFinisher& operator=(const RecordingFinisher&) = delete;

    // Starts finishing `recorders` in parallel (each on its own worker).
    void finish(std::vector<MISOFileRecorderPtr> recorders);
    // Waits until every recorder handed over so far has closed its files, or
    // `bound` has passed. Returns how many are still finishing.
    int waitAll(Duration bound);
    // The same wait on a worker of its own; `then` gets what is left.
    void afterAll(Duration bound, std::function<void(int left)> then);
    int pending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    TrackedWorkers workers_; // last: its destructor waits for the threads above
};

class RecordingManager : public SharedInstance<RecordingManager> {
public:
    static constexpr Duration kDurationInterval = std::chrono::milliseconds(100);
    static constexpr Duration kDiskCheckInterval = std::chrono::seconds(30);
    static constexpr Duration kStrainPollInterval = std::chrono::seconds(2);
    static constexpr Duration kFinishBound = std::chrono::seconds(35);

    RecordingManager();
    ~RecordingManager();
    RecordingManager(const RecordingManager&) = delete;
    RecordingManager& operator=(const RecordingManager&) = delete;

    // ---- observable state ----
    Observable<RecordingManagerState> state{RecordingManagerState::idle};
    Observable<std::optional<QDateTime>> recordingStartTime{std::nullopt};
    Observable<double> recordedDuration{0.0};
    Observable<int> activeRecorderCount{0};
    Observable<QSet<QUuid>> activeStreamIDs{QSet<QUuid>{}};
    Observable<bool> lowDiskSpaceWarning{false};
    Observable<std::optional<QString>> lastError{std::nullopt};
    Observable<QStringList> strainedOutputNames{QStringList{}};
    // Outputs whose recorder failed in the last recording, with the failure
    // (their badge shows it until the next start).
    Observable<QMap<QUuid, QString>> failedStreams{QMap<QUuid, QString>{}};

    RecordingSettings& settings() const { return RecordingSettings::shared(); }
    // The output list (the settings' stream model).
    std::vector<std::shared_ptr<MISOStream>> streams() const;

    // ---- for the views ----
    void startRecording();
    void stopRecording();
    // Quit: stops at once and waits (at most the bound) until every file,
    // also of an earlier stop still finishing, is closed.
    void stopRecordingSync();
    void selectAllStreams();
    QString formattedDuration() const;
    static QString formatDuration(double seconds);

    // ---- for the outputs ----
    void handleResolutionChange(const MISOStream& stream);
    void handleOutputTypeChange(const MISOStream& stream);
    void handleStreamDisabled(const MISOStream& stream);
    void meetingEnded();

    // Timer work, also called by tests.
    void updateDuration();
    void checkDiskSpace();
    void pollStrain();

    // Main thread, from the delegate: a recorder reported a failure; the
    // recording stops.
    void recorderFailed(const MISOFileRecorder* recorder, const QString& error);

    const std::map<QUuid, MISOFileRecorderPtr>& activeRecorders() const { return activeRecorders_; }
    RecordingFinisher& finisher() { return finisher_; }
    // The bound of each wait for finishing files (tests shorten it).
    void setFinishBound(Duration bound) { finishBound_ = bound; }
    // Makes the recorders (tests hand in their own).
    std::function<MISOFileRecorderPtr()> recorderFactory;

private:
    MISOFileRecorderPtr makeRecorder(const MISOStream& stream, const QDateTime& startTime);
    std::vector<MISOFileRecorderPtr> detachActiveRecorders();
    void startDurationTimer();
    void startDiskMonitor();
    void startStrainPoll();
    void observeStreams();

    std::map<QUuid, MISOFileRecorderPtr> activeRecorders_;
    std::map<QUuid, QString> activeRecorderStreamNames_;
    TimePoint startedAt_{};
    Timer durationTimer_, diskMonitorTimer_, strainPollTimer_;
    RecordingFinisher finisher_;
    Duration finishBound_ = kFinishBound;
    std::vector<Subscription> notifications_;
    std::vector<Subscription> streamWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
