#pragma once
// The talkback settings that clean the inputs' capture: noise suppression
// (on/off and a level in percent) and echo cancellation (on/off), passed to
// the capture side whenever the operator, a controller or a settings load
// changes them, whether or not a talkback session runs. The capture side
// cleans what both talkback and the meeting microphone hear.
//
// Echo cancellation needs to know where the meeting plays (its speaker):
// only when that speaker is one of the sound server's outputs is there a
// far end to cancel. The speaker is looked up when echo cancellation is
// switched on (and on `updateEchoCancellationReferenceDevice`); a speaker
// that cannot be found leaves the previous answer in place.
//
//   TalkbackCaptureSettings settings(model, {.setNoiseSuppression = ..., .setEchoCancellation = ...,
//                                            .setReferenceDevice = ..., .speaker = ..., .outputs = ...});
//
// Main thread. The model must outlive this object.

#include "audio/processing/EchoReferenceMatch.h"

#include "core/Observable.h"

#include <functional>
#include <vector>

namespace mivo {

class TalkbackModel;

class TalkbackCaptureSettings {
public:
    struct Speaker {
        QString deviceId;
        QString deviceName;
    };
    struct Target {
        std::function<void(bool enabled, float level)> setNoiseSuppression;
        std::function<void(bool enabled)> setEchoCancellation;
        // The resolved output device (the sound server's number; 0 is a device).
        std::function<void(std::uint32_t audioDeviceID)> setReferenceDevice;
        // The meeting's speaker and the outputs it may be.
        std::function<Speaker()> speaker;
        std::function<std::vector<audioproc::OutputDeviceRecord>()> outputs;
        // The sound server's default output, if it has one.
        std::function<std::optional<std::uint32_t>()> defaultOutput;
    };

    TalkbackCaptureSettings(TalkbackModel& model, Target target);
    ~TalkbackCaptureSettings();

    // A session starts: the capture side gets the settings and the speaker
    // is looked up again (it may have changed while no session ran).
    void sessionStarted();
    // A session ends: both cleaning stages are switched off (the level stays).
    void sessionEnded();

    void applyNoiseSuppressionSettings(bool enabled, float level);
    void updateEchoCancellationReferenceDevice();
    // The level as the log line writes it: the fraction dropped, clamped to
    // the 64-bit range, "not a number" for what is none.
    static QString levelText(float level);

private:
    TalkbackModel& model_;
    Target target_;
    Subscription noiseEnabled_, noiseLevel_, echo_;
};

} // namespace mivo
