/*
 * Gives sort orders and device categories their text forms, and supplies the rules for ordering
 * devices by name or by a manual list. Reading a text back tries the writing function on each
 * value, so the two directions cannot drift apart. For a manual order, names become numbered keys,
 * and `merged` then fits a reordered part into the longer stored list.
 */
#include "audio/outputs/DeviceOrdering.h"

#include <QCollator>
#include <QLocale>

#include <map>
#include <set>

namespace mivo {

QString deviceSortOrderText(DeviceSortOrder order)
{
    // Manual leaves the switch for the final return, which also catches a value outside the enum.
    switch (order) {
    case DeviceSortOrder::alphabetical:
        return QStringLiteral("alphabetical");
    case DeviceSortOrder::reverseAlphabetical:
        return QStringLiteral("reverseAlphabetical");
    case DeviceSortOrder::manual:
        break;
    }
    return QStringLiteral("manual");
}

std::optional<DeviceSortOrder> deviceSortOrderFromText(const QString& text)
{
    for (DeviceSortOrder o : kAllDeviceSortOrders)
        if (deviceSortOrderText(o) == text)
            return o;
    return std::nullopt;
}

QString deviceSortOrderTitle(DeviceSortOrder order)
{
    switch (order) {
    case DeviceSortOrder::alphabetical:
        return QString::fromUtf8("A \u2192 Z");
    case DeviceSortOrder::reverseAlphabetical:
        return QString::fromUtf8("Z \u2192 A");
    case DeviceSortOrder::manual:
        break;
    }
    return QStringLiteral("Manual");
}

QString deviceCategoryText(DeviceCategory category)
{
    switch (category) {
    case DeviceCategory::macOS:
        return QStringLiteral("macOS");
    case DeviceCategory::hardware:
        return QStringLiteral("hardware");
    case DeviceCategory::ndi:
        break;
    }
    return QStringLiteral("ndi");
}

std::optional<DeviceCategory> deviceCategoryFromText(const QString& text)
{
    for (DeviceCategory c : {DeviceCategory::macOS, DeviceCategory::hardware, DeviceCategory::ndi})
        if (deviceCategoryText(c) == text)
            return c;
    return std::nullopt;
}

QStringList DeviceOrdering::compositeKeys(const QStringList& names)
{
    QStringList keys;
    // Mic, Line, Mic gives Mic#0, Line#0, Mic#1. Devices of the same name are thus told apart by
    // their position in `names` alone.
    std::map<QString, int> seen;
    for (const auto& name : names)
        keys << name + QLatin1Char('#') + QString::number(seen[name]++);
    return keys;
}

QStringList DeviceOrdering::merged(const QStringList& existing, const QStringList& reorderedSubsetKeys)
{
    // Stored A, B, C with the new order C, E, A gives C, B, E, A: the slots of A and C take C and
    // E, B stays, and A, left without a slot, goes to the end.
    const std::set<QString> subset(reorderedSubsetKeys.begin(), reorderedSubsetKeys.end());
    QStringList result;
    std::set<QString> placed;
    qsizetype cursor = 0;
    for (const auto& key : existing) {
        if (!subset.count(key)) {
            result << key;
        } else if (cursor < reorderedSubsetKeys.size()) {
            const QString& next = reorderedSubsetKeys.at(cursor++);
            result << next;
            placed.insert(next);
        } // a slot of the section with the section used up is dropped
    }
    // `placed` is asked rather than `existing`, since a key that had a slot may have lost it to
    // another key, like A above.
    for (const auto& key : reorderedSubsetKeys)
        if (!placed.count(key))
            result << key;
    return result;
}

int DeviceOrdering::compareNames(const QString& a, const QString& b)
{
    // One collator per thread: building one reads the locale. The C locale
    // (no LANG set) has no collation rules, not even numeric runs: English's.
    thread_local QCollator collator = [] {
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English);
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // Names that differ only in case compare as 0, and the stable sort in `sorted` then keeps
    // their given order.
    return collator.compare(a, b);
}

} // namespace mivo
