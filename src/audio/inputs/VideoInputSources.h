#pragma once
// What the audio inputs need to know of the video-input side: which NDI
// sources, Blackmagic inputs and AJA channels are there now. Read through
// this small interface so that records can tell whether they are connected
// before the video-input view models exist; those models implement it
// later. The default knows no source. Main thread.

#include "core/SharedInstance.h"
#include "misolib/InputSourceInfo.h"

#include <vector>

namespace mivo::audioin {

class VideoInputSources;
class NoVideoInputSources;

class VideoInputSources : public SharedInstance<VideoInputSources, NoVideoInputSources> {
public:
    virtual ~VideoInputSources() = default;
    virtual std::vector<MISOLibNDISourceInfoPtr> ndiSources() const = 0;
    virtual std::vector<MISOLibBMDInputSourceInfo> sdiInputs() const = 0;
    virtual std::vector<MISOLibAJAInputSourceInfo> ajaChannels() const = 0;
};

class NoVideoInputSources : public VideoInputSources {
public:
    std::vector<MISOLibNDISourceInfoPtr> ndiSources() const override { return {}; }
    std::vector<MISOLibBMDInputSourceInfo> sdiInputs() const override { return {}; }
    std::vector<MISOLibAJAInputSourceInfo> ajaChannels() const override { return {}; }
};

// Lists that tests (and scenario events) fill.
class ListedVideoInputSources : public VideoInputSources {
public:
    std::vector<MISOLibNDISourceInfoPtr> ndi;
    std::vector<MISOLibBMDInputSourceInfo> sdi;
    std::vector<MISOLibAJAInputSourceInfo> aja;
    std::vector<MISOLibNDISourceInfoPtr> ndiSources() const override { return ndi; }
    std::vector<MISOLibBMDInputSourceInfo> sdiInputs() const override { return sdi; }
    std::vector<MISOLibAJAInputSourceInfo> ajaChannels() const override { return aja; }
};

} // namespace mivo::audioin
