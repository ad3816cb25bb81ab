#pragma once
// The NDI settings page's door into the output library: the configuration
// rebuilt after a mode or network change, outputs made anew, the machine's
// network interfaces, hardware HEVC, and the HX3 encoding written to each
// HX3 output. Tests replace it with a recording one. Main thread only.

#include "misolib/NDIOutput.h"
#include "misolib/NetworkInterfaces.h"
#include "misolib/StreamOutput.h"
#include "streams/NDIRemake.h"

namespace mivo {

// What the page asks of the output library; the default forwards to it.
class NDILibrary {
public:
    virtual ~NDILibrary() = default;
    virtual void rebuildNDIConfigJSON();
    virtual MISOLibStreamOutputPtr makeOutputWith(const MISOLibStreamOutputPtr& entry,
                                                  const MISOLibStreamResolution& resolution, const QString& name);
    virtual MISOLibNetworkInterfaceList availableNetworkInterfaces();
    virtual bool isHardwareHEVCAvailable();
    virtual void updateProxyStreamEnabled(MISOLibNDIHX3Output& out, bool enabled) { out.updateProxyStreamEnabled(enabled); }
    virtual void updateVideoCodecType(MISOLibNDIHX3Output& out, int codec) { out.updateVideoCodecType(codec); }
    virtual void setH264Profile(MISOLibNDIHX3Output& out, int profile) { out.setH264Profile(profile); }
    virtual void setHevcProfile(MISOLibNDIHX3Output& out, int profile) { out.setHevcProfile(profile); }
    virtual void updateProfile(MISOLibNDIHX3Output& out) { out.updateProfile(); }
    virtual void updateBitrateMode(MISOLibNDIHX3Output& out, int mode, int mbps) { out.updateBitrateMode(mode, mbps); }

    // The HX3 encoding written to every HX3 output of the shared stream list
    // (none without one), through the calls above.
    void updateProxyStreamEnabledOfHX3Outputs(bool enabled);
    void updateVideoCodecTypeOfHX3Outputs(int codec);
    // Both profiles set, then the one of the output's codec put in force.
    void updateProfilesOfHX3Outputs(int h264Profile, int hevcProfile);
    void updateBitrateModeOfHX3Outputs(int mode, int mbps);
    // Every NDI output of the shared stream list made anew through `makeOutputWith`.
    void remakeNDIOutputs(NDIRemakeKind kind);

private:
    template <class Fn>
    void forEachHX3(Fn&& fn);
};

} // namespace mivo
