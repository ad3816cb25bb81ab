#include "VideoInputStartup.h"

#include "streams/StreamManagerModel.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"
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
