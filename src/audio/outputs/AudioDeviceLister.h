#pragma once
// The chosen output devices in display order, the output devices present at
// the last rescan, the order the tables show the chosen ones in, and the
// "audioStore" of the settings document. Main thread only.

#include "audio/outputs/AudioDevice.h"
#include "audio/outputs/DeviceOrdering.h"

#include "core/Observable.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace mivo {

class MISOAudioDeviceLister {
public:
    explicit MISOAudioDeviceLister(std::shared_ptr<MISOLibAudioBackend> backend = nullptr) : backend_(std::move(backend)) {}

    Observable<std::vector<MISOAudioDevicePtr>> devices{std::vector<MISOAudioDevicePtr>{}};
    Observable<std::vector<MISOLibAudioDevicePtr>> allDevices{std::vector<MISOLibAudioDevicePtr>{}};
    Observable<std::int64_t> defaultGainReduction{0};
    Observable<DeviceSortOrder> sortOrder{DeviceSortOrder::alphabetical};
    Observable<QStringList> manualDeviceOrder{QStringList{}};

    // Decoded devices get ingestors on this backend.
    void setBackend(std::shared_ptr<MISOLibAudioBackend> backend) { backend_ = std::move(backend); }
    // Runs at the end of every load (the manager's rescan binds the restored devices).
    std::function<void()> onLoaded;

    void loadSettings(const QJsonObject& store);
    QJsonObject encode() const;
    void applySortOrder();
    void removeDevice(const MISOAudioDevicePtr& device);
    void removeDevice(const MISOLibAudioDevicePtr& systemDevice);
    // Unbinds every chosen device (quit); the list stays.
    void appWillTerminate();

    // The chosen device at `index` of the list, or null.
    MISOAudioDevicePtr deviceAt(long long index) const;

private:
    std::shared_ptr<MISOLibAudioBackend> backend_;
};

} // namespace mivo
