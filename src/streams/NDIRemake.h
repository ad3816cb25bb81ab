#pragma once
// Making the NDI outputs anew after the NDI configuration was rebuilt, so
// that they run with it: the NDI page does it right after its rebuild, and
// the output list does it for any other rebuild.

#include "streams/StreamManagerModel.h"

#include <functional>
#include <memory>

namespace mivo {

using NDIOutputMaker = std::function<MISOLibStreamOutputPtr(
    const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution, const QString& name)>;

// Makes every NDI output (full bandwidth or HX3) of `model` anew from the
// first NDI destination of its list, in list order, with the output's
// resolution and name: `make` returns the new object, or null to keep the
// old one. Nothing happens without an NDI destination.
void remakeNDIOutputs(StreamManagerModel& model, const NDIOutputMaker& make);

// The same through the library, in a later main-thread turn, for the NDI
// outputs of now only: one made anew in between (by the NDI page, say)
// already runs with the new configuration and is left alone.
void remakeNDIOutputsLater(const std::shared_ptr<StreamManagerModel>& model);

} // namespace mivo
