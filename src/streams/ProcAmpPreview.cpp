#include "streams/ProcAmpPreview.h"

#include "streams/MISOStream.h"
#include "streams/ProcAmpLink.h"

namespace mivo {

namespace {
// The preview that follows replaced output objects: the newest attached one.
// An older one going later must not take the newer one's follower away.
ProcAmpPreview* following = nullptr;
} // namespace

ProcAmpPreview::ProcAmpPreview() : view_(std::make_shared<MISOLibEffectsPreviewView>()) {}

ProcAmpPreview::~ProcAmpPreview()
{
    if (following == this) {
        following = nullptr;
        ProcAmpLink::setPreviewReattacher(nullptr);
    }
    release(false);
}

std::uint64_t ProcAmpPreview::pictures() const { return view_->pictures(); }

QImage ProcAmpPreview::latest() { return view_->latest(); }

void ProcAmpPreview::setViewSize(QSize size) { view_->setViewSize(size); }

void ProcAmpPreview::attachTo(const std::shared_ptr<MISOStream>& stream)
{
    if (following != this) {
        following = this;
        ProcAmpLink::setPreviewReattacher(
            [this](MISOStream& s, const MISOLibStreamOutputPtr& previous) { follow(s, previous); });
    }
    stream_ = stream;
    if (!stream_ || !stream_->outputStream())
        return;
    seedPreviewState(*stream_);
    stream_->outputStream()->preview().setProcAmpLivePreviewView(view_);
}

void ProcAmpPreview::release(bool all)
{
    if (!stream_)
        return;
    if (const auto& out = stream_->outputStream()) {
        if (all) {
            out->routes().setPostProcessedFrameHandler(nullptr);
            out->preview().setProcAmpBypass(false);
        }
        if (all || out->preview().procAmpLivePreviewView() == view_)
            out->preview().setProcAmpLivePreviewView(nullptr);
    }
}

void ProcAmpPreview::seedPreviewState(MISOStream& stream)
{
    const auto& output = stream.outputStream();
    if (!output)
        return;
    // Colour, crop, name tag, image overlays and the name tag's layer.
    output->setPicture(output->picture(), MISOLibPictureTarget::preview);
    output->preview().setDrawCroppedForPreview(true);
}

void ProcAmpPreview::follow(MISOStream& stream, const MISOLibStreamOutputPtr& previous)
{
    if (stream_.get() != &stream || !previous)
        return;
    const MISOLibStreamOutputPtr& now = stream.outputStream();
    previous->preview().setProcAmpLivePreviewView(nullptr);
    now->preview().setProcAmpLivePreviewView(view_);
    // The preview colour and name tag move over; the crop starts at the
    // identity until the window's reconnect pushes its own.
    const MISOLibPictureSettings before = previous->picture(MISOLibPictureTarget::preview);
    MISOLibPictureSettings preview = now->picture(MISOLibPictureTarget::preview);
    preview.color = before.color;
    preview.crop = CropPose{};
    preview.nameTag = before.nameTag;
    preview.showOverlayName = before.showOverlayName;
    preview.overlayName = before.overlayName;
    now->setPicture(preview, MISOLibPictureTarget::preview);
    now->preview().setDrawCroppedForPreview(previous->preview().drawCroppedForPreview());
    if (moved)
        moved();
}

} // namespace mivo
