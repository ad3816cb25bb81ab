/*
 * Forwards the model's noise suppression and echo cancellation settings to the capture side
 * through the callbacks of a Target, each of which may be left empty. The constructor's observers
 * pass on later changes, while a session start pushes the values in force, because the observers
 * say nothing about values already set. A session end switches both stages off at the capture side
 * only; the model's settings keep their values for the next start.
 */
#include "talkback/TalkbackCaptureSettings.h"

#include "core/Logging.h"
#include "talkback/TalkbackModel.h"

#include <cmath>
#include <limits>

namespace mivo {

TalkbackCaptureSettings::TalkbackCaptureSettings(TalkbackModel& model, Target target)
    : model_(model), target_(std::move(target))
{
    model_.settings().attachCaptureSettings(this);
    // Each reacts to a change only (the value at subscription is not one).
    noiseEnabled_ = model_.settings().noiseSuppressionEnabled.observe([this](const bool& enabled, const bool&) {
        applyNoiseSuppressionSettings(enabled, model_.settings().noiseSuppressionLevel.get());
    });
    noiseLevel_ = model_.settings().noiseSuppressionLevel.observe([this](const float& level, const float&) {
        applyNoiseSuppressionSettings(model_.settings().noiseSuppressionEnabled.get(), level);
    });
    // Switching on looks up the speaker first, so that a reference device, when one is found, is
    // passed before cancellation starts; switching off skips the look-up. The failed mark is
    // cleared both ways.
    echo_ = model_.settings().echoCancellationEnabled.observe([this](const bool& enabled, const bool&) {
        model_.settings().echoCancellationFailed = false;
        if (enabled)
            updateEchoCancellationReferenceDevice();
        if (target_.setEchoCancellation)
            target_.setEchoCancellation(enabled);
        logMessage(3, QStringLiteral("Talkback: echo cancellation enabled=") + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    });
}

TalkbackCaptureSettings::~TalkbackCaptureSettings()
{
    // Another object may have attached itself since; only this one's own registration is
    // withdrawn.
    if (model_.settings().captureSettings() == this)
        model_.settings().attachCaptureSettings(nullptr);
}

void TalkbackCaptureSettings::sessionStarted()
{
    if (target_.setNoiseSuppression)
        target_.setNoiseSuppression(model_.settings().noiseSuppressionEnabled.get(), model_.settings().noiseSuppressionLevel.get());
    // Looked up even while echo cancellation is off, and ahead of the switch below, so that a
    // speaker that is found is already the reference when cancellation goes on.
    updateEchoCancellationReferenceDevice();
    if (target_.setEchoCancellation)
        target_.setEchoCancellation(model_.settings().echoCancellationEnabled.get());
}

void TalkbackCaptureSettings::sessionEnded()
{
    if (target_.setNoiseSuppression)
        target_.setNoiseSuppression(false, model_.settings().noiseSuppressionLevel.get());
    if (target_.setEchoCancellation)
        target_.setEchoCancellation(false);
}

QString TalkbackCaptureSettings::levelText(float level)
{
    // Infinities end here too, not only NaN; neither could be converted to an integer.
    if (!std::isfinite(level))
        return QStringLiteral("not a number");
    const double whole = std::trunc(double(level));
    constexpr double kMax = 9.2e18; // inside the 64-bit range
    // Converting a double beyond the 64-bit range is undefined, hence the clamp before the cast:
    // 37.9 gives "37", -0.5 gives "0", and 1e20 gives "9200000000000000000".
    return QString::number(std::int64_t(std::clamp(whole, -kMax, kMax)));
}

void TalkbackCaptureSettings::applyNoiseSuppressionSettings(bool enabled, float level)
{
    // The capture side clamps the level and refuses one that is no number.
    if (target_.setNoiseSuppression)
        target_.setNoiseSuppression(enabled, level);
    logMessage(3, QStringLiteral("Talkback: noise suppression enabled=%1 level=%2%")
               .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"), levelText(level)));
}

void TalkbackCaptureSettings::updateEchoCancellationReferenceDevice()
{
    const Speaker speaker = target_.speaker ? target_.speaker() : Speaker{};
    // A missing speaker callback ends here as well, since it yields an empty Speaker. The capture
    // side is not called, so no new reference replaces the earlier one.
    if (speaker.deviceId.isEmpty()) {
        logMessage(1, QStringLiteral("Talkback AEC: speaker deviceId is empty — reference device not set"));
        return;
    }
    const auto match = audioproc::resolveSpeaker(speaker.deviceId, speaker.deviceName,
                                                 target_.outputs ? target_.outputs() : std::vector<audioproc::OutputDeviceRecord>{},
                                                 target_.defaultOutput ? target_.defaultOutput() : std::nullopt);
    using How = audioproc::SpeakerMatch::How;
    if (match.how == How::Partial)
        logMessage(3, QStringLiteral("Talkback AEC: resolved via partial name match → '%1' (id %2)").arg(
                match.deviceName, QString::number(*match.audioDeviceID)));
    else if (match.how == How::Default)
        logMessage(3, QStringLiteral("Talkback AEC: using system default output device as fallback (id %1)").arg(*match.audioDeviceID));
    // Tests for presence, not for a nonzero number, as 0 is a device too.
    if (!match.audioDeviceID) {
        logMessage(1, QStringLiteral("Talkback AEC: failed to resolve speaker '%1' to AudioDeviceID — reference device not set")
                   .arg(speaker.deviceId));
        return;
    }
    logMessage(3, QStringLiteral("Talkback AEC: resolved speaker '%1' → AudioDeviceID %2").arg(
            speaker.deviceId, QString::number(*match.audioDeviceID)));
    if (target_.setReferenceDevice)
        target_.setReferenceDevice(*match.audioDeviceID);
}

} // namespace mivo
