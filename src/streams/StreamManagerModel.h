#pragma once
// The ordered list of ISO video outputs, the destinations the output library
// offers with their availability, the capture engine's fields that views
// read, the global video-loss settings, and the stream store of the
// settings document ("streamStore").
//
// Main thread only. Setters notify only on a real change (lists element by
// element). Work that belongs to the model's neighbours (the stream
// manager's count change, auto-assign, recording selection, the video-loss
// picture) is reached through the hooks below, which the composition root
// or the owning manager sets.

#include "streams/MISOStream.h"
#include "streams/VideoLossSettings.h"

#include "misolib/StreamOutput.h"

#include "core/Clock.h"
#include "core/GlobalProperties.h"
#include "core/Observable.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

enum class MISOStreamManagerState : int { OFF = 0, RUNNING = 1, REQUESTING_PERMISSION = 2 };

class StreamManagerModel : public std::enable_shared_from_this<StreamManagerModel> {
    struct Token {};

public:
    static std::shared_ptr<StreamManagerModel> create();
    explicit StreamManagerModel(Token);
    ~StreamManagerModel();

    // The program's one model (the stream manager's), made on first use;
    // tests install their own.
    static StreamManagerModel& shared();
    static std::shared_ptr<StreamManagerModel> sharedPtr();
    static void setShared(std::shared_ptr<StreamManagerModel> model);
    StreamManagerModel(const StreamManagerModel&) = delete;
    StreamManagerModel& operator=(const StreamManagerModel&) = delete;

    static constexpr int maximumOutputCount = GlobalProperties::videoOutputsMax;
    static const QSet<QString>& appManagedTooltipStrings();

    using Availability = std::map<MISOLibStreamOutputPtr, bool>; // keyed by object identity
    Observable<Availability> availableStreamOutputsDict{Availability{}};
    Observable<std::vector<MISOLibStreamOutputPtr>> streamOutputList{std::vector<MISOLibStreamOutputPtr>{}};
    Observable<MISOStreamManagerState> state{MISOStreamManagerState::OFF};
    Observable<QString> stateString{QString()};
    Observable<std::vector<MISOStreamPtr>> streams{std::vector<MISOStreamPtr>{}};
    Observable<bool> isDebouncing{false};
    Observable<bool> doCropWithBlack{false};
    const VideoLossSettingsPtr globalVideoLoss = VideoLossSettings::make();

    bool perOutputVideoLossEnabled() const { return perOutputVideoLossEnabled_.get(); }
    Observable<bool>& perOutputVideoLossEnabledProperty() { return perOutputVideoLossEnabled_; }
    // Its change handling runs on every write, also of an equal value.
    void setPerOutputVideoLossEnabled(bool enabled);
    // Sets the global override flag (filling the default disc colour when needed).
    void setProfilePictureOverrideInitialsBgColor(bool enabled);

    // ---- hooks for the neighbours ----
    std::function<void()> onGlobalVideoLossChange;              // re-applies the loss picture
    std::function<void(bool)> onPerOutputVideoLossEnabledWrite; // every write of the flag
    std::function<void(const MISOStreamPtr&)> selectNewOutputForRecording; // when new outputs are selected by default
    std::function<void()> autoAssignEvaluator;
    // Whether a card channel (its "persistentIDObject" and "channelIndex") is
    // captured as an input; such a channel cannot be chosen as an output.
    std::function<bool(const QVariant& persistentID, int channelIndex)> cardInputClaim;
    // The picker tooltip of a destination that is the card used as the
    // meeting camera ("In use as SDI Input", "In use as AJA Input"), or empty
    // for any other; such a destination cannot be chosen as an output.
    std::function<QString(const MISOLibStreamOutput& destination)> cameraSourceClaim;
    std::function<void(int)> updateStreamCountTo; // the stream manager's count change
    // Disk recording of a stream: a new file at a new size or on a new output
    // object, and a pause while the stream is disabled (every write of `enabled`).
    // The program sets only the output-object hook: its recording manager
    // watches the recorded streams' size and enabled flag itself.
    std::function<void(const MISOStreamPtr&)> recordingResolutionChanged;
    std::function<void(const MISOStreamPtr&)> recordingOutputTypeChanged;
    // A stream's output object was replaced (after the stream chose its
    // embedded audio): the loss picture, the tally mirror and the like move
    // to the new object.
    std::function<void(const MISOStreamPtr&)> outputStreamReplaced;
    std::function<void(const MISOStreamPtr&)> recordingStreamEnabledWritten;
    std::function<bool(const QUrl&)> validateVideoOffImageURL; // false refuses the URL
    // The operator's choice of input mode (the follower's `setMode`): its
    // handling runs even for the mode the stream already has.
    std::function<void(const MISOStreamPtr&, MISOStreamInputMode)> modeChooser;

    // ---- capture rights, set by their owner ----
    // Whether the meeting lets this program capture raw video now.
    std::function<bool()> canCaptureProvider;
    // 0: raw recording, 1: raw live stream.
    std::function<int()> captureModeProvider;
    bool canCapture() const { return canCaptureProvider && canCaptureProvider(); }
    int captureMode() const { return captureModeProvider ? captureModeProvider() : 0; }
    // The meeting client's own check for the capture mode in use.
    bool sdkAllowsCapture();
    static constexpr Duration kSdkCheckReuse = std::chrono::milliseconds(250);

    // The application's default embedded audio (Off until its owner says otherwise).
    std::function<MISOAudioMode()> embeddedAudioDefaultModeProvider;
    MISOAudioMode embeddedAudioDefaultMode() const
    {
        return embeddedAudioDefaultModeProvider ? embeddedAudioDefaultModeProvider() : MISOAudioMode::Off;
    }

    // ---- renderers ----
    // What leaving RUNNING does to the list: every stream, in list order,
    // drops its renderer, shows its loss picture and expects the loss
    // `reason`. The capture engine does the same steps through its
    // neighbour hooks (MOSCStreamManager::teardownStreams), so its tests can
    // watch them; this direct form serves callers without the engine.
    void destroyAllRenderers(const QString& reason = QStringLiteral("capture engine stopped"));
    // Every stream re-evaluates its renderer (in a later main-thread turn,
    // once for a burst of triggers).
    void scheduleRendererEvaluation();
    static constexpr Duration kStatisticsInterval = std::chrono::seconds(1);
    // The statistics tick (frame figures to the participants), also on demand.
    void publishFrameStatistics();

    void applyGlobalVideoLossChange();
    void evaluateAutoAssignments();
    // Sets the mode as the operator's choice (through `modeChooser`; without
    // one the mode is assigned, which does nothing for the current mode).
    void chooseMode(const MISOStreamPtr& stream, MISOStreamInputMode mode);

    // ---- the list ----
    void append(const MISOStreamPtr& stream);
    void insertStream(const MISOStreamPtr& stream, int index);
    void remove(const MISOStreamPtr& stream);
    void removaAll();
    QString uniqueName(const QString& name, const MISOStream* excluding) const;
    // The name of a new output made without one: "MivoISO <count + 1>", made unique.
    QString nextDefaultStreamName() const;
    // The copy of `stream`, placed right after `index` (or at the end).
    MISOStreamPtr duplicate(const MISOStreamPtr& stream, int index);
    // Ends the stream's work, then takes it out of the list (when listed).
    void deleteStream(const MISOStreamPtr& stream);
    // The stream with this id, or null.
    MISOStreamPtr streamWithID(const QUuid& id) const;

    // ---- destinations ----
    // Schedules a refresh of the destination list on the main thread.
    void updateStreamOutputList();
    // The refresh itself.
    void refreshStreamOutputList();

    // ---- the stream store ----
    void loadSettings(const QJsonObject& store);
    QJsonObject encode() const;

private:
    void adopt(const MISOStreamPtr& stream);

    Observable<bool> perOutputVideoLossEnabled_{false};
    bool refreshPending_ = false;
    bool evaluationPending_ = false;
    // An answer holds only for the circumstances it was given in: a change of
    // the capture mode, the program's own right or the engine's state asks again.
    struct SdkCheck {
        TimePoint at;
        int mode = 0;
        bool canCapture = false;
        MISOStreamManagerState state = MISOStreamManagerState::OFF;
        bool allowed = false;
    };
    std::optional<SdkCheck> sdkCheck_;
    bool recheckPending_ = false;
    Subscription stateObserver_;
    std::vector<Subscription> hardwareObservers_;
    Timer statisticsTimer_;
};

// Names the model as the owner of "streamStore" in the settings document.
void registerStreamStore(std::function<StreamManagerModel*()> resolve);

} // namespace mivo
