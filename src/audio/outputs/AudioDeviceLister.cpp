#include "audio/outputs/AudioDeviceLister.h"

#include "core/MainThread.h"

#include <QCollator>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <map>

namespace mivo {

QString deviceSortOrderText(DeviceSortOrder order)
{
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

QStringList DeviceOrdering::compositeKeys(const QStringList& names)
{
    QStringList keys;
    std::map<QString, int> seen;
    for (const auto& name : names)
        keys << QStringLiteral("%1#%2").arg(name).arg(seen[name]++);
    return keys;
}

namespace {

QStringList namesOf(const std::vector<MISOAudioDevicePtr>& devices)
{
    QStringList names;
    for (const auto& d : devices)
        names << d->name();
    return names;
}

} // namespace

std::vector<MISOAudioDevicePtr> DeviceOrdering::sorted(const std::vector<MISOAudioDevicePtr>& devices,
                                                       DeviceSortOrder order, const QStringList& manualOrder)
{
    std::vector<MISOAudioDevicePtr> out = devices;
    if (order == DeviceSortOrder::manual) {
        const QStringList keys = compositeKeys(namesOf(devices));
        std::vector<std::pair<qsizetype, MISOAudioDevicePtr>> ranked;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const qsizetype rank = manualOrder.indexOf(keys.at(static_cast<qsizetype>(i)));
            ranked.emplace_back(rank < 0 ? manualOrder.size() : rank, devices[i]);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < ranked.size(); ++i)
            out[i] = ranked[i].second;
        return out;
    }
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool reverse = order == DeviceSortOrder::reverseAlphabetical;
    std::stable_sort(out.begin(), out.end(), [&](const MISOAudioDevicePtr& a, const MISOAudioDevicePtr& b) {
        const int c = collator.compare(a->name(), b->name());
        return reverse ? c > 0 : c < 0;
    });
    return out;
}

void MISOAudioDeviceLister::applySortOrder()
{
    devices = DeviceOrdering::sorted(devices.get(), sortOrder.get(), manualDeviceOrder.get());
}

void MISOAudioDeviceLister::loadSettings(const QJsonObject& store)
{
    const QJsonValue gain = store.value(QStringLiteral("defaultGainReduction"));
    const double g = gain.isDouble() ? gain.toDouble() : 0.0;
    defaultGainReduction = std::isfinite(g) && g == std::floor(g) && std::fabs(g) < 9.0e15 ? static_cast<std::int64_t>(g) : 0;

    const QString order = store.value(QStringLiteral("sortOrder")).toString();
    sortOrder = order == QLatin1String("alphabetical")          ? DeviceSortOrder::alphabetical
                : order == QLatin1String("reverseAlphabetical") ? DeviceSortOrder::reverseAlphabetical
                                                                : DeviceSortOrder::manual;

    std::optional<QStringList> manual;
    const QJsonValue manualValue = store.value(QStringLiteral("manualDeviceOrder"));
    if (manualValue.isArray()) {
        QStringList keys;
        bool strings = true;
        for (const auto& v : manualValue.toArray()) {
            strings = strings && v.isString();
            keys << v.toString();
        }
        if (strings)
            manual = keys;
    }

    const QJsonValue stored = store.value(QStringLiteral("devices"));
    if (stored.isArray()) {
        // One entry at a time: a damaged entry is left out, never the others.
        std::vector<MISOAudioDevicePtr> decoded;
        int index = 0;
        for (const auto& entry : stored.toArray()) {
            if (entry.isObject())
                decoded.push_back(MISOAudioDevice::decode(entry.toObject(), backend_));
            else
                printLine(QStringLiteral("Failed to decode audio device %1: not an object").arg(index).toUtf8().constData());
            ++index;
        }
        // The devices that are replaced stop playing.
        const auto previous = devices.get();
        for (const auto& d : previous)
            if (std::find(decoded.begin(), decoded.end(), d) == decoded.end())
                d->setDevice(nullptr);
        devices = std::move(decoded);
    }

    manualDeviceOrder = manual ? *manual : DeviceOrdering::compositeKeys(namesOf(devices.get()));
    applySortOrder();
    if (onLoaded)
        onLoaded();
}

QJsonObject MISOAudioDeviceLister::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("defaultGainReduction"), static_cast<qint64>(defaultGainReduction.get()));
    QJsonArray list;
    for (const auto& d : devices.get())
        list.append(d->encode());
    o.insert(QStringLiteral("devices"), list);
    o.insert(QStringLiteral("sortOrder"), deviceSortOrderText(sortOrder.get()));
    o.insert(QStringLiteral("manualDeviceOrder"), QJsonArray::fromStringList(manualDeviceOrder.get()));
    return o;
}

void MISOAudioDeviceLister::removeDevice(const MISOAudioDevicePtr& device)
{
    auto list = devices.get();
    const auto it = std::find(list.begin(), list.end(), device);
    if (it == list.end())
        return;
    device->setDevice(nullptr);
    list.erase(it);
    devices = std::move(list);
}

void MISOAudioDeviceLister::removeDevice(const MISOLibAudioDevicePtr& systemDevice)
{
    if (!systemDevice)
        return;
    for (const auto& d : devices.get())
        if (d->device() && *d->device() == *systemDevice) {
            removeDevice(MISOAudioDevicePtr(d));
            return;
        }
}

void MISOAudioDeviceLister::appWillTerminate()
{
    for (const auto& d : devices.get())
        d->setDevice(nullptr);
    printLine("nilled all devices..");
}

MISOAudioDevicePtr MISOAudioDeviceLister::deviceAt(long long index) const
{
    const auto& list = devices.get();
    if (index < 0 || index >= static_cast<long long>(list.size()))
        return nullptr;
    return list[static_cast<std::size_t>(index)];
}

} // namespace mivo
