/*
 * Forwards the NDI settings page's requests to the output engine and writes HX3 encoding settings
 * to the outputs in use. The bulk updates walk the shared model's streams and pass each HX3 output
 * to the virtual per-output calls, so a subclass sees every write. Remaking outputs goes through
 * the virtual makeOutputWith in the same way. Without a shared model, both do nothing.
 */
#include "streams/NDILibrary.h"

#include "streams/OutputEngine.h"
#include "streams/StreamManagerModel.h"

#include "misolib/VideoEncoder.h"

namespace mivo {

void NDILibrary::rebuildNDIConfigJSON() { outputengine::rebuildNDIConfig(); }

MISOLibStreamOutputPtr NDILibrary::makeOutputWith(const MISOLibStreamOutputPtr& entry,
                                                  const MISOLibStreamResolution& resolution, const QString& name)
{
    return outputengine::makeOutputWith(entry, resolution, name);
}

MISOLibNetworkInterfaceList NDILibrary::availableNetworkInterfaces()
{
    return outputengine::networkInterfaces();
}

bool NDILibrary::isHardwareHEVCAvailable()
{
    return MISOLibVideoEncoder::isHardwareEncodingAvailableForCodec(MISOLibVideoCodecHEVC);
}

// Streams whose output is not an HX3 one are skipped. The body is in this source file, so a use
// from another one would not link.
template <class Fn>
void NDILibrary::forEachHX3(Fn&& fn)
{
    if (!StreamManagerModel::sharedPtr())
        return;
    for (const auto& stream : StreamManagerModel::shared().streams.get())
        if (auto hx3 = MISOLibNDIHX3Output::of(stream->outputStream()))
            fn(*hx3);
}

void NDILibrary::updateProxyStreamEnabledOfHX3Outputs(bool enabled)
{
    forEachHX3([&](MISOLibNDIHX3Output& o) { updateProxyStreamEnabled(o, enabled); });
}

void NDILibrary::updateVideoCodecTypeOfHX3Outputs(int codec)
{
    forEachHX3([&](MISOLibNDIHX3Output& o) { updateVideoCodecType(o, codec); });
}

void NDILibrary::updateProfilesOfHX3Outputs(int h264Profile, int hevcProfile)
{
    forEachHX3([&](MISOLibNDIHX3Output& o) {
        setH264Profile(o, h264Profile);
        setHevcProfile(o, hevcProfile);
        updateProfile(o);
    });
}

void NDILibrary::updateBitrateModeOfHX3Outputs(int mode, int mbps)
{
    forEachHX3([&](MISOLibNDIHX3Output& o) { updateBitrateMode(o, mode, mbps); });
}

void NDILibrary::remakeNDIOutputs(NDIRemakeKind kind)
{
    // The mivo:: prefix is needed because the member of the same name hides the free function. The
    // maker is called before that function returns, so capturing this is enough.
    if (const auto model = StreamManagerModel::sharedPtr())
        mivo::remakeNDIOutputs(
            *model,
            [this](const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution, const QString& name) {
                return makeOutputWith(entry, resolution, name);
            },
            kind);
}

} // namespace mivo
