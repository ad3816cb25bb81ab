#pragma once
// How an output's pictures look: its committed and preview picture values,
// and from them the chain's settings: the values drawn (colour tables, name
// tag and images), the share pointer's sprite and the loss picture. The
// values are read from any thread; the rest is for the main thread. Colour
// tables and images are made again only when their values change.

#include "misolib/ColorTablesCache.h"
#include "misolib/OutputChain.h"
#include "misolib/PictureSettings.h"
#include "misolib/StreamModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

namespace mivo {

class OverlayImageCache;

class MISOLibOutputLook {
public:
    MISOLibOutputLook();
    ~MISOLibOutputLook();
    MISOLibOutputLook(const MISOLibOutputLook&) = delete;
    MISOLibOutputLook& operator=(const MISOLibOutputLook&) = delete;

    // The values of `target` as last given. Any thread.
    MISOLibPictureSettings values(MISOLibPictureTarget target) const;
    // Keeps `picture` for `target`, its crop held to what the lane can draw.
    // `redraw`: more than the crop changed, so the chain's settings must be
    // made again (a crop alone moves a live pose).
    struct Change {
        bool redraw = false;
        CropPose crop;
    };
    Change setValues(const MISOLibPictureSettings& picture, MISOLibPictureTarget target);

    // The colour matrix of pictures `height` lines high in `colorSpace`
    // (the library's property: 0 by the size, 1 Rec. 601, 2 Rec. 709, 3 Rec. 2020).
    static ColorMatrix matrixFor(int colorSpace, int height);

    // The settings for pictures of `width` × `height` in `matrix` colours,
    // with the loss choices of `model` (`name` is the loss picture's caption
    // when the model asks for one). In `bypass` the preview shows the
    // picture as it comes. What could not be drawn is added to `problems`.
    std::shared_ptr<const MISOLibChainSettings> build(const MISOLibPictureSettings& picture,
                                                      const MISOLibStreamModel& model, const QString& name, int width,
                                                      int height, ColorMatrix matrix, MISOLibPictureTarget target,
                                                      bool bypass, QStringList& problems);
    // The colour the scopes see: the preview values' tables.
    std::shared_ptr<const ColorTables> previewColor(const MISOLibColorCorrection& color, ColorMatrix matrix)
    {
        return previewTables_.tablesFor(color, matrix);
    }
    // Colour tables made so far for the committed and the preview values.
    std::uint64_t colorTableRebuilds() const { return committedTables_.rebuilds() + previewTables_.rebuilds(); }

private:
    OverlayImageCache& images();

    mutable std::mutex mutex_;
    MISOLibPictureSettings committed_, preview_;
    std::unique_ptr<OverlayImageCache> images_;
    ColorTablesCache committedTables_, previewTables_;
};

} // namespace mivo
