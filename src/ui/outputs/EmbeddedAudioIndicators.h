#pragma once
// The left and right level bars of an output's embedded audio (card and
// multiview tile: standing side by side; table: lying one above the other;
// the audio tab's rows: one of them). They poll the output object's levels
// on the 0.1 s audio tick while shown: no audio (embedded audio off, a
// destination without audio, or "ISO" on a participant output without a
// participant) empties them at once; otherwise each bar rises to its level
// at once (capped at 20) and falls 12 % of the way per tick. Levels older
// than 1.0 s on the media clock count as silence; an object that never had
// audio (`lastAudioUpdate` 0) is never stale. Negative and NaN levels are 0.

#include "ui/controls/LevelGauge.h"

#include "core/Observable.h"

#include <QWidget>

#include <memory>

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

enum class AudioMeterDisplay { both = 0, left = 1, right = 2 };

struct MeterInputs {
    bool silenced = false;      // no embedded audio to show
    double now = 0;             // media-clock seconds
    double lastAudioUpdate = 0; // 0: never
    double left = 0;
    double right = 0;
};

struct MeterValues {
    double left = 0;
    double right = 0;
    bool operator==(const MeterValues&) const = default;
};

inline constexpr double kMeterFullScale = 20.0;
inline constexpr double kMeterStaleSeconds = 1.0;

// One tick of the meters (pure).
MeterValues meterTick(const MeterValues& current, const MeterInputs& in);
// What one tick reads of the stream and its output object.
MeterInputs meterInputs(const MISOStream& stream);

class EmbeddedAudioIndicators : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 2;

    EmbeddedAudioIndicators(std::shared_ptr<MISOStream> stream, GaugeOrientation orientation,
                            AudioMeterDisplay display = AudioMeterDisplay::both, QWidget* parent = nullptr);
    ~EmbeddedAudioIndicators() override;

    const MeterValues& values() const { return values_; }
    LevelGauge* leftBar() const { return left_; }
    LevelGauge* rightBar() const { return right_; }
    bool isFollowingTick() const { return bool(tick_); }
    // One tick now (what the audio tick calls).
    void tick();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    std::weak_ptr<MISOStream> stream_;
    LevelGauge* left_ = nullptr;
    LevelGauge* right_ = nullptr;
    MeterValues values_;
    Subscription tick_;
};

} // namespace mivo::ui
