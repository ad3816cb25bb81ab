#pragma once
// The kinds of destination this program offers, registered by the
// composition root in the order the pickers list them: screens, NDI, NDI
// HX3, SRT channels, then the SDI devices of both makers.

#include <memory>

namespace mivo {

class MISOLib;
class MISOLibScreens;
class MISOLibSimulatedSDI;

struct MISOLibStandardKinds {
    std::shared_ptr<MISOLibScreens> screens;
    std::shared_ptr<MISOLibSimulatedSDI> sdi;
};

// Registers every kind with `lib` (and the stand-ins as library components,
// so the version log names them). Main thread.
MISOLibStandardKinds registerStandardOutputKinds(MISOLib& lib);

} // namespace mivo
