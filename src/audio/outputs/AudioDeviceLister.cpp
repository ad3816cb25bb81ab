/*
 * Keeps the operator's chosen output devices as a list and moves it to and from the stored
 * settings. A load replaces the devices first, then settles the manual order, sorts, and finally
 * calls onLoaded, each step using what the one before it left. Devices that leave the list through
 * a load or a removal are unbound before the new list is published to its observers.
 */
#include "audio/outputs/AudioDeviceLister.h"

#include "core/settings/StoredValues.h"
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
    const StoredValues r(QStringLiteral("audioStore"), store);
    defaultGainReduction = r.whole("defaultGainReduction", 0, -8999999999999999, 8999999999999999);

    // A missing order falls back to manual silently; only a text that names no order is refused
    // here.
    const auto order = deviceSortOrderFromText(r.text("sortOrder", QString()));
    if (!order && r.value("sortOrder").isString())
        r.refuse("sortOrder", QStringLiteral("the manual order is used"));
    sortOrder = order.value_or(DeviceSortOrder::manual);

    std::optional<QStringList> manual;
    const QJsonValue manualValue = r.value("manualDeviceOrder");
    if (manualValue.isArray()) {
        QStringList keys;
        bool strings = true;
        for (const auto& v : manualValue.toArray()) {
            // One entry that is not a string discards the whole order: ["A", 5] leaves `manual`
            // unset, while an empty array still counts as a stored order.
            strings = strings && v.isString();
            keys << v.toString();
        }
        if (strings)
            manual = keys;
    }
    if (!manual && !manualValue.isUndefined())
        r.refuse("manualDeviceOrder", QStringLiteral("the order is taken from the devices"));

    const QJsonValue stored = r.value("devices");
    if (!stored.isArray() && !stored.isUndefined())
        r.refuse("devices", QStringLiteral("the devices stay as they are"));
    if (stored.isArray()) {
        // One entry at a time: a damaged entry is left out, never the others.
        std::vector<MISOAudioDevicePtr> decoded;
        int index = 0;
        for (const auto& entry : stored.toArray()) {
            // The index also counts refused entries, so devices[2] is the third entry as stored,
            // not the third one decoded.
            const QString at = QStringLiteral("devices[%1]").arg(index);
            if (entry.isObject())
                decoded.push_back(MISOAudioDevice::decode(r.entry(at + QLatin1Char('.'), entry.toObject()), backend_));
            else
                r.refuse(at, entry, QStringLiteral("it is left out"));
            ++index;
        }
        // The devices that are replaced stop playing.
        const auto previous = devices.get();
        for (const auto& d : previous)
            if (std::find(decoded.begin(), decoded.end(), d) == decoded.end())
                d->setDevice(nullptr);
        devices = std::move(decoded);
    }

    // Must follow the replacement of the devices, since the fallback keys come from the names now
    // listed.
    manualDeviceOrder = manual ? *manual : DeviceOrdering::compositeKeys(namesOf(devices.get()));
    applySortOrder();
    if (onLoaded)
        onLoaded();
}

QJsonObject MISOAudioDeviceLister::encode() const
{
    QJsonObject o;
    // The cast picks one QJsonValue constructor where std::int64_t is a different type from
    // qint64.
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
    // Works on a copy and assigns it back whole, so observers see one change, with the device
    // already unbound.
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
            // Passes its own pointer because `d` may refer into the list being replaced; for the
            // same reason the loop must end here.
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
    // Checked while still signed: -1 would become a huge position after the cast. With three
    // devices, 0 to 2 are valid and 3 gives null.
    if (index < 0 || index >= static_cast<long long>(list.size()))
        return nullptr;
    return list[static_cast<std::size_t>(index)];
}

} // namespace mivo
