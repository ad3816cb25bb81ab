#pragma once
// The colour stage of an output's processing: the main thread hands it the
// colour values and the output's matrix, it makes the tables when either
// changed and publishes them; the lane loads them once per frame and
// corrects the picture in place. Values that leave the picture as it is
// publish nothing, and the lane then skips the stage.

#include "misolib/ColorTables.h"

#include "core/rt/Snapshot.h"

#include <atomic>
#include <optional>

namespace mivo {

class ColorStage {
public:
    // Main thread.
    void update(const MISOLibColorCorrection& values, ColorMatrix matrix);
    // Tables made so far (a change of values or matrix makes new ones).
    std::uint64_t rebuilds() const { return rebuilds_; }

    // The lane: true when it changed the picture.
    bool run(I420MutView picture) const
    {
        const auto t = tables_.load();
        if (!t)
            return false;
        applyColorTables(*t, picture);
        return true;
    }
    bool active() const { return tables_.load() != nullptr; }

private:
    struct Key {
        MISOLibColorCorrection values;
        ColorMatrix matrix = ColorMatrix::Rec709;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> built_;
    std::uint64_t rebuilds_ = 0;
    Snapshot<ColorTables> tables_;
};

} // namespace mivo
