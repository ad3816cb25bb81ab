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

// Which destination an NDI output is made anew from.
enum class NDIRemakeKind {
    own,  // the destination of its own kind (the network settings changed)
    mode, // the destination of the NDI mode's kind (the mode changed: every NDI output follows it)
};

// Makes every NDI output (full bandwidth or HX3) of `model` anew, in list
// order, with the output's resolution and name, from the first destination
// of the kind `kind` names: `make` returns the new object, or null to keep
// the old one. An output whose destination the list lacks is left alone.
void remakeNDIOutputs(StreamManagerModel& model, const NDIOutputMaker& make, NDIRemakeKind kind);

// The same through the library, each in its own kind, in a later main-thread
// turn, for the NDI outputs of now only: one made anew in between (by the
// NDI page, say) already runs with the new configuration and is left alone.
void remakeNDIOutputsLater(const std::shared_ptr<StreamManagerModel>& model);

} // namespace mivo
