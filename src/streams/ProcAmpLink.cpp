#include "streams/ProcAmpLink.h"

#include "misolib/MISOLib.h"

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

ProcAmpSettingsWindowController::WindowOpener& opener()
{
    static ProcAmpSettingsWindowController::WindowOpener o;
    static const bool reset = ServiceRegistry::registerStateReset("effects window opener", [] { o = nullptr; });
    (void)reset;
    return o;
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

void ProcAmpSettingsWindowController::show(const std::shared_ptr<MISOStream>& stream)
{
    if (!stream || !MISOLib::hasShared() || MISOLib::sharedManager().propertiesModel().rendererType.get() != 1)
        return;
    if (const auto& o = opener())
        o(stream);
}

void ProcAmpSettingsWindowController::setWindowOpener(WindowOpener o) { opener() = std::move(o); }

} // namespace mivo
