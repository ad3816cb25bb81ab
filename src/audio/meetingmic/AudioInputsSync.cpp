// Who feeds the meeting microphone: the part of the inputs model that
// switches the microphone, its source and the client's audio profile.

#include "AudioInputsViewModel.h"

#include "MeetingMicrophoneRoutingManager.h"

#include "core/Logging.h"

namespace mivo::meetingmic {

namespace {
// The microphone's source codes.
enum : std::uint64_t { kNone = 0, kHardwareMic = 1, kNDI = 2, kSDI = 3, kAJA = 4 };
} // namespace

// A routed input wins over the video side's modes, which count only while no input is selected.
// The result is 1 to 4 and never kNone, because switching the microphone off is decided by the
// mode in syncRawAudioInputState.
std::uint64_t AudioInputsViewModel::chooseSourceCode() const
{
    if (const auto selected = routing_.selectedDevice.get()) {
        // The identifier's case numbers are not the source codes: case 1 gives kSDI, which is 3,
        // and case 3 gives kAJA, which is 4. The number therefore has to be mapped, not passed on.
        switch (selected->cachedAudioDeviceID.get().caseNumber()) {
        case 1:
            return kSDI;
        case 2:
            return kNDI;
        case 3:
            return kAJA;
        default:
            return kHardwareMic;
        }
    }
    const auto mic = n_.micSourceMode ? n_.micSourceMode() : MicSourceMode::hardwareMic;
    if (mic == MicSourceMode::hardwareMic)
        return kHardwareMic;
    switch (n_.inputSourceMode ? n_.inputSourceMode() : InputSourceMode::hardware) {
    case InputSourceMode::ndi:
        return kNDI;
    case InputSourceMode::sdi:
        return kSDI;
    case InputSourceMode::aja:
        return kAJA;
    case InputSourceMode::hardware:
        break;
    }
    return kHardwareMic;
}

// Nothing here is skipped when the outcome is unchanged, so the hooks are called again on each
// mode change, reselection and meeting start.
void AudioInputsViewModel::syncRawAudioInputState(const Device::Ptr& reselecting)
{
    auto call = [](const auto& f, auto&&... a) {
        if (f)
            f(std::forward<decltype(a)>(a)...);
    };
    if (audioManagementMode.get() == Mode::mivoManaged) {
        // Read before the flag is cleared below: the selected input is only a fallback for the
        // client's microphone if ours was engaged until now.
        const bool wasEngaged = engaged_;
        call(n_.setMicEnabled, false);
        call(n_.setActiveAudioSource, std::uint64_t(kNone));
        engaged_ = false;
        // Handing the meeting its own microphone back: the one named like the
        // input that fed ours, when the client lists it.
        Device::Ptr input = reselecting ? reselecting : (wasEngaged ? routing_.selectedDevice.get() : nullptr);
        if (input && input->deviceRole.get() == audioin::AudioInputDeviceRole::regular)
            call(n_.selectClientMicByName, input->cachedName.get());
        call(n_.restoreClientProfile);
        logRawAudioDecision(kNone);
        call(n_.reapplyTalkbackSuppression);
        return;
    }
    const std::uint64_t code = chooseSourceCode();
    // Must be read before setActiveAudioSource overwrites it, since the follow-up depends on the
    // source being left.
    const std::uint64_t previous = n_.activeAudioSource ? n_.activeAudioSource() : kNone;
    std::function<void()> followUp = n_.verifyRegistration;
    if (code == kHardwareMic) {
        call(n_.restoreClientProfile);
    } else {
        // A card's or a source's audio must reach the meeting unprocessed.
        call(n_.applyClientProfile);
        // Only a move from no source or the hardware microphone into a raw one reopens the uplink.
        // From 1 to 2 it is reopened; from 3 to 2 the registration is merely verified.
        if (previous < kNDI)
            followUp = n_.reopenMicUplinkForRawSource;
    }
    // The source is set before the microphone is enabled, so it does not come on with the previous
    // source still chosen.
    call(n_.setActiveAudioSource, code);
    call(n_.setMicEnabled, true);
    engaged_ = true;
    logRawAudioDecision(code);
    // Outside a meeting the follow-up is dropped; handleMeetingStarted runs the whole sync again
    // once one begins.
    if (n_.inMeeting && n_.inMeeting())
        call(followUp);
    call(n_.reapplyTalkbackSuppression);
}

void AudioInputsViewModel::logRawAudioDecision(std::uint64_t source) const
{
    const auto mic = n_.micSourceMode ? n_.micSourceMode() : MicSourceMode::hardwareMic;
    const auto input = n_.inputSourceMode ? n_.inputSourceMode() : InputSourceMode::hardware;
    const auto selected = routing_.selectedDevice.get();
    const auto channel = routing_.selectedInputChannel();
    const bool inMeeting = n_.inMeeting && n_.inMeeting();
    logMessage(MISOLibLogLevelVerbose,
               QStringLiteral("[AudioInputsVM] syncRawAudioInputState | mode=%1 source=%2 micSourceMode=%3 "
                              "inputSourceMode=%4 selectedDevice=%5 ch=%6 inMeeting=%7")
                   .arg(audioin::managementModeText(audioManagementMode.get()), QString::number(source), QString::number(int(mic)), QString::number(int(input)), selected ? QStringLiteral("{E}%1{/E} role=%2")
                                       .arg(selected->cachedName.get(), audioin::roleText(selected->deviceRole.get()))
                                 : QStringLiteral("nil"), channel ? QString::number(*channel) : QStringLiteral("nil"), inMeeting ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace mivo::meetingmic
