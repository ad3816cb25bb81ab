#include "streams/StreamsStartup.h"

#include "streams/StreamManagerModel.h"

#include "misolib/SRTManager.h"
#include "misolib/SRTOutput.h"

#include "core/settings/PersistenceManager.h"

#include <algorithm>

namespace mivo {

void registerStreamSettingsStore()
{
    registerStreamStore([] { return &StreamManagerModel::shared(); });
}

void addDefaultStreamsUpTo(StreamManagerModel& model, int count)
{
    const int target = std::min(count, StreamManagerModel::maximumOutputCount);
    while (int(model.streams.get().size()) < target)
        model.append(MISOStream::create(model.nextDefaultStreamName()));
}

void relinkSRTOutputs(StreamManagerModel& model)
{
    const auto& channels = MISOLibSRTManager::sharedManager().outputs.get();
    for (const auto& s : model.streams.get()) {
        // A restored network sender that is not a named one (those are made
        // per output) is one of the manager's channels: relink it by name.
        const auto& out = s->outputStream();
        if (!out || !out->destination().has(media::Network) || out->destination().has(media::Named))
            continue;
        const QString deviceName = s->outputStream()->deviceName();
        const auto it = std::find_if(channels.begin(), channels.end(),
                                     [&](const MISOLibSRTOutputPtr& c) { return c->deviceName() == deviceName; });
        if (it == channels.end())
            continue;
        s->setOutputStream((*it)->outputPtr());
        // The channel serves at once, as the stored object would have.
        if (!(*it)->started())
            (*it)->output().restartStream();
    }
}

void installStreamDocumentHooks(SettingsDocumentHooks& hooks)
{
    auto& model = StreamManagerModel::shared();
    if (!model.updateStreamCountTo)
        model.updateStreamCountTo = [](int count) {
            // A later main-thread turn: the load that asks has returned by then.
            singleShot(Duration::zero(), [count] { addDefaultStreamsUpTo(StreamManagerModel::shared(), count); });
        };
    hooks.ensureAtLeastOneStream = [] {
        auto& m = StreamManagerModel::shared();
        if (m.streams.get().empty() && m.updateStreamCountTo)
            m.updateStreamCountTo(1);
    };
    hooks.relinkSRTOutputs = [] { relinkSRTOutputs(StreamManagerModel::shared()); };
}

} // namespace mivo
