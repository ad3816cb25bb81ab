#pragma once
// The observable settings of one output object (main thread): its format,
// its video-loss picture, the tally state it reports and its embedded audio.
// Views and streams observe each property, or every change at once through
// `observeChanges`.

#include "misolib/AudioTypes.h"
#include "misolib/Resolution.h"

#include "core/Observable.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mivo {

// What an output shows while it has no picture.
enum MISOLibVideoLossMode : int {
    MISOLibVideoLossModeBlack = 0,
    MISOLibVideoLossModeFreeze = 1, // the last frame, held
    MISOLibVideoLossModeTransparent = 2,
    MISOLibVideoLossModeImage = 3, // `videoLossCGImage`, else the file at `videoLossUrl`, else black
};

class MISOLibStreamModel {
public:
    explicit MISOLibStreamModel(MISOLibStreamResolution resolution);
    MISOLibStreamModel(const MISOLibStreamModel&) = delete;
    MISOLibStreamModel& operator=(const MISOLibStreamModel&) = delete;

    Observable<MISOLibStreamResolution> resolution;
    Observable<int> videoLossMode{MISOLibVideoLossModeBlack};
    // A file URL (or path) of the loss picture.
    Observable<std::optional<QString>> videoLossUrl;
    // A picture given directly; it wins over the file. Compared by identity.
    Observable<std::shared_ptr<const QImage>> videoLossCGImage;
    // Draw the output's name on the loss picture.
    Observable<bool> displayNameOnOutput{false};
    Observable<bool> tallyOnProgram{false};
    Observable<bool> tallyOnPreview{false};
    // Embedded audio: gain reduction (MISOLibAudioChannelGain) and delay in milliseconds.
    Observable<int> audioGainReduction{MISOLibAudioChannelGainUnity};
    Observable<double> audioDelayTime{0.0};
    // Milliseconds from a frame's hand-over to its delivery, averaged over the last second.
    Observable<qint64> frameProcessTime{0};

    // Called after each change of any property above.
    [[nodiscard]] Subscription observeChanges(std::function<void()> fn);

private:
    void changed();
    std::vector<Subscription> own_;
    Observable<std::uint64_t> generation_{0};
};

} // namespace mivo
