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
    // One renderer's frames arrive one at a time, so the frame buffer below
    // is reused without a lock (its face list keeps its room).
    void ingest(const MivoSDKYUVRawDataI420& frame, const StreamAutoCropFeed& feed, MISOLibStreamOutput& output) override;

private:
    std::shared_ptr<AutoCropEngine> engine_;
    AutoCropFrame frame_;
};

} // namespace mivo
