#include "misolib/SRTOutput.h"

#include <limits>

namespace mivo {

MISOLibSRTOutput::MISOLibSRTOutput(MISOLibSRTOutputSettings settings, QString deviceName)
    : MISOLibStreamOutput(std::move(deviceName)), settings_(std::move(settings))
{
}

std::shared_ptr<MISOLibSRTOutput> MISOLibSRTOutput::initWithChannelIndex(std::int32_t channelIndex,
                                                                        const MISOLibStreamResolution& resolution,
                                                                        const QString& ip, std::uint32_t port,
                                                                        std::int32_t latency, std::int32_t mode,
                                                                        const std::optional<QString>& streamId,
                                                                        const QString& deviceName)
{
    MISOLibSRTOutputSettings s;
    s.channelIndex = channelIndex;
    s.resolution = resolution;
    s.ip_address = ip;
    s.port = port;
    s.latency = latency;
    s.mode = mode;
    s.streamID = streamId;
    return std::make_shared<MISOLibSRTOutput>(std::move(s), deviceName);
}

MISOLibSRTOutputSettings MISOLibSRTOutput::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

void MISOLibSRTOutput::setSettings(const MISOLibSRTOutputSettings& settings)
{
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

QByteArray MISOLibSRTOutput::archive() const
{
    const MISOLibSRTOutputSettings s = settings();
    QJsonObject o;
    o.insert(QStringLiteral("deviceName"), deviceName());
    o.insert(QStringLiteral("channelIndex"), s.channelIndex);
    o.insert(QStringLiteral("resolution"), s.resolution.toArchiveObject());
    o.insert(QStringLiteral("ip_address"), s.ip_address);
    o.insert(QStringLiteral("port"), qint64(s.port));
    o.insert(QStringLiteral("latency"), s.latency);
    o.insert(QStringLiteral("mode"), s.mode);
    o.insert(QStringLiteral("pbkeylen"), s.pbkeylen);
    if (s.passphrase)
        o.insert(QStringLiteral("passphrase"), *s.passphrase);
    if (s.streamID)
        o.insert(QStringLiteral("streamID"), *s.streamID);
    if (s.streamKey)
        o.insert(QStringLiteral("streamKey"), *s.streamKey);
    return makeArchive(kArchiveType, kArchiveVersion, o);
}

MISOLibSRTOutput::UnarchiveResult MISOLibSRTOutput::unarchive(const QByteArray& bytes)
{
    UnarchiveResult result;
    auto opened = openArchive(bytes, &result.error);
    if (!opened) {
        result.status = UnarchiveStatus::Unreadable;
        return result;
    }
    if (opened->type != kArchiveType) {
        result.status = UnarchiveStatus::NotAnSRTOutput;
        result.error = QStringLiteral("the archive holds a %1, not an SRT output").arg(opened->type.left(128));
        return result;
    }
    if (opened->version > kArchiveVersion) {
        result.status = UnarchiveStatus::Unreadable;
        result.error = QStringLiteral("the SRT output archive has version %1; this program reads up to version %2")
                           .arg(opened->version)
                           .arg(kArchiveVersion);
        return result;
    }

    constexpr qint64 i32min = std::numeric_limits<std::int32_t>::min();
    constexpr qint64 i32max = std::numeric_limits<std::int32_t>::max();
    ArchiveReader r(opened->object);
    MISOLibSRTOutputSettings s;
    const QString name = r.text(QStringLiteral("deviceName"), true, {}, kMaxNameLength);
    s.channelIndex = std::int32_t(r.integer(QStringLiteral("channelIndex"), false, 0, i32max));
    s.ip_address = r.text(QStringLiteral("ip_address"), false, {}, 256);
    s.port = std::uint32_t(r.integer(QStringLiteral("port"), true, 0, 65535));
    s.latency = std::int32_t(r.integer(QStringLiteral("latency"), false, i32min, i32max, 120));
    s.mode = std::int32_t(r.integer(QStringLiteral("mode"), false, i32min, i32max, SRTModeCaller));
    s.pbkeylen = std::int32_t(r.integer(QStringLiteral("pbkeylen"), false, i32min, i32max, 0));
    s.passphrase = r.optionalText(QStringLiteral("passphrase"), 256);
    s.streamID = r.optionalText(QStringLiteral("streamID"));
    s.streamKey = r.optionalText(QStringLiteral("streamKey"));
    if (auto res = r.object(QStringLiteral("resolution"), false)) {
        QString resError;
        if (auto parsed = MISOLibStreamResolution::fromArchiveObject(*res, &resError))
            s.resolution = *parsed;
        else
            r.fail(resError);
    }
    if (r.ok() && name.isEmpty())
        r.fail(QStringLiteral("\"deviceName\" is empty"));
    if (!r.ok()) {
        result.status = UnarchiveStatus::Invalid;
        result.error = QStringLiteral("damaged SRT output archive: %1").arg(r.error());
        return result;
    }
    result.status = UnarchiveStatus::Ok;
    result.output = std::make_shared<MISOLibSRTOutput>(std::move(s), name);
    return result;
}

} // namespace mivo
