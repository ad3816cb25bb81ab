#pragma once
// A simulated participant who talks into a real device: what the meeting
// carries as that participant's voice is the sound of a sound-server source,
// so a test can play the same sound into the meeting from outside and time
// it. The simulation has no sound server of its own: whoever runs it opens
// the device (`SimMedia::setVoiceFeedOpener`).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace mivosdk::sim {

class SimVoiceFeed {
public:
    virtual ~SimVoiceFeed() = default;
    // The media pump's thread: the next `count` samples (48 kHz mono), as
    // they came from the device; silence where nothing came. Never blocks
    // or allocates.
    virtual void read(std::int16_t* out, int count) noexcept = 0;
};

// Main thread: opens the device named `device` (null when there is none).
// The feed is released on the main thread.
using SimVoiceFeedOpener = std::function<std::shared_ptr<SimVoiceFeed>(const QString& device)>;

} // namespace mivosdk::sim
