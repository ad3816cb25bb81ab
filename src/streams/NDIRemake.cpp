#include "streams/NDIRemake.h"

#include "misolib/MISOLib.h"
#include "misolib/NDIOutput.h"

#include "core/MainThread.h"

#include <algorithm>
#include <vector>

namespace mivo {

namespace {

bool has(const MISOLibStreamOutputPtr& o, unsigned capability)
{
    return o && MISOLib::hasShared() && MISOLib::sharedManager().outputHasCapability(*o, capability);
}

// An output the sender configuration shapes (NDI, either bandwidth).
bool isNDIOutput(const MISOLibStreamOutputPtr& o) { return has(o, MISOLibOutputCapabilityRemadeOnConfig); }

// Every stream whose output is an NDI one, or, with `only`, one of those objects.
void remake(StreamManagerModel& model, const NDIOutputMaker& make, NDIRemakeKind kind,
            const std::vector<std::weak_ptr<MISOLibStreamOutput>>* only)
{
    const auto& list = model.streamOutputList.get();
    const auto firstEntry = [&list](auto&& fits) -> MISOLibStreamOutputPtr {
        const auto it = std::find_if(list.begin(), list.end(), [&](const MISOLibStreamOutputPtr& o) { return o && fits(o); });
        return it == list.end() ? nullptr : *it;
    };
    // The mode's entry: the compressed sender in HX3 mode, the full-bandwidth one otherwise.
    const bool compressed = ndiModeIsHX3();
    const MISOLibStreamOutputPtr modeDestination = firstEntry([compressed](const MISOLibStreamOutputPtr& o) {
        return isNDIOutput(o) && has(o, MISOLibOutputCapabilityCompressed) == compressed;
    });
    // A copy: replacing an output notifies the list's observers.
    for (const auto& stream : std::vector<MISOStreamPtr>(model.streams.get())) {
        const MISOLibStreamOutputPtr current = stream->outputStream();
        if (!isNDIOutput(current))
            continue;
        if (only && std::none_of(only->begin(), only->end(), [&](const auto& o) { return o.lock() == current; }))
            continue;
        const MISOLibStreamOutputPtr from =
            kind == NDIRemakeKind::mode
                ? modeDestination
                : firstEntry([&current](const MISOLibStreamOutputPtr& o) { return outputsShareKind(*o, *current); });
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
