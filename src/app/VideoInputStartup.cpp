/*
 * Creates the NDI, BMD and AJA input bridges, links the AJA claims to the outputs list, forwards
 * sleep and wake to the card models and stops the bridges at quit. The callbacks look for their
 * targets when they run, so the card models may be created after the sleep and wake steps are
 * connected.
 */
#include "VideoInputStartup.h"

#include "streams/StreamManagerModel.h"
#include "streams/sleepwake/StreamManagerSleepWake.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"
#include "videoin/NDIInputBridge.h"
#include "videoin/models/CardInputViewModels.h"

namespace mivo {

void installInputBridges()
{
    MISONDIInputBridge::create();
    MISOBMDInputBridge::create();
    auto& aja = MISOAJAInputBridge::create();
    // The outputs list asks here whether a card channel is claimed as an input. The notice below
    // has the list updated whenever the claims change, so its answers do not go stale.
    StreamManagerModel::shared().cardInputClaim = [](const QVariant& id, int channel) {
        return MISOAJAInputBridge::hasShared() && MISOAJAInputBridge::shared().hasInputClaimForPersistentID(id, channel);
    };
    aja.onClaimsChanged = [] {
        if (const auto model = StreamManagerModel::sharedPtr())
            model->updateStreamOutputList();
    };
}

namespace {
// A step of the shared model, when there is one.
template <class Model>
std::function<void()> onSharedModel(void (Model::*step)())
{
    // The model is looked up on each call, not when the step is wired, and without a model the
    // step does nothing.
    return [step] {
        if (Model::hasShared())
            (Model::shared().*step)();
    };
}
} // namespace

void connectCardInputSleepWake()
{
    // The card models keep the device and channel they let go until the wake.
    using videoin::AJAInputViewModel;
    using videoin::SDIInputViewModel;
    auto& inputs = MOSCStreamManagerSleepWake::shared().inputs;
    inputs.sdiPrepareForSleep = onSharedModel(&SDIInputViewModel::prepareForSleep);
    inputs.ajaPrepareForSleep = onSharedModel(&AJAInputViewModel::prepareForSleep);
    inputs.sdiHandleSystemDidWake = onSharedModel(&SDIInputViewModel::handleSystemDidWake);
    inputs.ajaHandleSystemDidWake = onSharedModel(&AJAInputViewModel::handleSystemDidWake);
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
