#pragma once
// One ISO video output: what it shows (input mode, participant, selection),
// where it goes (its output object), how it is labelled and processed, and
// its record in the stream store.
//
// The record, its constructors, its duplicate and its stored form live here.
// The renderer, the frame path and the source-following handlers build on
// these fields. Main thread, except where a field says otherwise.

#include "streams/MISOHasSelector.h"
#include "streams/StreamAutoCropTap.h"
#include "streams/StreamFrameReceiver.h"
#include "streams/VideoLossSettings.h"

#include "video/autocrop/AutoCropEngine.h"
#include "video/types/PAEnumerations.h"

#include "misolib/Resolution.h"
#include "misolib/StreamOutput.h"
#include "participants/Participant.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class MivoSDK;

namespace mivo {

class StreamManagerModel;

enum class MISOStreamInputMode : int {
    Participant = 0,
    ScreenShare = 1,
    ActiveSpeaker = 2,
    Spotlight = 3,
    UniqueSpeaker = 4,
    GalleryIndex = 5,
    ActiveScreenshare = 6,
};
inline constexpr int kStreamInputModeCount = 7;

// What a mode selects: positions titled "Spotlight 1".."9" or "Gallery
// Position 1".."49" (none in other modes), the unit's name ("Participant",
// "Spotlight", "Gallery Position", empty), and whether it is a participant
// (Participant and Screen Share).
QStringList streamSelectionOptions(MISOStreamInputMode mode);
QString streamSelectionUnitType(MISOStreamInputMode mode);
bool streamSelectionIsParticipant(MISOStreamInputMode mode);

// Every mode but Gallery Index, in value order: the mode pickers' entries.
const std::vector<MISOStreamInputMode>& streamInputModePickerCases();
QString streamInputModeLabel(MISOStreamInputMode mode);
// "system:<symbol>" or "app:<image>".
QString streamInputModeImageIcon(MISOStreamInputMode mode);

enum class MISOAudioMode : int { Off = 0, ISO = 1, Mix = 2 };
inline constexpr int kAudioModeCount = 3;

// The manual crop kept aside while auto-crop runs.
struct ManualCropSnapshot {
    float scale = 1, panX = 0, panY = 0, rotation = 0;
};

class MISOStream;
using MISOStreamPtr = std::shared_ptr<MISOStream>;

class MISOStream : public std::enable_shared_from_this<MISOStream>, public MISOHasSelector {
    struct Token {};

public:
    // A new default output object, empty name. Writes "SS initing v1" and
    // "done initing" to standard output.
    static MISOStreamPtr create();
    // A new output object made with that name; the name is stored directly.
    static MISOStreamPtr create(const QString& name);
    // The given output object; the name goes through its setter.
    static MISOStreamPtr create(const QString& name, MISOLibStreamOutputPtr device);
    static MISOStreamPtr create(const QString& name, MISOStreamInputMode mode, MISOLibStreamOutputPtr device,
                                MISOAudioMode audioMode);

    MISOStream(Token, MISOLibStreamOutputPtr output);
    ~MISOStream();
    MISOStream(const MISOStream&) = delete;
    MISOStream& operator=(const MISOStream&) = delete;

    // ---- the record (declaration order of the stored record) ----
    QUuid id = QUuid::createUuid();
    Observable<bool> acceptsAudio{false};
    Observable<MISOLibStreamResolution> resolution{MISOLibStreamResolution{}};
    // Its handler runs on every write (a disable always re-forces the loss picture).
    Observable<bool> enabled{true, NotifyPolicy::OnEveryAssignment};

    const MISOLibStreamOutputPtr& outputStream() const { return outputStream_; }
    // Replaces the output object: the committed picture moves over, the
    // frame route switches before the old object stops, and the old object
    // is destroyed (it stays allocated until the frame thread has left it).
    void setOutputStream(MISOLibStreamOutputPtr output);
    // Counts replacements of the output object (views observe it).
    Observable<std::uint64_t> outputStreamChanges{0};

    // This output's own video-loss settings; none means the global ones apply.
    VideoLossSettingsPtr videoLoss;
    // Points the own settings' onChange at this stream (held weakly).
    void rewireVideoLossOnChange();
    // Runs on every assignment to the own settings (re-applies the loss picture).
    std::function<void()> onOwnVideoLossChange;

    Observable<bool> useDefaultAudioMode{true};
    Observable<std::optional<MISOAudioMode>> lastManuallySelectedAudioMode{std::nullopt};
    Observable<MISOAudioMode> audioMode{MISOAudioMode::Off};
    // Every assignment runs the mode's handling, the same mode again included.
    Observable<MISOStreamInputMode> mode{MISOStreamInputMode::Participant, NotifyPolicy::OnEveryAssignment};
    // `isAutoAssign`, `participant` and `selectionIndex` come from MISOHasSelector.
    Observable<QString> name{QString()};
    Observable<bool> tallyOnProgram{false};
    Observable<bool> tallyOnPreview{false};
    Observable<PANameTagNameMode> overlayNameMode{PANameTagNameMode::automatic};
    Observable<QString> overlayNameOverride{QString()};
    Observable<bool> showOverlayName{false};
    std::optional<ManualCropSnapshot> manualCropSnapshot;
    Observable<bool> autoCropEnabled{false};
    Observable<bool> autoCropShowGuides{false};
    Observable<bool> autoCropShowFaceGuides{true};
    Observable<bool> autoCropShowTargetSizeGuide{true};
    Observable<bool> autoCropShowOverscanHorizontalGuide{true};
    Observable<bool> autoCropShowOverscanVerticalGuide{true};
    Observable<double> autoCropTargetSize{0.55};
    Observable<double> autoCropTargetVertical{0.15};
    Observable<PAAutoCropResponsiveness> autoCropResponsiveness{PAAutoCropResponsiveness::medium};
    Observable<bool> autoCropExtendHorizontal{false};
    Observable<bool> autoCropExtendVertical{false};
    Observable<double> autoCropOverscanHorizontal{0.0};
    Observable<double> autoCropOverscanVertical{0.0};
    Observable<bool> autoCropScaleOutOnLostFace{true};

    // The persistent id of a manually assigned participant who went offline
    // and is kept on this output (auto-assign); not stored.
    std::optional<QString> manuallyAssignedOfflinePersistentID;

    // ---- the selector (modes 0 and 1 select a participant, 3 and 5 a position) ----
    QStringList selectionOptions() const override { return streamSelectionOptions(mode.get()); }
    bool selectionIsParticipant() const override { return streamSelectionIsParticipant(mode.get()); }
    QString selectionUnitType() const override { return streamSelectionUnitType(mode.get()); }
    [[nodiscard]] Subscription observeSelectionKind(std::function<void()> fn) override;

    int cMode() const { return int(mode.get()); }
    int audioModeInt() const { return int(audioMode.get()); }

    // The face tracker of this output, made with it and never replaced.
    const std::shared_ptr<AutoCropEngine> autoCropEngine = std::make_shared<AutoCropEngine>();
    // The face-framing engine fed with each frame while auto-crop is on
    // (set by video processing; none: frames are not looked at for faces).
    void setAutoCropIngest(std::shared_ptr<StreamAutoCropIngest> engine);

    // Resets the face tracker of this output while auto-crop is off (on load
    // and on duplicate).
    void clearAutoCropEngine()
    {
        ++autoCropClears_;
        autoCropEngine->clear();
    }
    int autoCropClears() const { return autoCropClears_; }

    // Ends the output's work: disables the stream and destroys its output
    // object, unless `destroyOutput` is false (the object lives on in another
    // stream, as a device restored by a settings load). Safe to call again.
    void destroy(bool destroyOutput = true);

    // ---- the renderer (main thread) ----
    // The list this stream belongs to (engine state, capture rights).
    void attachModel(const std::shared_ptr<StreamManagerModel>& model);
    // Configures the stream from its output object (name, audio, resolution);
    // the work runs in a later main-thread turn.
    void setUpOutput();
    // The embedded audio of a new output object: `defaultMode` or the
    // operator's remembered choice where it takes audio, else Off (the
    // choice remembered for the next object that does).
    void chooseEmbeddedAudioForNewOutput(MISOAudioMode defaultMode);
    // Decides whether the renderer should run, and subscribes or destroys it.
    void userUpdated();
    // Creates (or reuses) the renderer and subscribes the shown source.
    void doRendererSubscribe();
    // Unsubscribes and destroys the renderer; no frame callback runs afterwards.
    void destroyRenderer();
    // The capture engine changed state, or a raw recording started.
    void streamManagerStatusChanged();
    bool hasRenderer() const { return renderer_ != nullptr; }
    MivoSDKRenderer* renderer() const { return renderer_; }
    int retryAttempts() const { return retryAttempts_; }
    bool tooManySharesError() const { return tooManySharesError_; }
    static constexpr int kMaxResubscribeAttempts = 11;
    static constexpr Duration kResubscribeDelay = std::chrono::milliseconds(100);

    // ---- expected video loss ----
    void enterExpectedVideoLoss(const QString& reason);
    void exitExpectedVideoLoss(const QString& reason);
    bool expectedLossActive() const { return receiver_->expectedLossActive(); }
    const QString& expectedLossReason() const { return expectedLossReason_; }
    // "none", or the shown participant's id wrapped for the log.
    QString partTag() const;
    bool amShareType() const;

    // ---- frames and status (read on the main thread) ----
    int currentWidth() const { return receiver_->currentWidth(); }
    int currentHeight() const { return receiver_->currentHeight(); }
    float rcvdFPS() const { return receiver_->rcvdFPS(); }
    bool recieveIsInError() const;
    QString recieveStatus() const;
    QString sendStatus() const;
    // Why its destination does not send ("" when nothing is wrong).
    QString sendProblem() const;
    bool sendIsInError() const { return false; }
    // The statistics tick: the frame figures go to the shown participant,
    // and what the frame thread noted (loss recovered, data on) is handled.
    void publishFrameStatistics();
    StreamFrameReceiver& frameReceiver() { return *receiver_; }
    const StreamFrameReceiver& frameReceiver() const { return *receiver_; }

    // ---- duplicate and stored form ----
    // The duplicate: a fresh unique "MivoISO <n>" name, a like output object,
    // the mode, audio mode, own video loss and auto-crop settings; enabled,
    // with no participant, selection or auto-assign.
    MISOStreamPtr copy(const StreamManagerModel& model) const;

    QJsonObject encode() const;
    // Reads one stored entry. Each unreadable key takes its default and the
    // reason goes to the log (prefixed "[Stream] "); an unreadable output
    // archive gives a default output object and keeps the entry.
    static MISOStreamPtr decode(const QJsonObject& entry);

    // ---- class operations ----
    static QStringList getInputModeStrings();
    static QStringList getISOAudioModeStrings();
    // The mode value of picker entry `index`, or -1 out of range.
    static int pickerInputModeRawValue(int index);
    // The SDK resolution tier a renderer is asked for.
    static int mivoResolutionFrom(const MISOLibStreamResolution& resolution);

private:
    void wire();
    void startUpLater();
    // The receiver's and the face tracker's settings (the frame thread reads them).
    void publishFrameSettings();
    void routeMedia(const MISOLibStreamOutputPtr& old);
    // The routes from the renderer's frames this stream wants now.
    media::RoutePlan routePlan() const;
    // What goes with the plan when `old` is replaced by the current object.
    media::RouteHandOver handOverFrom(const MISOLibStreamOutput& old) const;
    void resolutionChanged(const MISOLibStreamResolution& value);
    void enabledWritten(bool value);
    void runSetUpOutput();

    MISOLibStreamOutputPtr outputStream_;
    int autoCropClears_ = 0;
    bool destroyed_ = false;
    bool quiet_ = false; // the destructor: no log lines any more

    // Declared before the renderer state: it outlives every callback.
    std::unique_ptr<StreamFrameReceiver> receiver_ = std::make_unique<StreamFrameReceiver>();
    media::RouteOwner routeOwner_ = receiver_->core().newOwner();
    std::weak_ptr<StreamManagerModel> model_;
    // The face tracker's tap while an engine is set; routed while auto-crop is on.
    std::shared_ptr<StreamAutoCropTap> autoCropTap_;
    media::EndpointId autoCropTapId_;
    std::shared_ptr<MivoSDK> rendererSDK_; // the client that made the renderer
    MivoSDKRenderer* renderer_ = nullptr;
    std::mutex rawDataLock_; // renderer creation, subscription and teardown
    Timer retryTimer_;
    int retryAttempts_ = 0;
    bool tooManySharesError_ = false;
    QString expectedLossReason_;
    std::uint64_t framesAtLastTick_ = 0;
    bool receivingAtLastTick_ = false;
    std::vector<Subscription> notificationObservers_; // the notification centre and the library
    std::vector<Subscription> observers_;             // the stream's own properties
};

} // namespace mivo
