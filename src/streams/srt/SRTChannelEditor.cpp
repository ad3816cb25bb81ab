/*
 * Flattens a channel's settings into the plain values of a settings row and makes one editor per
 * channel; the editors point to the model, so it must outlive them.
 */
#include "streams/srt/SRTChannelEditor.h"

namespace mivo {

SRTChannelValues SRTChannelEditor::values() const
{
    // One copy feeds all the settings fields, so they belong together.
    const MISOLibSRTOutputSettings s = channel_->settings();
    SRTChannelValues v;
    v.name = channel_->deviceName();
    v.address = s.ip_address;
    v.port = s.port;
    v.latency = s.latency;
    v.mode = s.mode;
    v.listener = s.mode == SRTModeListener;
    v.keyLength = s.pbkeylen;
    v.encrypted = s.pbkeylen != SRTEncryptionKeyLengthNone;
    // A missing passphrase and an empty one look the same to the row.
    v.passphrase = s.passphrase.value_or(QString());
    return v;
}

std::vector<SRTChannelEditor> channelEditors(SRTSettingsModel& model)
{
    std::vector<SRTChannelEditor> out;
    for (const auto& c : model.channels())
        out.emplace_back(model, c);
    return out;
}

} // namespace mivo
