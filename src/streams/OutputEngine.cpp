/*
 * Passes the views' requests on to the library's shared manager and brings its notifications back
 * as plain callbacks. Questions about capabilities and the card driver first check that the
 * manager exists and answer false or nothing without one, so asking does not bring the library up.
 * The calls that make, rebuild or list something reach for the manager directly. The observers
 * hand back subscriptions, which the caller has to keep for as long as it wants the callbacks.
 */
#include "streams/OutputEngine.h"

#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"

#include "streams/MISOStream.h"

#include "core/NotificationCenter.h"

namespace mivo::outputengine {

MISOLibPropertiesModel& properties() { return MISOLib::sharedManager().propertiesModel(); }

bool rendersWithMetal() { return properties().rendererType.get() == 1; }

Subscription observeRenderer(std::function<void()> changed)
{
    return properties().rendererType.observe([changed = std::move(changed)](int, int) { changed(); });
}

MISOLibStreamOutputPtr makeOutputWith(const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution,
                                      const QString& name)
{
    return MISOLib::sharedManager().makeOutputWith(entry, resolution, name);
}

bool isVariantOnEntry(const MISOLibStreamOutput& entry, const MISOLibStreamOutput& current)
{
    if (!MISOLib::hasShared())
        return false;
    const MISOLib& lib = MISOLib::sharedManager();
    // The entry must be of a kind remade on configuration changes and not compressed, while the
    // current output is asked about with both flags at once. An entry that is itself compressed
    // never matches, so this test cannot put an output on another compressed kind.
    return lib.outputHasCapability(entry, MISOLibOutputCapabilityRemadeOnConfig) &&
           !lib.outputHasCapability(entry, MISOLibOutputCapabilityCompressed) &&
           lib.outputHasCapability(current, MISOLibOutputCapabilityRemadeOnConfig | MISOLibOutputCapabilityCompressed);
}

bool carriesTally(const MISOLibStreamOutput& output)
{
    return MISOLib::hasShared() && MISOLib::sharedManager().outputHasCapability(output, MISOLibOutputCapabilityTally);
}

bool carriesTally(const MISOStream& stream)
{
    const auto output = stream.outputStream();
    return output && carriesTally(*output);
}

std::optional<QString> cardDriverVersion()
{
    return MISOLib::hasShared() ? MISOLib::sharedManager().getBMDDesktopVideoVersion() : std::nullopt;
}

void rebuildNDIConfig() { MISOLib::sharedManager().rebuildNDIConfigJSON(); }

MISOLibNetworkInterfaceList networkInterfaces() { return MISOLib::sharedManager().availableNetworkInterfaces(); }

std::vector<Subscription> observeDestinations(std::function<void()> changed)
{
    std::vector<Subscription> subs;
    // Both handlers need the callback, so each captures a copy; moving it into the first could
    // leave the second with nothing to call.
    for (const char* name : {MISOLibStreamOutputsChangedNotification, MISOLibAJACardStateChangedNotification})
        subs.push_back(NotificationCenter::shared().addObserver(QString::fromLatin1(name),
                                                                [changed](const Notification&) { changed(); }));
    return subs;
}

Subscription observeNetworkInterfaces(std::function<void()> changed)
{
    return NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibNetworkInterfacesDidChangeNotification),
        [changed = std::move(changed)](const Notification&) { changed(); });
}

} // namespace mivo::outputengine
