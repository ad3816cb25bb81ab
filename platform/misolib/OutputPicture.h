#pragma once
// An output's picture values (committed and preview) and their way into the
// chains: a change of anything but the crop makes the chain's settings again
// on the main thread (once per turn, however many values changed), a crop
// moves at once through the routes' live pose. The scopes' colour follows
// the preview values.

#include "misolib/OutputLook.h"
#include "misolib/PictureSettings.h"
#include "misolib/PropertiesModel.h"
#include "misolib/StreamModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

class MISOLibOutputPreview;
class MISOLibOutputRoutes;

class MISOLibOutputPicture {
public:
    struct Host {
        // The output's name (the loss picture's caption, the log lines).
        std::function<QString()> name;
        // A reference that keeps the output alive for a deferred rebuild;
        // null once it is going.
        std::function<std::shared_ptr<const void>()> hold;
    };
    MISOLibOutputPicture(MISOLibOutputRoutes& routes, MISOLibOutputPreview& preview, const MISOLibStreamModel& model,
                         MISOLibPropertiesView props, Host host);
    MISOLibOutputPicture(const MISOLibOutputPicture&) = delete;
    MISOLibOutputPicture& operator=(const MISOLibOutputPicture&) = delete;

    // Any thread (the committed crop is read from the live pose).
    MISOLibPictureSettings values(MISOLibPictureTarget target) const;
    // Main thread.
    void setValues(const MISOLibPictureSettings& picture, MISOLibPictureTarget target);

    // The committed chain's settings (and the preview chain's) made again on
    // the next turn of the main thread; `rebuild` makes them now.
    void scheduleRebuild();
    void rebuild();
    // The preview chain's settings alone, now.
    void rebuildPreview();
    // The colour matrix of the output's pictures: the running chain's, else
    // that of `height` lines in the library's colour space.
    ColorMatrix matrix(int height) const;
    std::uint64_t colorTableRebuilds() const { return look_.colorTableRebuilds(); }

private:
    std::shared_ptr<const MISOLibChainSettings> build(MISOLibPictureTarget target, int width, int height,
                                                      ColorMatrix matrix);
    void schedulePreviewRebuild();
    // Runs `work` on a later turn of the main thread, once however often it
    // is asked before then, and not once this object or its output is gone.
    void later(bool& pending, std::function<void()> work);
    void updateScopeColor(ColorMatrix matrix);

    MISOLibOutputRoutes& routes_;
    MISOLibOutputPreview& preview_;
    const MISOLibStreamModel& model_;
    MISOLibPropertiesView props_;
    Host host_;
    MISOLibOutputLook look_;
    bool rebuildPending_ = false;
    bool previewRebuildPending_ = false;
    // Deferred rebuilds check it: they may run after this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
