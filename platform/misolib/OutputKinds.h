#pragma once
// Kinds of output destination (screens, SRT channels, NDI senders, SDI
// devices), each described by a small record that the composition root
// registers with the library: what it can do, where its destinations come
// from, and how an output of that kind is made and restored.

#include "misolib/Resolution.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mivo {

class MISOLibStreamOutput;
using MISOLibStreamOutputPtr = std::shared_ptr<MISOLibStreamOutput>;

enum MISOLibOutputCapability : unsigned {
    MISOLibOutputCapabilityVideo = 1u << 0,
    MISOLibOutputCapabilityAudio = 1u << 1,   // carries the output's embedded audio
    MISOLibOutputCapabilityNetwork = 1u << 2, // sends over the network
    MISOLibOutputCapabilityDisplay = 1u << 3, // a screen of this machine
    MISOLibOutputCapabilityStandIn = 1u << 4, // simulated: the runtime or hardware is not on this machine
    MISOLibOutputCapabilityHardware = 1u << 5, // a device with a persistent identity
    MISOLibOutputCapabilityNamed = 1u << 6,    // any number of outputs may use it, each under its own name
    MISOLibOutputCapabilityTally = 1u << 7,    // receivers put it on their programme or preview bus (NDI)
    MISOLibOutputCapabilityRemadeOnConfig = 1u << 8, // its outputs are made anew when the sender configuration changes (NDI)
    MISOLibOutputCapabilityCompressed = 1u << 9,     // sends compressed video at a fraction of the bandwidth (NDI HX3)
};

struct MISOLibOutputKind {
    QString id;        // "screen", "srt", "ndi", ...: the archive's kind
    QString name;      // shown to people
    QString className; // the class of its output objects
    unsigned capabilities = 0;
    // For a stand-in: what it is, for its tooltips and the version log.
    QString standInNote;

    // The formats its outputs offer.
    std::function<std::vector<MISOLibStreamResolution>()> resolutions;
    // Its destinations now, in its own order; the same objects while a
    // destination exists. None: the kind offers no destination entries.
    std::function<std::vector<MISOLibStreamOutputPtr>()> destinations;
    // A new output for destination `entry` at `resolution` named `name`, or
    // null when it cannot be made.
    std::function<MISOLibStreamOutputPtr(const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution,
                                         const QString& name)>
        make;
    // An output from the destination part of its archive, or null with
    // `error` set.
    std::function<MISOLibStreamOutputPtr(const QJsonObject& destination, const QString& name, QString* error)>
        unarchive;

    bool has(unsigned capability) const { return (capabilities & capability) == capability; }
};

// False for an output on no destination (a new output's, before one is chosen).
bool outputHasDestination(const MISOLibStreamOutput& output);
// Whether two outputs are of one kind (what a kind can do is in its
// descriptor: MISOLib::outputHasCapability).
bool outputsShareKind(const MISOLibStreamOutput& a, const MISOLibStreamOutput& b);

} // namespace mivo
