#pragma once
// One output channel of a chosen output device with the operator's settings
// for it. Setting what it plays asks the device for a render node at once;
// pan, gain reduction and delay go to the library's output item at once.
// Main thread only.

#include "audio/outputs/AudioChannelMode.h"

#include "misolib/AudioDevices.h"
#include "participants/Participant.h"

#include "core/Observable.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace mivo {

class StoredValues;

class MISOAudioDevice;
class MISOAudioRenderNode;

class MISOAudioOutputNode {
public:
    MISOAudioOutputNode() = default;
    // Stores both without running a change handler.
    MISOAudioOutputNode(std::weak_ptr<MISOAudioDevice> device, std::shared_ptr<MISOLibAudioOutputItem> item)
        : device_(std::move(device)), outputItem_(std::move(item))
    {
    }
    MISOAudioOutputNode(const MISOAudioOutputNode&) = delete;
    MISOAudioOutputNode& operator=(const MISOAudioOutputNode&) = delete;

    int channelIndex = 0;
    // Set only by the device's render-node allocation.
    std::weak_ptr<MISOAudioRenderNode> inputNode;

    std::shared_ptr<MISOAudioDevice> device() const { return device_.lock(); }
    void setDeviceReference(std::weak_ptr<MISOAudioDevice> device) { device_ = std::move(device); }

    const std::shared_ptr<MISOLibAudioOutputItem>& outputItem() const { return outputItem_; }
    void setOutputItem(std::shared_ptr<MISOLibAudioOutputItem> item);
    // Stores the item without the change handler (the device re-attaches it itself).
    void storeOutputItem(std::shared_ptr<MISOLibAudioOutputItem> item) { outputItem_ = std::move(item); }

    MISOAudioChannelMode mode() const { return mode_.get(); }
    void setMode(MISOAudioChannelMode mode);
    int selectionIndex() const { return selectionIndex_.get(); }
    void setSelectionIndex(int index);
    const QString& language() const { return language_.get(); }
    void setLanguage(const QString& language);
    const MOSCParticipantPtr& participant() const { return participant_; }
    void setParticipant(MOSCParticipantPtr participant);
    // The participant played came back under a new id: the selection follows
    // without choosing the render node again (it follows too).
    void followParticipantID(int id) { selectionIndex_.set(id); }
    unsigned pan() const { return pan_.get(); }
    void setPan(unsigned pan);
    unsigned gainReduction() const { return gain_.get(); }
    void setGainReduction(unsigned gain);
    float delay() const { return delay_.get(); }
    void setDelay(float seconds);

    // Observed by the tables.
    Observable<MISOAudioChannelMode>& modeProperty() { return mode_; }
    // Bound by the row's delay cell, which writes through setDelay.
    Observable<float>& delayProperty() { return delay_; }
    // Bound by the row's pan and gain pickers, which write through the picks below.
    Observable<unsigned>& panProperty() { return pan_; }
    Observable<unsigned>& gainReductionProperty() { return gain_; }
    // The operator's pick in the row: the value set, then the whole pick put
    // in force, even where the row showed it already (a value a controller
    // changed live on the channel is put back).
    void pickPan(unsigned pan)
    {
        setPan(pan);
        applyPick();
    }
    void pickGainReduction(unsigned gain)
    {
        setGainReduction(gain);
        applyPick();
    }

    // The selection interface shared with the streams.
    bool isAutoAssign() const { return false; }
    bool selectionIsParticipant() const { return mode() == MISOAudioChannelMode::participant; }
    QString selectionUnitType() const;
    QStringList selectionOptions(int streamCount) const;

    static QStringList getModeStrings() { return audioChannelModeLabels(); }

    QJsonObject encode() const;
    static std::shared_ptr<MISOAudioOutputNode> decode(const QJsonObject& entry);
    // The same, naming each value it refuses (as a part of the audio store).
    static std::shared_ptr<MISOAudioOutputNode> decode(const StoredValues& entry);

    // Asks the device for the render node of what this channel plays.
    void updateRenderNode();

    // What the device channel plays now (its route in the media core), when
    // it differs from the pick: a controller may change it live and leave
    // the pick alone. None while the channel is on no bound device.
    struct LiveRoute {
        MISOAudioChannelMode mode = MISOAudioChannelMode::off;
        QString detail; // the participant's name, the language, the output's name
        bool samePick = true;
    };
    std::optional<LiveRoute> liveRoute() const;
    std::optional<unsigned> liveGainReduction() const;
    // Puts the pick in force on the device channel (pan, gain, delay and,
    // where the channel plays something else, the source), even where the
    // row already showed it.
    void applyPick();

private:
    std::weak_ptr<MISOAudioDevice> device_;
    std::shared_ptr<MISOLibAudioOutputItem> outputItem_;
    MOSCParticipantPtr participant_;
    Observable<MISOAudioChannelMode> mode_{MISOAudioChannelMode::off};
    Observable<int> selectionIndex_{0};
    Observable<QString> language_{QString()};
    Observable<unsigned> pan_{0};
    Observable<unsigned> gain_{1};
    Observable<float> delay_{0.0f};
};
using MISOAudioOutputNodePtr = std::shared_ptr<MISOAudioOutputNode>;

} // namespace mivo
