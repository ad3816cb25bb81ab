#pragma once
// The inputs side of the device selection sheet: the sound server's input
// devices, the card inputs and the NDI sources the sheet model lists, each
// with its row, and what "Add"/"Update", the sort picker and a drag do to the
// chosen inputs.

#include "ui/audio/AudioDeviceSheet.h"

#include "audio/meetingmic/AudioInputSheetModel.h"

namespace mivo::ui {

// The key a row's pending edit is kept under, and back (none for a key that names nothing).
QString inputSheetIdentity(const audioin::AudioDeviceIdentifier& id);
std::optional<audioin::AudioDeviceIdentifier> inputSheetIdentifier(const QString& identity);

// `watchSources` calls its action when the video-input side's lists change (may be empty).
DeviceSheetSide inputsSheetSide(std::shared_ptr<meetingmic::AudioInputSheetModel> model,
                                meetingmic::AudioInputsViewModel& inputs,
                                std::function<std::vector<Subscription>(std::function<void()>)> watchSources = {});

} // namespace mivo::ui
