#include "core/rt/ReleasePool.h"

#include <algorithm>
#include <iterator>

namespace mivo {

ReleasePool::ReleasePool(std::thread::id owner) : owner_(owner) {}

ReleasePool::~ReleasePool()
{
    std::vector<std::shared_ptr<const void>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(retired_);
    }
    left.clear();
}

ReleasePool& ReleasePool::shared()
{
    static ReleasePool* pool = new ReleasePool;
    return *pool;
}

void ReleasePool::retireErased(std::shared_ptr<const void> object)
{
    {
        std::lock_guard lock(mutex_);
        // Retired again (it was put back in service meanwhile): one entry is
        // enough, and dropping this reference cannot be the last one.
        const bool known = std::any_of(retired_.begin(), retired_.end(), [&](const std::shared_ptr<const void>& p) {
            return !p.owner_before(object) && !object.owner_before(p);
        });
        if (!known)
            retired_.push_back(std::move(object));
    }
    if (isOwnerThread())
        collect();
}

std::size_t ReleasePool::collect()
{
    if (!isOwnerThread())
        return 0;
    std::size_t destroyed = 0;
    // A destructor may retire more objects (a service that owns snapshots):
    // go round until a pass frees nothing.
    for (;;) {
        std::vector<std::shared_ptr<const void>> batch;
        {
            std::lock_guard lock(mutex_);
            // Only the pool holds these: nobody can take a new reference, so
            // the count cannot rise again once it is 1.
            auto free = std::stable_partition(retired_.begin(), retired_.end(),
                                              [](const std::shared_ptr<const void>& p) { return p.use_count() > 1; });
            batch.assign(std::make_move_iterator(free), std::make_move_iterator(retired_.end()));
            retired_.erase(free, retired_.end());
        }
        if (batch.empty())
            return destroyed;
        destroyed += batch.size();
        // Destructors run here, on the owner thread, outside the lock.
        batch.clear();
    }
}

std::size_t ReleasePool::pending() const
{
    std::lock_guard lock(mutex_);
    return retired_.size();
}

} // namespace mivo
