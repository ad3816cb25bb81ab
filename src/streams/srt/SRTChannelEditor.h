#pragma once
// One SRT channel as a row of the settings page shows and edits it: its
// values, plain, and the row's edits, each through the page's model (which
// checks them, refuses what the channel could not work with and restarts it).
// Main thread only.

#include "streams/srt/SRTSettingsModel.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace mivo {

struct SRTChannelValues {
    QString name;
    QString address;
    std::int64_t port = 0;
    std::int64_t latency = 0; // milliseconds
    int mode = 0;
    bool listener = false; // a listener has no address of its own
    int keyLength = 0;
    bool encrypted = false;
    QString passphrase;
};

class SRTChannelEditor {
public:
    SRTChannelEditor(SRTSettingsModel& model, MISOLibSRTOutputPtr channel)
        : model_(&model), channel_(std::move(channel))
    {
    }

    // Tells the channels apart (the page keys its rows by it).
    const void* key() const { return channel_.get(); }
    SRTChannelValues values() const;

    // The value the stream-ID cell edits (key in keyed mode), "" when absent.
    QString streamIDOrKey() const { return model_->streamIDOrKey(*channel_); }
    // The edits of SRTSettingsModel, on this channel.
    QString commitName(const QString& text) { return model_->commitName(channel_, text); }
    bool commitStreamIDOrKey(const QString& text) { return model_->commitStreamIDOrKey(channel_, text); }
    bool editAddress(const QString& text) { return model_->editAddress(channel_, text); }
    bool editPort(const QString& text) { return model_->editPort(channel_, text); }
    bool editLatency(const QString& text) { return model_->editLatency(channel_, text); }
    void chooseMode(int mode) { model_->chooseMode(channel_, mode); }
    void chooseKeyLength(int keyLength) { model_->chooseKeyLength(channel_, keyLength); }
    SRTSettingsModel::PassphraseCommit commitPassphrase(const QString& text)
    {
        return model_->commitPassphrase(channel_, text);
    }
    void deleteChannel() { model_->deleteOutput(channel_); }

private:
    SRTSettingsModel* model_;
    MISOLibSRTOutputPtr channel_;
};

// The model's channels, in the manager's order.
std::vector<SRTChannelEditor> channelEditors(SRTSettingsModel& model);

} // namespace mivo
