#pragma once
// What a popup picker shows: its entries, the selected position (-1: none)
// and whether the whole control can be used. Each choosable entry carries a
// key, what it stands for to its model; headers and placeholders carry none.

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
    bool controlEnabled = true;
    bool operator==(const PickerLayout&) const = default;
};

} // namespace mivo::videoin
