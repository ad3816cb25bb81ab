/*
 * Creates the screens and the simulated SDI devices once and shares each between its kinds, the
 * library and the returned struct.
 */
#include "misolib/StandardKinds.h"

#include "misolib/MISOLib.h"
#include "misolib/NDIOutput.h"
#include "misolib/SDIOutputs.h"
#include "misolib/SRTOutput.h"
#include "misolib/ScreenOutput.h"

namespace mivo {

MISOLibStandardKinds registerStandardOutputKinds(MISOLib& lib)
{
    MISOLibStandardKinds kinds;
    kinds.screens = std::make_shared<MISOLibScreens>();
    // Done before the kind is registered, so its first request for destinations finds the
    // displays.
    kinds.screens->attachToApplication();
    kinds.sdi = std::make_shared<MISOLibSimulatedSDI>();
    // This kind keeps only a weak pointer; the returned struct holds a strong one.
    lib.registerOutputKind(makeScreenOutputKind(kinds.screens));
    lib.registerOutputKind(makeNDIOutputKind());
    lib.registerOutputKind(makeNDIHX3OutputKind());
    lib.registerOutputKind(makeSRTOutputKind());
    lib.registerOutputKind(makeBMDOutputKind(kinds.sdi));
    lib.registerOutputKind(makeAJAOutputKind(kinds.sdi));
    lib.setSDIDevices(kinds.sdi);
    lib.registerComponent(kinds.screens);
    lib.registerComponent(std::make_shared<MISOLibNDIStandIn>());
    lib.registerComponent(kinds.sdi);
    return kinds;
}

} // namespace mivo
