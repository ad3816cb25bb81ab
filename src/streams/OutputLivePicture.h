#pragma once
// One view's hold on the live picture of an output object: the output's
// preview source (misolib/PreviewSource.h), which every view of that output
// shares and which exists only while some view holds it. A view holds it
// while it can be seen and lets go otherwise; once no view of an output
// holds it, the output's lane makes no preview picture at all.
//
// The picture path is the source's own: `latest` hands out the source's
// newest picture by reference (no copy), `pictureCount` tells whether it is
// new. Main thread only.

#include "misolib/PreviewSource.h"
#include "misolib/StreamOutput.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace mivo {

class OutputLivePicture {
public:
    // How far a picture made for a view may be from the view's size (the
    // source stretches it that far to fill the view).
    static constexpr int kSlack = MISOLibStreamVideoView::kSlack;

    OutputLivePicture() = default;
    // The live picture of `output` (null: none to show). Not explicit: an
    // output object is what a view of its picture is made from.
    OutputLivePicture(MISOLibStreamOutputPtr output) : output_(std::move(output)) {}

    const MISOLibStreamOutputPtr& output() const { return output_; }
    // The source held now, or null.
    const std::shared_ptr<MISOLibStreamVideoView>& source() const { return source_; }
    bool held() const { return bool(source_); }

    // Holds the output's source (the one its other views hold, or a new
    // one), asking it for pictures fitting `devicePixels`. Nothing without
    // an output or when held already.
    void hold(QSize devicePixels);
    void release() { source_.reset(); }

    // While held: pictures made so far, and the newest one (null before the
    // first; valid until the next call).
    std::uint64_t pictureCount() const { return source_->pictureCount(); }
    const QImage& latest() { return source_->latest(); }

    // A holder and the size it shows the picture at, in device pixels.
    struct Holder {
        const OutputLivePicture* picture;
        QSize devicePixels;
    };
    // Each held source makes pictures for the largest of its holders.
    static void sizeSources(const std::vector<Holder>& holders);

private:
    MISOLibStreamOutputPtr output_;
    std::shared_ptr<MISOLibStreamVideoView> source_;
};

} // namespace mivo
