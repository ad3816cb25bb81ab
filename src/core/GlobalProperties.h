#pragma once
// Process-wide limits and view switches. Not stored in the settings document.

#include "Observable.h"
#include "SharedInstance.h"

namespace mivo {

class GlobalProperties : public SharedInstance<GlobalProperties> {
public:
    // The most ISO video outputs the program offers.
    static constexpr int videoOutputsMax = 16;

    // Shows the main view without waiting for authorisation and sign-in.
    Observable<bool> overrideOnline{false};
    Observable<bool> disablePreviewRenderer{false};
    Observable<bool> disablePreviewView{false};
};

} // namespace mivo
