#include "misolib/StreamOutput.h"

namespace mivo {

QJsonObject MISOLibStreamResolution::toArchiveObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("displayName"), displayName);
    o.insert(QStringLiteral("width"), width);
    o.insert(QStringLiteral("height"), height);
    return o;
}

std::optional<MISOLibStreamResolution> MISOLibStreamResolution::fromArchiveObject(const QJsonObject& object, QString* error)
{
    ArchiveReader r(object);
    MISOLibStreamResolution res;
    res.displayName = r.text(QStringLiteral("displayName"), false, {}, 128);
    res.width = int(r.integer(QStringLiteral("width"), true, 0, kMaxDimension));
    res.height = int(r.integer(QStringLiteral("height"), true, 0, kMaxDimension));
    if (!r.ok()) {
        if (error)
            *error = QStringLiteral("resolution: %1").arg(r.error());
        return std::nullopt;
    }
    return res;
}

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
