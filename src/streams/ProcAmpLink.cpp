#include "streams/ProcAmpLink.h"

#include "core/ServiceRegistry.h"

namespace mivo {

namespace {

ProcAmpSettingsWindowController::PreviewReattacher& reattacher()
{
    static ProcAmpSettingsWindowController::PreviewReattacher r;
    static const bool reset = ServiceRegistry::registerStateReset("picture-correction preview follower", [] { r = nullptr; });
    (void)reset;
    return r;
}

} // namespace

void ProcAmpSettingsWindowController::copyCommittedEffectValues(const MISOLibStreamOutput& from, MISOLibStreamOutput& to)
{
    to.setPicture(from.picture());
}

void ProcAmpSettingsWindowController::reattachPreviewToCurrentOutputIfOpen(MISOStream& stream,
                                                                         const MISOLibStreamOutputPtr& previous)
{
    if (const auto& r = reattacher())
        r(stream, previous);
}

void ProcAmpSettingsWindowController::setPreviewReattacher(PreviewReattacher r) { reattacher() = std::move(r); }

} // namespace mivo
