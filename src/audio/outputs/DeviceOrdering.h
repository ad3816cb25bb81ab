#pragma once
// The orders the Audio tab lists devices in: by name (natural, case
// insensitive: "Mic 2" before "Mic 10"), by name descending, or by a manual
// list of composite keys ("<name>#<k>", k counting earlier devices of the same
// name). Generic over the item: the caller says how to name one. Pure; the
// chosen order and the manual lists belong to the device lists.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivo {

enum class DeviceSortOrder { alphabetical, reverseAlphabetical, manual };
inline constexpr DeviceSortOrder kAllDeviceSortOrders[] = {DeviceSortOrder::alphabetical,
                                                          DeviceSortOrder::reverseAlphabetical, DeviceSortOrder::manual};
QString deviceSortOrderText(DeviceSortOrder order);
// Exactly the three raw texts, case-sensitively; anything else is none.
std::optional<DeviceSortOrder> deviceSortOrderFromText(const QString& text);
// "A → Z", "Z → A", "Manual".
QString deviceSortOrderTitle(DeviceSortOrder order);

// The groups of the device sheet and the input tables. The stored text of the
// sound server's devices stays "macOS" (documents written elsewhere carry it).
enum class DeviceCategory { macOS, hardware, ndi };
QString deviceCategoryText(DeviceCategory category);
std::optional<DeviceCategory> deviceCategoryFromText(const QString& text);

namespace DeviceOrdering {

QStringList compositeKeys(const QStringList& names);
// Puts a reordered section back into a longer stored list: the section's
// slots take its keys in the new order, other keys keep their places, surplus
// slots are dropped and keys without a slot go to the end.
QStringList merged(const QStringList& existing, const QStringList& reorderedSubsetKeys);
// <0, 0, >0 by the locale's collation, numeric runs by value, case ignored.
int compareNames(const QString& a, const QString& b);

template <class T, class NameFn>
std::vector<T> sorted(const std::vector<T>& items, DeviceSortOrder order, const QStringList& manualOrder, NameFn name)
{
    std::vector<T> out = items;
    if (order == DeviceSortOrder::manual) {
        QStringList names;
        for (const auto& item : items)
            names << name(item);
        const QStringList keys = compositeKeys(names);
        std::unordered_map<QString, qsizetype> rank;
        for (qsizetype i = 0; i < manualOrder.size(); ++i)
            rank.try_emplace(manualOrder.at(i), i); // a repeated key keeps its first place
        std::vector<std::pair<qsizetype, std::size_t>> ranked;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto it = rank.find(keys.at(qsizetype(i)));
            ranked.emplace_back(it == rank.end() ? std::numeric_limits<qsizetype>::max() : it->second, i);
        }
        std::sort(ranked.begin(), ranked.end());
        for (std::size_t i = 0; i < ranked.size(); ++i)
            out[i] = items[ranked[i].second];
        return out;
    }
    const bool reverse = order == DeviceSortOrder::reverseAlphabetical;
    std::stable_sort(out.begin(), out.end(), [&](const T& a, const T& b) {
        const int c = compareNames(name(a), name(b));
        return reverse ? c > 0 : c < 0;
    });
    return out;
}

} // namespace DeviceOrdering
} // namespace mivo
