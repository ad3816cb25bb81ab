#include "streams/NDILibrary.h"

#include "streams/OutputEngine.h"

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

} // namespace mivo
