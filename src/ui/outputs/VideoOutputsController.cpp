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
    return Subscription([list, weakEntry] {
        auto l = list.lock();
        auto e = weakEntry.lock();
        if (l && e)
            std::erase(*l, e);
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
