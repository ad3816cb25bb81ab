#pragma once
// What the device selection sheet offers on the outputs side, as plain rows:
// the sound server's output devices present now, in the chosen devices'
// order (alphabetical, reversed or the operator's own). A row carries the
// identity its tick is kept under, its name and its channel count; the sheet
// never sees a library record.
//
//   AudioOutputSheetModel sheet(manager);
//   auto rows = sheet.rows();                // redrawn on every change
//   sheet.apply({{identity, true}});         // "Add"/"Update"
//
// `apply` removes the unticked devices at once and asks for the ticked ones
// together, in one request, when they are still present. Main thread.

#include "audio/outputs/DeviceOrdering.h"

#include "core/Observable.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mivo {

class MISOAudioManager;

struct AudioOutputSheetRow {
    QString identity;
    std::optional<QString> name; // none for an unnamed device
    std::uint32_t channelCount = 0;
};

class AudioOutputSheetModel {
public:
    explicit AudioOutputSheetModel(MISOAudioManager& manager) : manager_(&manager) {}

    std::vector<AudioOutputSheetRow> rows() const;
    bool isSelected(const QString& identity) const;
    bool hasSelection() const;
    DeviceSortOrder sortOrder() const;
    // A sort other than manual forgets the operator's order.
    void setSortOrder(DeviceSortOrder order);
    // The operator's drag: `names` in their new order becomes the manual order.
    void commitManualOrder(const QStringList& names);
    // Adds and removes what differs from the selection.
    void apply(const std::map<QString, bool>& edits);
    // `changed` runs on every change of what the rows, the ticks or the order show.
    [[nodiscard]] std::vector<Subscription> watch(std::function<void()> changed) const;

private:
    MISOAudioManager* manager_;
};

} // namespace mivo
