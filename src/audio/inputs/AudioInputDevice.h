#pragma once
// One audio input the operator has chosen: a record shared by reference
// between the inputs model, the routing tables, the capture manager and the
// tables, and stored in the settings document. Made and changed on the main
// thread; each property notifies its observers on change only.
//
//   auto mic = AudioInputDevice::fromDevice(source);      // a sound-server input
//   auto card = AudioInputDevice::fromAJAToken("n:7", 2, "Card 1 · In 2");
//   QJsonObject stored = mic->encode();
//   auto back = AudioInputDevice::read(stored);           // a new record, or why not
//
// Whether it is connected: a sound-server input while its source is bound;
// NDI, Blackmagic and AJA inputs while the video-input side lists their
// source (`VideoInputSources`).

#include "audio/inputs/AudioInputIdentity.h"

#include "core/Observable.h"
#include "misolib/AudioDevices.h"
#include "misolib/InputSourceInfo.h"

#include <QUuid>

#include <memory>
#include <vector>

namespace mivo::audioin {

class AudioInputDevice {
public:
    using Ptr = std::shared_ptr<AudioInputDevice>;

    static Ptr fromDevice(const MISOLibAudioDevicePtr& device);
    static Ptr fromSDI(const MISOLibBMDInputSourceInfo& input);
    static Ptr fromNDI(const MISOLibNDISourceInfoPtr& source);
    static Ptr fromAJA(const MISOLibAJAInputSourceInfo& channel);
    static Ptr fromAJAToken(const QString& token, std::int64_t channelIndex, const QString& displayName);

    const QUuid& id() const { return id_; }
    Observable<MISOLibAudioDevicePtr> device;       // bound sound-server input; never stored
    Observable<MISOLibNDISourceInfoPtr> ndiSource;  // stored as an NDISourceSnapshot
    Observable<QString> cachedName;
    Observable<AudioDeviceIdentifier> cachedAudioDeviceID;
    Observable<std::uint32_t> cachedInputChannelCount;
    Observable<AudioInputDeviceRole> deviceRole;
    Observable<std::vector<bool>> channelVisibility;

    bool isConnected() const;
    QString displayName() const;

    QJsonObject encode() const;
    // A new record from its stored form; an "ndiSource" is bound to the
    // discovered source of that name when there is one (`discovered`).
    static Read<Ptr> read(const QJsonValue& stored, const std::vector<MISOLibNDISourceInfoPtr>& discovered = {});

    AudioInputDevice(QUuid id, QString name, AudioDeviceIdentifier identifier, std::uint32_t channels,
                     AudioInputDeviceRole role, std::vector<bool> visibility);

private:
    QUuid id_;
};

// Channel counts that a device, a card or a source reports are bounded
// before they size a list.
inline constexpr std::int64_t kMaxInputChannels = 64;
std::uint32_t boundedChannelCount(std::int64_t reported);

// A stored record that could not be read: where it stood in the list, its
// stored name when it has one (to name it in the log), and why.
struct DroppedRecord {
    int index = 0;
    QString name;
    StoredDataError error;
};

// The stored list of chosen inputs. A list that cannot be read leaves the
// records in memory as they were, so the next save writes them unchanged.
class AudioInputRecords {
public:
    const std::vector<AudioInputDevice::Ptr>& records() const { return records_; }
    void add(AudioInputDevice::Ptr record) { records_.push_back(std::move(record)); }
    QJsonArray encode() const;
    // Replaces the records by the stored ones, all or nothing; the error when nothing changed.
    std::optional<StoredDataError> restore(const QJsonValue& stored,
                                           const std::vector<MISOLibNDISourceInfoPtr>& discovered = {});

    // Reads every record that can be read and lists the others in `dropped`;
    // an error only when the list itself is not a list.
    static Read<std::vector<AudioInputDevice::Ptr>> readEach(const QJsonValue& stored, std::vector<DroppedRecord>& dropped,
                                                             const std::vector<MISOLibNDISourceInfoPtr>& discovered = {});

private:
    std::vector<AudioInputDevice::Ptr> records_;
};

} // namespace mivo::audioin
