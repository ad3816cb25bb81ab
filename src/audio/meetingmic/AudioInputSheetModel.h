#pragma once
// What the device selection sheet offers on the inputs side, as plain rows:
// the sound server's input devices, the Blackmagic inputs and AJA channels
// (present ones first, then the remembered absent ones of each kind) and the
// NDI sources found now, each section in the inputs model's order. A row
// carries the identity its tick is kept under, its name, its channel count
// (what the source reports, or the capture's own once the input runs) and
// whether it can be ticked; the sheet never sees a library record.
//
//   AudioInputSheetModel sheet(inputs, sources);
//   auto sections = sheet.sections();                 // redrawn on every change
//   sheet.apply({{id, true}});                        // "Add"/"Update"
//
// `apply` adds an input only when its source is still listed and it is not
// chosen already (a sound-server device chosen as the talkback microphone
// counts as chosen), so a source that went away between the tick and the
// confirmation is skipped without a word. Main thread.

#include "audio/meetingmic/AudioInputsViewModel.h"

#include "misolib/InputSourceInfo.h"

#include <functional>
#include <map>
#include <vector>

namespace mivo::meetingmic {

struct AudioInputSheetRow {
    enum class Kind { soundServer, sdi, aja, ndi };
    Kind kind = Kind::soundServer;
    audioin::AudioDeviceIdentifier id;
    QString name;              // as the source gives it; empty for an unnamed device
    std::int64_t channelCount = 0;
    bool isConnected = true;   // the source is present now
    bool isAvailable = true;   // a card input not taken by an output
};

struct AudioInputSheetSection {
    DeviceCategory category = DeviceCategory::macOS;
    std::vector<AudioInputSheetRow> rows;
};

class AudioInputSheetModel {
public:
    // The video-input side's lists; each may be left empty.
    struct Sources {
        std::function<std::vector<MISOLibBMDInputSourceInfo>()> sdiPresent, sdiRemembered;
        std::function<std::vector<MISOLibAJAInputSourceInfo>()> ajaPresent, ajaRemembered;
        std::function<std::vector<MISOLibNDISourceInfoPtr>()> ndiSources;
        // The capture's channel count of a running input (below 1: none).
        std::function<std::int64_t(const audioin::AudioDeviceIdentifier&)> captureChannelCount;
    };

    AudioInputSheetModel(AudioInputsViewModel& inputs, Sources sources);

    // The three sections, in category order, each sorted by the inputs model's order.
    std::vector<AudioInputSheetSection> sections() const;
    // A chosen input has this identity (a sound-server one only in the regular role).
    bool isSelected(const audioin::AudioDeviceIdentifier& id) const;
    // Adds or removes what differs from the selection.
    void apply(const std::vector<std::pair<audioin::AudioDeviceIdentifier, bool>>& edits);
    void setSort(DeviceSortOrder order);

    // An AJA channel's identity: the card token, or "s:" and its name when the card has none.
    static audioin::AudioDeviceIdentifier ajaIdentity(const MISOLibAJAInputSourceInfo& channel);

private:
    void add(const audioin::AudioDeviceIdentifier& id);
    bool chosenAnyRole(const audioin::AudioDeviceIdentifier& id) const;
    QStringList manualOrder(DeviceCategory category) const;

    AudioInputsViewModel& inputs_;
    Sources sources_;
};

} // namespace mivo::meetingmic
