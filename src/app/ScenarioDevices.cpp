/*
 * Turns one scenario event into calls on simulated devices. The two NDI kinds go to the source
 * finder and return early, without consulting the output library's manager. Any other kind is
 * handled as SDI, where whatever is not a plug counts as an unplug.
 */
#include "ScenarioDevices.h"

#include "core/Logging.h"
#include "misolib/MISOLib.h"
#include "misolib/NDIInput.h"
#include "misolib/SDIOutputs.h"

namespace mivo {

void applyScenarioDeviceEvent(const mivosdk::sim::ScenarioDeviceEvent& event)
{
    using Kind = mivosdk::sim::ScenarioDeviceEvent::Kind;
    if (event.kind == Kind::NDIAnnounce || event.kind == Kind::NDIWithdraw) {
        const bool up = event.kind == Kind::NDIAnnounce;
        if (up)
            MISOLibNDISourceFinder::shared().announce(event.device, event.url, event.sound);
        else
            MISOLibNDISourceFinder::shared().withdraw(event.device);
        logMessage(4, QStringLiteral("[SimMeeting] scenario: NDI source %1 %2")
                          .arg(event.device, up ? QStringLiteral("announced") : QStringLiteral("withdrawn")));
        return;
    }
    const bool plug = event.kind == Kind::SDIPlug;
    // Only the exact text "aja" selects AJA; any other maker is handled as BMD, though the log
    // shows it as written.
    const SDIMaker maker = event.maker == QLatin1String("aja") ? SDIMaker::AJA : SDIMaker::BMD;
    const QString what = QStringLiteral("%1 SDI device %2").arg(event.maker, event.device);
    // Null either when the manager has not been made or when it has no simulated devices.
    MISOLibSimulatedSDI* sdi = MISOLib::hasShared() ? MISOLib::sharedManager().sdiDevices() : nullptr;
    if (!sdi) {
        logMessage(3, QStringLiteral("[SimMeeting] scenario: %1 not %2: the output library has no simulated devices")
                          .arg(what, plug ? QStringLiteral("plugged in") : QStringLiteral("pulled out")));
        return;
    }
    if (plug) {
        MISOLibSDIDeviceDescription d;
        d.maker = maker;
        d.name = event.name;
        // The maker decides which identifier is filled: "0700" becomes the number 700 for BMD but
        // stays text for AJA. Text that is no decimal number gives 0. The unplug calls below
        // convert the same way, so both must change together.
        d.persistentID = maker == SDIMaker::BMD ? event.device.toULongLong() : 0;
        d.serial = maker == SDIMaker::AJA ? event.device : QString();
        d.channels = event.channels;
        d.uhdCapable = event.uhdCapable;
        // An empty version leaves the maker's current one alone; a given one is set before the
        // device is plugged in.
        if (!event.driverVersion.isEmpty())
            sdi->setDriverVersion(maker, event.driverVersion);
        sdi->plug(d, event.sound);
    } else if (maker == SDIMaker::BMD) {
        sdi->unplug(maker, event.device.toULongLong()); // "0700" is device 700
    } else {
        sdi->unplug(maker, event.device);
    }
    logMessage(4, QStringLiteral("[SimMeeting] scenario: %1 %2")
                      .arg(what, plug ? QStringLiteral("plugged in") : QStringLiteral("pulled out")));
}

} // namespace mivo
