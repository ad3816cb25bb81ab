#pragma once
// What the library gives down to its outputs and destination kinds: the
// global properties media threads read, the format of a new output, the
// kinds by id, and where a kind reports that its destinations changed. The
// library in use installs its own (`MISOLib`); outputs, archives and the
// screen and device components take them from here and never reach up to
// the library object. Before any library exists the standard values apply
// and the reports and log lines go nowhere.

#include "misolib/PropertiesModel.h"
#include "misolib/Resolution.h"

#include <QString>

#include <functional>
#include <memory>

namespace mivo {

struct MISOLibOutputKind;

struct MISOLibOutputDefaults {
    MISOLibPropertiesView properties;
    // The format a new output starts with.
    std::function<MISOLibStreamResolution()> resolution;
    // The registered kind with this id, or null.
    std::function<const MISOLibOutputKind*(const QString& id)> kind;
    // A kind's destinations came or went; a destination's state changed.
    std::function<void()> destinationsChanged;
    std::function<void()> destinationDetailsChanged;
    // A line for the library's log.
    std::function<void(int level, const QString& message)> log;

    // Main thread. The defaults of the library in use.
    static std::shared_ptr<const MISOLibOutputDefaults> current();
    // The library in use installs its own; it removes them (`owner` is the
    // one that installed them) when it goes.
    static void install(std::shared_ptr<const MISOLibOutputDefaults> defaults, const void* owner);
    static void uninstall(const void* owner);

    // Shorthands for the calls above on the current defaults.
    static MISOLibStreamResolution newOutputResolution();
    static void reportDestinationsChanged();
    static void reportDestinationDetailsChanged();
    static void logLine(int level, const QString& message);
};

} // namespace mivo
