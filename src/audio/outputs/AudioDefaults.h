#pragma once
// The settings new audio channels and new video outputs start with: the
// "advancedAudio" store (mode, pan pattern, gain reduction and delay of a new
// output channel) and the "embeddedAudio" store (the embedded audio mode of a
// video output that follows the default). Main thread; setters notify only on
// a change.

#include "audio/outputs/AudioChannelMode.h"

#include "streams/MISOStream.h" // MISOAudioMode

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QJsonObject>
#include <QStringList>

#include <cstdint>

namespace mivo {

enum class PanPattern : int { mono = 0, stereo = 1 };
QStringList panPatternLabels();

class AdvancedAudioSettingsViewModel : public SharedInstance<AdvancedAudioSettingsViewModel> {
public:
    Observable<MISOAudioChannelMode> defaultChannelMode{MISOAudioChannelMode::off};
    Observable<PanPattern> defaultPanPattern{PanPattern::mono};
    Observable<std::uint64_t> defaultGainIndex{1};
    Observable<float> defaultDelaySeconds{0.0f};

    // The gains the picker offers, in the library's order: the gain at a
    // position (0 dB outside the list), and the position of a stored gain
    // (none, -1, for one the library does not know).
    static QStringList gainLabels();
    static std::uint64_t gainAt(int position);
    static int positionOfGain(std::uint64_t gain);

    // The library pan of a new channel at index `channel`.
    unsigned panForChannel(int channel) const;

    // The delay row works in whole milliseconds (halves round away from zero).
    double delayMs() const { return static_cast<double>(defaultDelaySeconds.get() * 1000.0f); }
    void setDelayMs(double ms);

    void loadSettings(const QJsonObject& store);
    QJsonObject encode() const;
};

class EmbeddedAudioSettingsViewModel : public SharedInstance<EmbeddedAudioSettingsViewModel> {
public:
    Observable<MISOAudioMode> defaultMode{MISOAudioMode::Off};

    void loadSettings(const QJsonObject& store);
    QJsonObject encode() const;
};

// Names both as the owners of "advancedAudio" and "embeddedAudio".
void registerAudioDefaultsStores();

} // namespace mivo
