/*
 * Releases the capture cards' video devices before the system sleeps and gives them back after the
 * wake. Each prepare call notes which device the shared bridge holds and disconnects it, and the
 * matching wake call takes that note and passes it to the bridge's connect operation. The two
 * kinds of card are handled independently of each other. The prepare call has to come first, as a
 * wake acts only on what it saved.
 */
#include "videoin/CardInputSleepWake.h"

#include "core/Logging.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"

#include <utility>

namespace mivo {

void CardInputSleepWake::bmdPrepareForSleep()
{
    // Cleared first, so that a device saved for an earlier sleep is not reconnected when nothing
    // is held this time.
    bmdSaved_ = 0;
    if (MISOBMDInputBridge::hasShared()) {
        auto& bmd = MISOBMDInputBridge::shared();
        if (const std::int64_t id = bmd.videoDevicePersistentID(); id != 0) {
            bmdSaved_ = id;
            bmd.disconnectVideoDevice(id);
            logMessage(3, QStringLiteral("[SDI-VM] willSleep: disconnected BMD input persistentID={E}%1{/E}").arg(id));
        }
    }
}

void CardInputSleepWake::ajaPrepareForSleep()
{
    ajaSaved_ = QVariant();
    ajaSavedChannel_ = 0;
    if (MISOAJAInputBridge::hasShared()) {
        auto& aja = MISOAJAInputBridge::shared();
        if (MISOLibAJAInput* input = aja.ajaVideoInput(); input && input->connectedDevicePersistentID().isValid()) {
            // Id and channel are stored before the disconnect, since the input may no longer
            // report them afterwards.
            ajaSaved_ = input->connectedDevicePersistentID();
            ajaSavedChannel_ = input->connectedChannelIndex();
            aja.disconnectVideoWithPersistentID(ajaSaved_, ajaSavedChannel_);
            logMessage(3, QStringLiteral("[AJA-VM] willSleep: disconnected AJA input persistentID={E}%1{/E} channel=%2")
                              .arg(ajaSaved_.toString())
                              .arg(ajaSavedChannel_));
        }
    }
}

void CardInputSleepWake::bmdHandleSystemDidWake()
{
    if (bmdSaved_ != 0) {
        // Taking the id and leaving 0 makes a second wake call do nothing.
        const std::int64_t id = std::exchange(bmdSaved_, 0);
        logMessage(3, QStringLiteral("[SDI-VM] didWake: reconnecting BMD input persistentID={E}%1{/E}").arg(id));
        if (MISOBMDInputBridge::hasShared())
            MISOBMDInputBridge::shared().connectToDeviceWithPersistentID(id, kMISOMediaTypeVideo, true);
    }
}

void CardInputSleepWake::ajaHandleSystemDidWake()
{
    // A channel below 1 is no channel: the saved id stays as it is.
    if (ajaSaved_.isValid() && ajaSavedChannel_ >= 1) {
        const QVariant id = std::exchange(ajaSaved_, QVariant());
        const int channel = std::exchange(ajaSavedChannel_, 0);
        logMessage(3, QStringLiteral("[AJA-VM] didWake: reconnecting AJA input persistentID={E}%1{/E} channel=%2")
                          .arg(id.toString())
                          .arg(channel));
        if (MISOAJAInputBridge::hasShared())
            MISOAJAInputBridge::shared().connectToDeviceWithPersistentID(id, channel, kMISOMediaTypeVideo, true);
    }
}

} // namespace mivo
