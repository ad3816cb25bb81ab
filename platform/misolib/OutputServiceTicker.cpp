#include "misolib/OutputServiceTicker.h"

#include <algorithm>

namespace mivo {

MISOLibOutputServiceTicker& MISOLibOutputServiceTicker::shared()
{
    static MISOLibOutputServiceTicker ticker;
    return ticker;
}

MISOLibOutputServiceTicker::~MISOLibOutputServiceTicker() { timer_.stop(); }

void MISOLibOutputServiceTicker::join(const void* key, std::function<void()> service)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{key, std::move(service)});
    if (!timer_.isActive() || armedOn_.lock() != Clock::sharedPtr())
        arm();
}

void MISOLibOutputServiceTicker::leave(const void* key)
{
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.key == key; });
    if (it == entries_.end())
        return;
    if (ticking_) {
        // The tick walks the list by index: mark it, the tick drops it.
        it->key = nullptr;
        return;
    }
    entries_.erase(it);
    if (entries_.empty())
        timer_.stop();
}

std::size_t MISOLibOutputServiceTicker::joined() const
{
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.key; }));
}

void MISOLibOutputServiceTicker::tick()
{
    std::lock_guard lock(mutex_);
    if (ticking_)
        return; // a service that turned the event loop: the tick under way goes on
    ticking_ = true;
    // By index: a service may let another output go (leave) or make one
    // (join); one made now runs from the next tick on.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i)
        if (entries_[i].key)
            entries_[i].service();
    ticking_ = false;
    std::erase_if(entries_, [](const Entry& e) { return !e.key; });
    if (entries_.empty())
        timer_.stop();
}

void MISOLibOutputServiceTicker::arm()
{
    armedOn_ = Clock::sharedPtr();
    timer_.start(kInterval, true, [this] { tick(); });
}

} // namespace mivo
