#include "audio/outputs/AudioDefaults.h"

#include "misolib/AudioDevices.h"

#include "core/settings/SettingsStores.h"

#include <cmath>

namespace mivo {

QStringList panPatternLabels() { return {QStringLiteral("Mono"), QStringLiteral("Stereo")}; }

QStringList AdvancedAudioSettingsViewModel::gainLabels() { return MISOLibAudioChannelGainHelper::allLabels(); }

std::uint64_t AdvancedAudioSettingsViewModel::gainAt(int position)
{
    return static_cast<std::uint64_t>(MISOLibAudioChannelGainHelper::valueFor(position).value_or(MISOLibAudioChannelGainUnity));
}

int AdvancedAudioSettingsViewModel::positionOfGain(std::uint64_t gain)
{
    return gain < std::uint64_t(MISOLibAudioChannelGainHelper::kCount) ? int(gain) : -1;
}

unsigned AdvancedAudioSettingsViewModel::panForChannel(int channel) const
{
    if (defaultPanPattern.get() == PanPattern::mono)
        return MISOLibAudioChannelPanMono;
    return channel % 2 == 0 ? MISOLibAudioChannelPanLeft : MISOLibAudioChannelPanRight;
}

void AdvancedAudioSettingsViewModel::setDelayMs(double ms)
{
    if (!std::isfinite(ms))
        return;
    defaultDelaySeconds = static_cast<float>(std::round(ms) / 1000.0);
}

namespace {

// A JSON number that is a whole number (stored integers read back as doubles).
std::optional<long long> wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<long long>(d);
}

} // namespace

void AdvancedAudioSettingsViewModel::loadSettings(const QJsonObject& store)
{
    const auto mode = wholeNumber(store.value(QStringLiteral("defaultChannelMode")));
    defaultChannelMode = mode ? audioChannelModeFromRaw(*mode).value_or(MISOAudioChannelMode::off) : MISOAudioChannelMode::off;
    const auto pan = wholeNumber(store.value(QStringLiteral("defaultPanPattern")));
    defaultPanPattern = pan && *pan == 1 ? PanPattern::stereo : PanPattern::mono;
    const auto gain = wholeNumber(store.value(QStringLiteral("defaultGainIndex")));
    defaultGainIndex = gain && *gain >= 0 ? static_cast<std::uint64_t>(*gain) : 1u;
    const QJsonValue delay = store.value(QStringLiteral("defaultDelaySeconds"));
    const double d = delay.isDouble() ? delay.toDouble() : 0.0;
    defaultDelaySeconds = std::isfinite(d) ? static_cast<float>(d) : 0.0f;
}

QJsonObject AdvancedAudioSettingsViewModel::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("defaultChannelMode"), static_cast<int>(defaultChannelMode.get()));
    o.insert(QStringLiteral("defaultPanPattern"), static_cast<int>(defaultPanPattern.get()));
    o.insert(QStringLiteral("defaultGainIndex"), static_cast<qint64>(defaultGainIndex.get()));
    o.insert(QStringLiteral("defaultDelaySeconds"), static_cast<double>(defaultDelaySeconds.get()));
    return o;
}

void EmbeddedAudioSettingsViewModel::loadSettings(const QJsonObject& store)
{
    const auto mode = wholeNumber(store.value(QStringLiteral("defaultMode")));
    defaultMode = mode && (*mode == 1 || *mode == 2) ? static_cast<MISOAudioMode>(*mode) : MISOAudioMode::Off;
}

QJsonObject EmbeddedAudioSettingsViewModel::encode() const
{
    return QJsonObject{{QStringLiteral("defaultMode"), static_cast<int>(defaultMode.get())}};
}

void registerAudioDefaultsStores()
{
    auto& stores = SettingsStoreRegistry::shared();
    stores.registerOwner(QStringLiteral("advancedAudio"), [] { return &AdvancedAudioSettingsViewModel::shared(); });
    stores.registerOwner(QStringLiteral("embeddedAudio"), [] { return &EmbeddedAudioSettingsViewModel::shared(); });
}

} // namespace mivo
