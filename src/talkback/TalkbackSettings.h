#pragma once
// The operator's talkback settings and their store ("talkbackStore"): the
// switches (meeting-microphone suppression, the capture's noise suppression
// and echo cancellation, ducking and its trigger) kept here, and with them
// the enable switch, the ducking levels and the pending latches, which their
// owners keep. Channels, selections, latches of open channels and session
// state are never stored. Main thread only.

#include "talkback/DuckingTrigger.h"

#include "core/Observable.h"

#include <QJsonObject>

#include <memory>

namespace mivo {

class TalkbackCaptureSettings;
class TalkbackDuckingLevels;
class TalkbackViewModel;

class TalkbackSettings {
public:
    static constexpr float kDefaultNoiseSuppressionLevel = 50.0f;

    TalkbackSettings(TalkbackViewModel& view, TalkbackDuckingLevels& levels);
    ~TalkbackSettings();
    TalkbackSettings(const TalkbackSettings&) = delete;
    TalkbackSettings& operator=(const TalkbackSettings&) = delete;

    Observable<bool> suppressMeetingMic{false};
    Observable<bool> noiseSuppressionEnabled{false};
    Observable<float> noiseSuppressionLevel{kDefaultNoiseSuppressionLevel};
    Observable<bool> echoCancellationEnabled{false};
    // Echo cancellation was asked for and could not run (not stored).
    Observable<bool> echoCancellationFailed{false};
    Observable<bool> isDuckingEnabled{true};
    Observable<DuckingTrigger> duckingTrigger{DuckingTrigger::audioDetected};

    QJsonObject encode() const;
    // A value of the wrong kind is named in the log and leaves what it would set as it is.
    void loadSettings(const QJsonObject& store);
    // Drops the pending latches and ducking levels of outputs that are gone.
    void pruneDeletedStreamState();

    // What applies the capture's cleaning switches; a session switches it on
    // with them and off at its end. Set by the capture settings object itself.
    void attachCaptureSettings(TalkbackCaptureSettings* settings) { captureSettings_ = settings; }
    // Kept for as long as these settings live.
    void adoptCaptureSettings(std::unique_ptr<TalkbackCaptureSettings> settings);
    TalkbackCaptureSettings* captureSettings() const { return captureSettings_; }

private:
    TalkbackViewModel& view_;
    TalkbackDuckingLevels& levels_;
    TalkbackCaptureSettings* captureSettings_ = nullptr;
    // Last, so it goes first: its observations of the switches above end
    // while they still exist.
    std::unique_ptr<TalkbackCaptureSettings> ownedCaptureSettings_;
};

} // namespace mivo
