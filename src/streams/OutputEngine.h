#pragma once
// The views' one door into the output library's shared manager: its stored
// properties (renderer, colour space, video-loss time, default format), the
// making of output objects from destination entries, what a destination can
// do, the card driver and network interfaces the library sees, and the
// library's notifications a view redraws on. Views never reach the library's
// singleton themselves, so every engine call a view makes is found here.
// Main thread only.

#include "misolib/NetworkInterfaces.h"
#include "misolib/OutputKinds.h"
#include "misolib/PropertiesModel.h"
#include "misolib/Resolution.h"
#include "misolib/StreamOutput.h"

#include "core/Observable.h"

#include <QString>

#include <functional>
#include <optional>

namespace mivo {
class MISOStream;
}

namespace mivo::outputengine {

// The library's stored properties (made with the library when there is none yet).
MISOLibPropertiesModel& properties();

// The effects window and its controls work only while outputs render with
// Metal (renderer type 1).
bool rendersWithMetal();
[[nodiscard]] Subscription observeRenderer(std::function<void()> changed);

// A new output object like destination entry `entry`, or null.
MISOLibStreamOutputPtr makeOutputWith(const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution,
                                      const QString& name);

// Whether `current` is a compressed variant of entry `entry`'s destination,
// which the list has no entry of its own for (by the kinds' capabilities).
bool isVariantOnEntry(const MISOLibStreamOutput& entry, const MISOLibStreamOutput& current);

// Whether the output's destination shows tally (false without a library).
bool carriesTally(const MISOLibStreamOutput& output);
// Whether the stream's current output object does (false without one).
bool carriesTally(const MISOStream& stream);

// The installed SDI card driver's version; none without a library or driver.
std::optional<QString> cardDriverVersion();

// The NDI settings changed: the library makes its configuration again.
void rebuildNDIConfig();
MISOLibNetworkInterfaceList networkInterfaces();

// The destination list or an SDI card's channels changed.
[[nodiscard]] std::vector<Subscription> observeDestinations(std::function<void()> changed);
// The machine's network interfaces changed.
[[nodiscard]] Subscription observeNetworkInterfaces(std::function<void()> changed);

} // namespace mivo::outputengine
