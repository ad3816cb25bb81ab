#include "streams/NDIRemake.h"

#include "misolib/MISOLib.h"
#include "misolib/NDIOutput.h"

#include "core/MainThread.h"

#include <algorithm>
#include <vector>

namespace mivo {

namespace {

bool isNDIOutput(const MISOLibStreamOutputPtr& o)
{
    return o && (o->kindId() == MISOLibNDIOutput::kKindId || o->kindId() == MISOLibNDIOutput::kHX3KindId);
}

// Every stream whose output is an NDI one, or, with `only`, one of those objects.
void remake(StreamManagerModel& model, const NDIOutputMaker& make, NDIRemakeKind kind,
            const std::vector<std::weak_ptr<MISOLibStreamOutput>>* only)
{
    const auto& list = model.streamOutputList.get();
    const auto destination = [&list](const QString& kindId) -> MISOLibStreamOutputPtr {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const MISOLibStreamOutputPtr& o) { return o && o->kindId() == kindId; });
        return it == list.end() ? nullptr : *it;
    };
    const MISOLibStreamOutputPtr modeDestination =
        destination(ndiModeIsHX3() ? MISOLibNDIOutput::kHX3KindId : MISOLibNDIOutput::kKindId);
    // A copy: replacing an output notifies the list's observers.
    for (const auto& stream : std::vector<MISOStreamPtr>(model.streams.get())) {
        const MISOLibStreamOutputPtr current = stream->outputStream();
        if (!isNDIOutput(current))
            continue;
        if (only && std::none_of(only->begin(), only->end(), [&](const auto& o) { return o.lock() == current; }))
            continue;
        const MISOLibStreamOutputPtr from = kind == NDIRemakeKind::mode ? modeDestination : destination(current->kindId());
        if (!from)
            continue;
        if (auto made = make(from, current->model().resolution.get(), current->name()))
            stream->setOutputStream(made);
    }
}

} // namespace

void remakeNDIOutputs(StreamManagerModel& model, const NDIOutputMaker& make, NDIRemakeKind kind)
{
    remake(model, make, kind, nullptr);
}

void remakeNDIOutputsLater(const std::shared_ptr<StreamManagerModel>& model)
{
    // Held weakly: an output freed meanwhile is no longer any stream's.
    std::vector<std::weak_ptr<MISOLibStreamOutput>> outputs;
    for (const auto& stream : model->streams.get())
        if (auto o = stream->outputStream(); isNDIOutput(o))
            outputs.push_back(o);
    if (outputs.empty())
        return;
    std::weak_ptr<StreamManagerModel> weak = model;
    runOnMainThread([weak, outputs = std::move(outputs)]() {
        if (auto self = weak.lock())
            remake(*self,
                   [](const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution, const QString& name) {
                       return MISOLib::sharedManager().makeOutputWith(entry, resolution, name);
                   },
                   NDIRemakeKind::own, &outputs);
    });
}

} // namespace mivo
