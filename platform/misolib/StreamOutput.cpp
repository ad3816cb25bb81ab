#include "misolib/StreamOutput.h"

namespace mivo {

MISOLibStreamOutput::MISOLibStreamOutput(QString deviceName) : deviceName_(std::move(deviceName)) {}

MISOLibStreamOutput::~MISOLibStreamOutput() = default;

QString MISOLibStreamOutput::deviceName() const
{
    std::lock_guard lock(mutex_);
    return deviceName_;
}

void MISOLibStreamOutput::setDeviceName(const QString& name)
{
    std::lock_guard lock(mutex_);
    deviceName_ = name;
}

void MISOLibStreamOutput::destroy() { destroyed_.store(true, std::memory_order_release); }

} // namespace mivo
