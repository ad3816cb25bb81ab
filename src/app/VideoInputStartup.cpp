#include "VideoInputStartup.h"

#include "streams/StreamManagerModel.h"
#include "streams/sleepwake/StreamManagerSleepWake.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"
#include "videoin/CardInputSleepWake.h"
#include "videoin/NDIInputBridge.h"

namespace mivo {

void installInputBridges()
{
    MISONDIInputBridge::create();
    MISOBMDInputBridge::create();
    auto& aja = MISOAJAInputBridge::create();
    StreamManagerModel::shared().cardInputClaim = [](const QVariant& id, int channel) {
        return MISOAJAInputBridge::hasShared() && MISOAJAInputBridge::shared().hasInputClaimForPersistentID(id, channel);
    };
    aja.onClaimsChanged = [] {
        if (const auto model = StreamManagerModel::sharedPtr())
            model->updateStreamOutputList();
    };
}

void connectCardInputSleepWake()
{
    // The saved device and channel live as long as the observers that use them.
    auto cards = std::make_shared<CardInputSleepWake>();
    auto& inputs = MOSCStreamManagerSleepWake::shared().inputs;
    inputs.sdiPrepareForSleep = [cards] { cards->bmdPrepareForSleep(); };
    inputs.ajaPrepareForSleep = [cards] { cards->ajaPrepareForSleep(); };
    inputs.sdiHandleSystemDidWake = [cards] { cards->bmdHandleSystemDidWake(); };
    inputs.ajaHandleSystemDidWake = [cards] { cards->ajaHandleSystemDidWake(); };
}

void teardownInputBridges()
{
    if (MISOAJAInputBridge::hasShared())
        MISOAJAInputBridge::shared().teardownAllInputs();
    if (MISOBMDInputBridge::hasShared())
        MISOBMDInputBridge::shared().teardownAllInputs();
    if (MISONDIInputBridge::hasShared())
        MISONDIInputBridge::shared().teardownAllSources();
}

} // namespace mivo
