#pragma once
// The picture-correction window's hold on the output of the stream it edits:
// a live preview view on the stream's current output object, with the
// output's preview picture seeded from its committed one. While it lives, a
// replaced output object of its stream hands the view over to the new one
// (the preview colour and name tag follow, the crop starts over).
//
// The window's views read the pictures through it and never touch the output
// object themselves. Main thread only.

#include "misolib/EffectsPreviewView.h"
#include "misolib/StreamOutput.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

class MISOStream;

class ProcAmpPreview {
public:
    ProcAmpPreview();
    ~ProcAmpPreview();
    ProcAmpPreview(const ProcAmpPreview&) = delete;
    ProcAmpPreview& operator=(const ProcAmpPreview&) = delete;

    // The pictures the output has drawn into the view so far, the latest
    // one, and the size the view asks the output to draw at.
    std::uint64_t pictures() const;
    QImage latest();
    void setViewSize(QSize size);
    // The library's view, for the output to draw into.
    const MISOLibEffectsPreviewViewPtr& view() const { return view_; }

    // Puts the view on the stream's current output, seeded; from the first
    // stream on, the preview follows its stream's replaced output objects.
    void attachTo(const std::shared_ptr<MISOStream>& stream);
    // Lets go of the stream's output: the view comes off it (if it is still
    // there), its processed-frame handler and bypass are cleared when `all`.
    void release(bool all);
    // Told after the view moved to a replaced output object.
    std::function<void()> moved;

    // The committed values onto the stream output's own preview set (with
    // the full picture drawn cropped).
    static void seedPreviewState(MISOStream& stream);

private:
    void follow(MISOStream& stream, const MISOLibStreamOutputPtr& previous);

    MISOLibEffectsPreviewViewPtr view_;
    std::shared_ptr<MISOStream> stream_;
};

} // namespace mivo
