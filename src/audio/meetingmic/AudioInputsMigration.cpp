// Carrying an AJA channel chosen as the camera, from before the inputs
// table existed, into the table: run once for the user.

#include "AudioInputsViewModel.h"

#include "MeetingMicrophoneRoutingManager.h"

#include "core/Logging.h"
#include "core/UserDefaults.h"

namespace mivo::meetingmic {

namespace {
constexpr const char* kMigratedKey = "ajaAudioInputTableMigrated";
} // namespace

void AudioInputsViewModel::migrateAJAVideoChannelIntoAudioTableIfNeeded()
{
    auto& defaults = UserDefaults::shared();
    if (defaults.boolForKey(QString::fromLatin1(kMigratedKey)))
        return;
    // Marked first: the move is offered once, whether or not it applies now.
    defaults.setBool(QString::fromLatin1(kMigratedKey), true);
    const auto selection = n_.ajaVideoSelection ? n_.ajaVideoSelection() : std::nullopt;
    if (!selection || !selection->isCamera || selection->channelIndex < 1)
        return;
    const auto token = audioin::AJAPersistentIDToken::string(selection->persistentID);
    if (!token)
        return;
    Device::Ptr input = inputDevice(DeviceID::aja(*token, selection->channelIndex));
    if (!input) {
        for (const auto& channel : selection->availableInputDevices)
            if (channel.persistentID == selection->persistentID && channel.channelIndex == selection->channelIndex) {
                input = addInputDevice(channel);
                break;
            }
    }
    if (!input) {
        input = Device::fromAJAToken(*token, selection->channelIndex, selection->deviceName);
        addAndConfigureInputDevice(input);
    }
    logMessage(MISOLibLogLevelInfo, QStringLiteral("[AudioInputsVM] AJA camera channel %1 of %2 added to the audio inputs")
                                        .arg(QString::number(selection->channelIndex), input->cachedName.get()));
    // The camera's sound fed the meeting: the same channel's first audio channel does now.
    const auto mic = n_.micSourceMode ? n_.micSourceMode() : MicSourceMode::hardwareMic;
    if (mic == MicSourceMode::sourceAudio && !routing_.hasAnyMeetingMicRoute())
        routing_.replaceRouting(input, 0, 0);
}

} // namespace mivo::meetingmic
