#pragma once
// State the Audio tab's tables share, one process-wide instance each, main
// thread only, never saved:
//
// - `AudioTableReorderState`: whether a table is being dragged, which of the
//   all-commands is in force and how many of each were given. Every table
//   watches the two epochs: a change of value is the trigger, so a second
//   "Collapse All" still collapses a table expanded by hand in between.
// - `AudioInputsTableUIState`: the input tables that are collapsed and the
//   input whose channel-visibility modal is open.
//
// Writing a field its current value notifies nobody (`setExpanded` is the
// one exception: it always tells the readers of the collapsed set).

#include "core/Observable.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <tuple>

namespace mivo::ui {

// The identity of an input device or source: its kind and the kind's key
// (a server device id, an NDI source name, a hardware token and channel).
struct AudioDeviceIdentifier {
    enum class Kind { coreAudio, sdi, aja, ndi };
    Kind kind = Kind::coreAudio;
    QString key;
    int channel = 0;

    bool operator==(const AudioDeviceIdentifier&) const = default;
    bool operator<(const AudioDeviceIdentifier& o) const
    {
        return std::tie(kind, key, channel) < std::tie(o.kind, o.key, o.channel);
    }
};

class AudioTableReorderState {
public:
    static AudioTableReorderState& shared();

    Observable<bool> isReordering{false};
    Observable<bool> doCollapseAll{false};
    Observable<bool> doExpandAll{true}; // tables start expanded
    Observable<std::int64_t> collapseAllEpoch{0};
    Observable<std::int64_t> expandAllEpoch{0};

    void collapseAll();
    void expandAll();
    // Back to the launch values (tests).
    void reset();
};

class AudioInputsTableUIState {
public:
    static AudioInputsTableUIState& shared();

    const std::set<AudioDeviceIdentifier>& collapsedDeviceIDs() const { return collapsed_; }
    void setCollapsedDeviceIDs(std::set<AudioDeviceIdentifier> ids);
    // Expanded removes `id` from the collapsed set, collapsed adds it; the
    // readers hear of it whether or not the set changed.
    void setExpanded(const AudioDeviceIdentifier& id, bool expanded);
    [[nodiscard]] Subscription observeCollapsedDeviceIDs(std::function<void()> fn);

    Observable<std::optional<AudioDeviceIdentifier>> channelModalDeviceID{std::nullopt};

    void reset();

private:
    std::set<AudioDeviceIdentifier> collapsed_;
    Observable<std::uint64_t> collapsedRevision_{0};
};

} // namespace mivo::ui
