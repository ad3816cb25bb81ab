#pragma once
// What the library's input finders report about a source: an NDI source on
// the network, a Blackmagic input, one channel of an AJA card. Plain values
// that the inputs side keeps and compares; the finders own the lists.

#include "core/media/PcmSound.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace mivo {

// One NDI source as discovery found it (or as a stored record names it).
struct MISOLibNDISourceInfo {
    QString fullName;   // "MACHINE (Source)", the source's identity
    QString urlAddress; // where its sender listens
    QString machine;    // the machine part of the name
    // What the stand-in sender plays on its first channels instead of its
    // tones (null: tones only); set by whoever announces the source.
    std::shared_ptr<const media::PcmSound> standInSound;

    MISOLibNDISourceInfo(QString name, QString url) : fullName(std::move(name)), urlAddress(std::move(url)) {}
};
using MISOLibNDISourceInfoPtr = std::shared_ptr<const MISOLibNDISourceInfo>;

// One Blackmagic input device.
struct MISOLibBMDInputSourceInfo {
    QString displayName;
    std::int64_t persistentID = 0;
    std::int64_t numAudioChannels = 0; // as the card reports it; bounded before it sizes anything
    bool isAvailable = true;
};

// One input channel of an AJA card. The card's persistent identifier is
// handed over as the card's driver gives it: a number or a text (or nothing).
struct MISOLibAJAInputSourceInfo {
    QString displayName;
    QVariant persistentID;
    std::int64_t channelIndex = 0; // from 1
    bool isAvailable = true;
    std::int64_t numAudioChannels = 0; // embedded in the channel, as the card reports it (0: not told)
};

} // namespace mivo
