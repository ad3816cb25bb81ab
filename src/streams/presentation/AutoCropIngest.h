#pragma once
// Hands the frames of one stream to its face tracker: the renderer's
// delivery thread calls `ingest` for every frame while auto-crop is on.

#include "streams/StreamFrameReceiver.h"

#include "video/autocrop/AutoCropEngine.h"

#include <memory>

namespace mivo {

class StreamAutoCropAdapter final : public StreamAutoCropIngest {
public:
    explicit StreamAutoCropAdapter(std::shared_ptr<AutoCropEngine> engine);
    // The frame, the stream's settings as its route carries them, and the
    // output the frame goes to next (the one whose crop the engine moves).
    void ingest(const MivoSDKYUVRawDataI420& frame, const StreamAutoCropFeed& feed, MISOLibStreamOutput& output) override;

private:
    std::shared_ptr<AutoCropEngine> engine_;
};

} // namespace mivo
