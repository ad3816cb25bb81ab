/*
 * Holds the defaults for new audio channels and for embedded audio, and converts them between
 * JSON, the settings rows and the library's values. Each loadSettings reads its keys with a
 * fallback, and the matching encode writes the same keys back. registerAudioDefaultsStores hands
 * both shared objects to the settings registry.
 */
#include "audio/outputs/AudioDefaults.h"

#include "misolib/AudioDevices.h"

#include "core/settings/SettingsStores.h"
#include "core/settings/StoredValues.h"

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
    // Takes the library's gain values to equal their list positions, so a value below kCount is
    // returned as it is.
    return gain < std::uint64_t(MISOLibAudioChannelGainHelper::kCount) ? int(gain) : -1;
}

unsigned AdvancedAudioSettingsViewModel::panForChannel(int channel) const
{
    if (defaultPanPattern.get() == PanPattern::mono)
        return MISOLibAudioChannelPanMono;
    // Even indexes go left and odd ones right, so channels 0 and 1 form a stereo pair.
    return channel % 2 == 0 ? MISOLibAudioChannelPanLeft : MISOLibAudioChannelPanRight;
}

void AdvancedAudioSettingsViewModel::setDelayMs(double ms)
{
    // NaN or infinity leaves the current delay unchanged. 12.5 becomes 13 ms, stored as 0.013.
    if (!std::isfinite(ms))
        return;
    defaultDelaySeconds = static_cast<float>(std::round(ms) / 1000.0);
}

void AdvancedAudioSettingsViewModel::loadSettings(const QJsonObject& store)
{
    const StoredValues r(QStringLiteral("advancedAudio"), store);
    constexpr std::int64_t kLargest = 9000000000000000;
    const QString off = QStringLiteral("off is used");
    // The wide range lets whole numbers that are no mode through, so that the check below refuses
    // them: 12 is whole but not a mode, and off is used.
    const auto raw = r.whole("defaultChannelMode", -kLargest, kLargest, off);
    const auto mode = raw ? audioChannelModeFromRaw(*raw) : std::nullopt;
    if (raw && !mode)
        r.refuse("defaultChannelMode", off);
    defaultChannelMode = mode.value_or(MISOAudioChannelMode::off);
    defaultPanPattern = r.whole("defaultPanPattern", 0, 1, QStringLiteral("mono is used")) == 1 ? PanPattern::stereo : PanPattern::mono;
    // The lower bound of 0 keeps a negative number from turning into a huge unsigned gain.
    defaultGainIndex = static_cast<std::uint64_t>(r.whole("defaultGainIndex", 1, 0, kLargest));
    // The limits lie inside the range of float, so the cast cannot overflow.
    defaultDelaySeconds = static_cast<float>(r.number("defaultDelaySeconds", 0.0, -3.4e38, 3.4e38));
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
    const StoredValues r(QStringLiteral("embeddedAudio"), store);
    defaultMode = static_cast<MISOAudioMode>(r.whole("defaultMode", 0, 0, 2));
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
