#pragma once
// What the capture engine asks of the subsystems around it: the streams'
// renderers and video loss, the raw meeting audio, and the raw-data
// teardown brackets of the virtual camera and microphone.
//
// Each neighbour registers its operation here at start-up; an operation
// nobody registered is skipped. Leaving RUNNING calls them in a fixed order
// (MOSCStreamManager::setState): both brackets opened (video, then audio),
// then per stream destroyRenderer, the output's forced video loss and
// enterExpectedVideoLoss, then stopAudio, then the raw capture is stopped
// and the brackets closed after their settle time. Main thread only.

#include "core/Clock.h"
#include "core/SharedInstance.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace mivo {

class MISOStream;

// A raw-data teardown bracket: open while the raw data behind a virtual
// device is being torn down, so that the device does not take the gap for a
// fault. A begin while open only marks it again; the generation advances
// when a bracket is opened anew (also while a delayed close is pending,
// which that begin supersedes).
class RawDataTeardownBracket {
public:
    explicit RawDataTeardownBracket(QString name) : name_(std::move(name)) {}
    RawDataTeardownBracket(const RawDataTeardownBracket&) = delete;
    RawDataTeardownBracket& operator=(const RawDataTeardownBracket&) = delete;

    void beginRawDataTeardown();
    // Closes at once for 0 s or less, otherwise after `seconds` on the
    // clock unless a newer begin has opened another bracket meanwhile.
    void endRawDataTeardownAfter(double seconds);

    bool isOpen() const { return open_; }
    std::uint64_t generation() const { return generation_; }

    // The device's own work when the bracket opens and closes.
    std::function<void()> onBegin;
    std::function<void()> onEnd;

private:
    void close();

    QString name_;
    bool open_ = false;
    bool closing_ = false;
    std::uint64_t generation_ = 0;
    Timer closeTimer_;
};

class CaptureNeighbours : public SharedInstance<CaptureNeighbours> {
public:
    CaptureNeighbours() = default;

    // Video inputs (virtual camera) and audio inputs (virtual microphone).
    RawDataTeardownBracket videoInputs{QStringLiteral("video")};
    RawDataTeardownBracket audioInputs{QStringLiteral("audio")};

    // ---- stream output and renderer subscription ----
    // Drops the stream's SDK renderer (unsubscribe and destroy).
    std::function<void(MISOStream&)> destroyRenderer;
    // Re-evaluates what the stream shows (subscribes its renderer when the engine runs).
    std::function<void(MISOStream&)> userUpdated;

    // ---- video loss, auto-assign, profile pictures ----
    std::function<void(MISOStream&, const QString& reason)> enterExpectedVideoLoss;
    // Forgets the stream's manually assigned offline participant.
    std::function<void(MISOStream&)> clearOfflineTracking;
    std::function<void()> clearProfilePictureCache;

    // ---- ISO audio ----
    // Stops the raw meeting audio intake.
    std::function<void()> stopAudio;
};

} // namespace mivo
