/*
 * Connects output streams to the effects window through two replaceable callbacks, one that opens
 * the window and one that follows a replaced output object. Both start empty, and a call that
 * finds its callback empty does nothing.
 */
#include "streams/ProcAmpLink.h"

#include "misolib/MISOLib.h"

#include "core/ServiceRegistry.h"

namespace mivo {

namespace {

ProcAmpLink::PreviewReattacher& reattacher()
{
    // Made on first use, together with a single reset registration whose handler empties the
    // callback again.
    static ProcAmpLink::PreviewReattacher r;
    static const bool reset = ServiceRegistry::registerStateReset("picture-correction preview follower", [] { r = nullptr; });
    (void)reset;
    return r;
}

ProcAmpLink::WindowOpener& opener()
{
    static ProcAmpLink::WindowOpener o;
    static const bool reset = ServiceRegistry::registerStateReset("effects window opener", [] { o = nullptr; });
    (void)reset;
    return o;
}

} // namespace

void ProcAmpLink::copyCommittedEffectValues(const MISOLibStreamOutput& from, MISOLibStreamOutput& to)
{
    to.setPicture(from.picture());
}

void ProcAmpLink::reattachPreviewToCurrentOutputIfOpen(MISOStream& stream,
                                                                         const MISOLibStreamOutputPtr& previous)
{
    if (const auto& r = reattacher())
        r(stream, previous);
}

void ProcAmpLink::setPreviewReattacher(PreviewReattacher r) { reattacher() = std::move(r); }

void ProcAmpLink::show(const std::shared_ptr<MISOStream>& stream)
{
    // The order matters: hasShared is tested before sharedManager is touched, so that asking for
    // the window does not create the library.
    if (!stream || !MISOLib::hasShared() || MISOLib::sharedManager().propertiesModel().rendererType.get() != 1)
        return;
    if (const auto& o = opener())
        o(stream);
}

void ProcAmpLink::setWindowOpener(WindowOpener o) { opener() = std::move(o); }

} // namespace mivo
