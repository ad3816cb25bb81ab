/*
 * Keeps the state the audio tables share, in two objects built on first use. Each registers its
 * reset at that moment. Repeated commands and changes to the collapsed set are announced by
 * counters: a raised epoch or revision is a new value and so notifies, where a flag written again
 * would stay silent.
 */
#include "ui/audio/AudioTableState.h"

#include "core/ServiceRegistry.h"

namespace mivo::ui {

AudioTableReorderState& AudioTableReorderState::shared()
{
    static AudioTableReorderState state;
    [[maybe_unused]] static const bool reset =
        ServiceRegistry::registerStateReset("audio table reorder state", [] { state.reset(); });
    return state;
}

void AudioTableReorderState::collapseAll()
{
    collapseAllEpoch = collapseAllEpoch.get() + 1;
    doCollapseAll = true;
    doExpandAll = false;
}

void AudioTableReorderState::expandAll()
{
    // Expanding also ends a reorder in progress; collapseAll leaves isReordering alone.
    isReordering = false;
    expandAllEpoch = expandAllEpoch.get() + 1;
    doCollapseAll = false;
    doExpandAll = true;
}

void AudioTableReorderState::reset()
{
    isReordering = false;
    doCollapseAll = false;
    doExpandAll = true;
    collapseAllEpoch = 0;
    expandAllEpoch = 0;
}

AudioInputsTableUIState& AudioInputsTableUIState::shared()
{
    static AudioInputsTableUIState state;
    [[maybe_unused]] static const bool reset =
        ServiceRegistry::registerStateReset("audio input tables state", [] { state.reset(); });
    return state;
}

void AudioInputsTableUIState::setCollapsedDeviceIDs(std::set<AudioDeviceIdentifier> ids)
{
    if (ids == collapsed_)
        return;
    collapsed_ = std::move(ids);
    collapsedRevision_ = collapsedRevision_.get() + 1;
}

void AudioInputsTableUIState::setExpanded(const AudioDeviceIdentifier& id, bool expanded)
{
    if (expanded)
        collapsed_.erase(id);
    else
        collapsed_.insert(id);
    collapsedRevision_ = collapsedRevision_.get() + 1;
}

// Readers get no arguments: they call collapsedDeviceIDs(), which is current because both setters
// change the set before the revision.
Subscription AudioInputsTableUIState::observeCollapsedDeviceIDs(std::function<void()> fn)
{
    return collapsedRevision_.observe([fn = std::move(fn)](std::uint64_t, std::uint64_t) { fn(); });
}

void AudioInputsTableUIState::reset()
{
    // Goes through the setter so that readers hear of it if something was collapsed; the revision
    // rises rather than returning to 0.
    setCollapsedDeviceIDs({});
    channelModalDeviceID = std::nullopt;
}

} // namespace mivo::ui
