#pragma once
// One output device chosen by the operator: the system device it is bound
// to (none while it is away), the library ingestor playing on it, one output
// node per device channel and a pool of render nodes, one per channel, that
// channels asking for the same source share. Main thread only, except the
// first binding of a device that is being added (nothing else knows it yet).

#include "audio/outputs/AudioOutputNode.h"
#include "audio/outputs/AudioRenderNode.h"

#include "misolib/AudioDevices.h"

#include "core/Observable.h"

#include <QJsonObject>

#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class StoredValues;

class StreamManagerModel;

class MISOAudioDevice : public std::enable_shared_from_this<MISOAudioDevice> {
    struct Token {};

public:
    static std::shared_ptr<MISOAudioDevice> create(std::shared_ptr<MISOLibAudioBackend> backend);
    MISOAudioDevice(Token, std::shared_ptr<MISOLibAudioBackend> backend);
    MISOAudioDevice(const MISOAudioDevice&) = delete;
    MISOAudioDevice& operator=(const MISOAudioDevice&) = delete;

    // The system's number for the device when it was last bound: only valid
    // while that server runs, never enough to find the device again.
    std::uint32_t cachedAudioDeviceID = 0;
    // The device's stable name on the server (stored as "deviceUID").
    std::optional<QString> cachedUID;
    std::optional<QString> cachedName;
    Observable<bool> enabled{false};
    Observable<std::vector<bool>> channelVisibility{std::vector<bool>{}};

    const MISOLibAudioDevicePtr& device() const { return device_; }
    // Binds (or with null unbinds) the system device and fits the channels to it.
    void setDevice(MISOLibAudioDevicePtr device);
    // Tables observe this; it changes with setDevice.
    Observable<bool>& onlineProperty() { return online_; }

    // The bound device's name, else the cached one, else "no name".
    QString name() const;

    MISOLibAudioIngestor& ingestor() { return *ingestor_; }
    const MISOLibAudioIngestor& ingestor() const { return *ingestor_; }
    const std::vector<MISOAudioRenderNodePtr>& renderNodes() const { return renderNodes_; }
    const std::vector<MISOAudioOutputNodePtr>& outputNodes() const { return outputNodes_; }
    // The output channel count of the bound device (0 when none).
    int boundChannelCount() const { return device_ ? device_->outputChannelCount() : 0; }

    // Gives the channel of `outputItem` the render node of (mode, language,
    // selection), or silences it for Off. `selection` none counts as -1.
    void setRenderItemWith(MISOAudioChannelMode mode, const std::optional<QString>& language,
                           std::optional<int> selection, const std::shared_ptr<MISOLibAudioOutputItem>& outputItem);
    void setRenderItemForMode(MISOAudioChannelMode mode, int selection,
                              const std::shared_ptr<MISOLibAudioOutputItem>& outputItem)
    {
        setRenderItemWith(mode, std::nullopt, selection, outputItem);
    }
    void setRenderItemForIterpretationWithLanguage(const QString& language,
                                                   const std::shared_ptr<MISOLibAudioOutputItem>& outputItem)
    {
        setRenderItemWith(MISOAudioChannelMode::interpretation, language, std::nullopt, outputItem);
    }

    // The render node the channel at `index` plays from, or null.
    MISOAudioRenderNodePtr renderNodeOfChannel(int index) const;

    // `participant` is back in the meeting as `newID` (it was `oldID`): the
    // render nodes playing it, and the channels choosing it, move to the new id.
    void participantRejoined(const MOSCParticipant& participant, std::int64_t oldID, std::int64_t newID);

    QJsonObject encode() const;
    // Each key on its own: a bad key takes its default and never fails the entry.
    // A stored device, naming each value it refuses (as a part of the audio store).
    static std::shared_ptr<MISOAudioDevice> decode(const StoredValues& entry, std::shared_ptr<MISOLibAudioBackend> backend);

    // Where output-mode selections look the streams up (null: no streams).
    static void setStreamModelResolver(std::function<StreamManagerModel*()> resolve);
    static StreamManagerModel* streamModel();

private:
    void deviceChanged(const MISOLibAudioDevicePtr& old);
    void ensurePool();
    // What each channel played when the last device went away, so that a
    // device plugged back in resumes every route, also those set over OSC.
    struct Route {
        MISOAudioChannelMode mode = MISOAudioChannelMode::off;
        std::int64_t mivoID = 0;
        std::optional<QString> language;
        std::weak_ptr<MISOStream> stream;
    };
    std::vector<std::optional<Route>> routesBeforeUnbind_;

    std::shared_ptr<MISOLibAudioIngestor> ingestor_;
    MISOLibAudioDevicePtr device_;
    Observable<bool> online_{false};
    std::vector<MISOAudioRenderNodePtr> renderNodes_;
    std::vector<MISOAudioOutputNodePtr> outputNodes_;
};
using MISOAudioDevicePtr = std::shared_ptr<MISOAudioDevice>;

// Tells the audio manager (when there is one) that what the meeting audio
// threads must see has changed. Main thread.
void audioRoutingChanged();

} // namespace mivo
