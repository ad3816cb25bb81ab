#include "audio/outputs/AudioDeviceLister.h"

#include "core/MainThread.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <map>

namespace mivo {

namespace {

QStringList namesOf(const std::vector<MISOAudioDevicePtr>& devices)
{
    QStringList names;
    for (const auto& d : devices)
        names << d->name();
    return names;
}

} // namespace

void MISOAudioDeviceLister::applySortOrder()
{
    devices = DeviceOrdering::sorted(devices.get(), sortOrder.get(), manualDeviceOrder.get(),
                                     [](const MISOAudioDevicePtr& d) { return d->name(); });
}

void MISOAudioDeviceLister::loadSettings(const QJsonObject& store)
{
    const QJsonValue gain = store.value(QStringLiteral("defaultGainReduction"));
    const double g = gain.isDouble() ? gain.toDouble() : 0.0;
    defaultGainReduction = std::isfinite(g) && g == std::floor(g) && std::fabs(g) < 9.0e15 ? static_cast<std::int64_t>(g) : 0;

    const QString order = store.value(QStringLiteral("sortOrder")).toString();
    sortOrder = deviceSortOrderFromText(order).value_or(DeviceSortOrder::manual);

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
