#pragma once
// What the picture-correction window does to the output it edits, always
// the stream's current output object (nothing while the stream has none):
// the preview drawn cropped or whole, the corrections bypassed, a handler of
// the corrected pictures (the scopes'), and the crop in force. Main thread;
// the handler runs on the output's lane thread.

#include "core/media/Picture.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace mivo {

class MISOStream;

namespace procampoutput {

using PictureHandler = std::function<void(const I420View& picture, std::int64_t timestamp)>;

bool hasOutput(const MISOStream& stream);
void setDrawCroppedForPreview(MISOStream& stream, bool cropped);
void setBypass(MISOStream& stream, bool bypass);
// Null removes it; once removed (or replaced) no lane thread is inside it any more.
void setPictureHandler(MISOStream& stream, PictureHandler handler);
// The committed crop of the output; none without one.
std::optional<CropPose> committedCrop(const MISOStream& stream);

} // namespace procampoutput
} // namespace mivo
