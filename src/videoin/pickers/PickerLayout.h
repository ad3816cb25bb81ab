#pragma once
// What a popup picker shows: its entries, the selected position (-1: none),
// the name of a choice in force that no entry offers, and whether the whole
// control can be used. Each choosable entry carries a key, what it stands
// for to its model; headers and placeholders carry none.

#include <QString>
#include <QVariant>

#include <vector>

namespace mivo::videoin {

struct PickerEntry {
    QString title;
    bool isEnabled = true;
    bool isSectionHeader = false;
    QVariant key;
    bool operator==(const PickerEntry&) const = default;
};

struct PickerLayout {
    std::vector<PickerEntry> entries;
    int selected = 0;
    // With no entry selected: the saved or chosen source or device that the
    // list lacks (the picker shows it as not found); empty when nothing is
    // chosen.
    QString missing = {};
    bool controlEnabled = true;
    bool operator==(const PickerLayout&) const = default;
};

} // namespace mivo::videoin
