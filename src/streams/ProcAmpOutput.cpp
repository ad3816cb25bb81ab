/*
 * Each call looks up the stream's output object afresh and forwards to its preview, its routes or
 * its picture, so nothing is kept here when an output is replaced; without an output the setters
 * do nothing.
 */
#include "streams/ProcAmpOutput.h"

#include "streams/MISOStream.h"

namespace mivo::procampoutput {

bool hasOutput(const MISOStream& stream) { return stream.outputStream() != nullptr; }

void setDrawCroppedForPreview(MISOStream& stream, bool cropped)
{
    if (const auto& out = stream.outputStream())
        out->preview().setDrawCroppedForPreview(cropped);
}

void setBypass(MISOStream& stream, bool bypass)
{
    if (const auto& out = stream.outputStream())
        out->preview().setProcAmpBypass(bypass);
}

void setPictureHandler(MISOStream& stream, PictureHandler handler)
{
    // A handler given while there is no output is dropped, not saved for a later one.
    if (const auto& out = stream.outputStream())
        out->routes().setPostProcessedFrameHandler(std::move(handler));
}

std::optional<CropPose> committedCrop(const MISOStream& stream)
{
    if (const auto& out = stream.outputStream())
        return out->picture().crop;
    return std::nullopt;
}

} // namespace mivo::procampoutput
