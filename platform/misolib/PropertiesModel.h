#pragma once
// The library's global properties (main thread), observable by the views
// and stored in the stream store. Media threads read the few values they
// need through the lock-free accessors.

#include "misolib/Resolution.h"

#include "core/Observable.h"

#include <atomic>
#include <memory>
#include <vector>

namespace mivo {

// The global values media threads read, shared with every output so that
// an output outlives a replaced library facade safely.
struct MISOLibRtProperties {
    std::atomic<double> videoLossSeconds{0.5};
    std::atomic<bool> drawsShareCursor{true};
    std::atomic<int> colorSpace{0};
};

class MISOLibPropertiesView {
public:
    MISOLibPropertiesView() : p_(std::make_shared<MISOLibRtProperties>()) {}
    explicit MISOLibPropertiesView(std::shared_ptr<const MISOLibRtProperties> p) : p_(std::move(p)) {}
    double videoLossSeconds() const { return p_->videoLossSeconds.load(std::memory_order_relaxed); }
    bool drawsShareCursor() const { return p_->drawsShareCursor.load(std::memory_order_relaxed); }
    int colorSpace() const { return p_->colorSpace.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<const MISOLibRtProperties> p_;
};

class MISOLibPropertiesModel {
public:
    MISOLibPropertiesModel();
    MISOLibPropertiesModel(const MISOLibPropertiesModel&) = delete;
    MISOLibPropertiesModel& operator=(const MISOLibPropertiesModel&) = delete;

    // 1 or 2: which renderer the picture processing runs on. Both do the
    // same work here; the value is kept for the settings that show it.
    Observable<int> rendererType{1};
    // 0 automatic (by picture height), 1 Rec. 601, 2 Rec. 709, 3 Rec. 2020.
    Observable<int> outputColorSpace{0};
    // Draw a share's mouse cursor on outputs that show a share. A change
    // posts "MISOLibDisplayShareCursorDidChangeNotification".
    Observable<bool> displayShareCursor{true};
    // Seconds without frames before an output shows its loss picture.
    Observable<double> videoLossTime{0.5};
    Observable<MISOLibStreamResolution> defaultResolution{standardDefaultResolution()};

    // What media threads read (any thread).
    MISOLibPropertiesView view() const { return MISOLibPropertiesView(rt_); }

private:
    std::vector<Subscription> own_;
    std::shared_ptr<MISOLibRtProperties> rt_ = std::make_shared<MISOLibRtProperties>();
};

} // namespace mivo
