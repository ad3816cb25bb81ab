#include "ui/outputs/VideoOutputsController.h"

#include <algorithm>

namespace mivo::ui {

Subscription RefreshTick::subscribe(std::function<void()> fn)
{
    auto entry = std::make_shared<std::function<void()>>(std::move(fn));
    subscribers_->push_back(entry);
    if (!timer_.isActive())
        timer_.start(interval_, true, [this] { fire(); });
    std::weak_ptr<std::vector<Entry>> list = subscribers_;
    std::weak_ptr<std::function<void()>> weakEntry = entry;
    // The list lives as long as the tick: while it can be locked, so can `this`.
    return Subscription([this, list, weakEntry] {
        auto l = list.lock();
        auto e = weakEntry.lock();
        if (!l || !e)
            return;
        std::erase(*l, e);
        // The last one gone: no timer wakes the main thread for nobody.
        if (l->empty())
            timer_.stop();
    });
}

std::size_t RefreshTick::subscriberCount() const { return subscribers_->size(); }

void RefreshTick::fire()
{
    ++ticks_;
    // A copy: a subscriber may come or go during the tick.
    const auto snapshot = *subscribers_;
    for (const auto& s : snapshot)
        (*s)();
}

} // namespace mivo::ui
