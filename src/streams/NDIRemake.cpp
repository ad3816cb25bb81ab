#include "streams/NDIRemake.h"

#include "misolib/MISOLib.h"

#include "core/MainThread.h"

#include <algorithm>
#include <vector>

namespace mivo {

namespace {

bool isNDIOutput(const MISOLibStreamOutputPtr& o)
{
    return o && (o->kindId() == QLatin1String("ndi") || o->kindId() == QLatin1String("ndihx3"));
}

// Every stream whose output is an NDI one, or, with `only`, one of those objects.
void remake(StreamManagerModel& model, const NDIOutputMaker& make, const std::vector<std::weak_ptr<MISOLibStreamOutput>>* only)
{
    const auto& list = model.streamOutputList.get();
    const auto destination = std::find_if(list.begin(), list.end(), [](const MISOLibStreamOutputPtr& o) {
        return o && o->kindId() == QLatin1String("ndi");
    });
    if (destination == list.end())
        return;
    const MISOLibStreamOutputPtr ndi = *destination;
    // A copy: replacing an output notifies the list's observers.
    for (const auto& stream : std::vector<MISOStreamPtr>(model.streams.get())) {
        const MISOLibStreamOutputPtr current = stream->outputStream();
        if (!isNDIOutput(current))
            continue;
        if (only && std::none_of(only->begin(), only->end(), [&](const auto& o) { return o.lock() == current; }))
            continue;
        if (auto made = make(ndi, current->model().resolution.get(), current->name()))
            stream->setOutputStream(made);
    }
}

} // namespace

void remakeNDIOutputs(StreamManagerModel& model, const NDIOutputMaker& make) { remake(model, make, nullptr); }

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
                   &outputs);
    });
}

} // namespace mivo
