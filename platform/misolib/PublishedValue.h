#pragma once
// A value the main thread publishes and media threads read, replaced as a
// whole: `load` is one atomic load of a shared pointer (no lock held by the
// publisher, no allocation). A replaced value is kept by the publisher
// until no reader holds it any more, so its destructor runs on the main
// thread (in `publish`, `collect` or the destructor), never on a reader.

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace mivo {

template <class T>
class PublishedValue {
public:
    using Ptr = std::shared_ptr<const T>;

    PublishedValue() = default;
    explicit PublishedValue(Ptr initial) : current_(std::move(initial)) {}
    PublishedValue(const PublishedValue&) = delete;
    PublishedValue& operator=(const PublishedValue&) = delete;
    // Publishing thread, once no reader runs.
    ~PublishedValue()
    {
        current_.store(nullptr);
        retired_.clear();
    }

    // Any thread.
    Ptr load() const noexcept { return current_.load(std::memory_order_acquire); }

    // Publishing thread.
    void publish(Ptr next)
    {
        if (Ptr old = current_.exchange(std::move(next), std::memory_order_acq_rel))
            retired_.push_back(std::move(old));
        collect();
    }
    // Publishing thread: frees replaced values that no reader holds.
    void collect()
    {
        std::erase_if(retired_, [](const Ptr& p) { return p.use_count() == 1; });
    }
    std::size_t retired() const { return retired_.size(); }

private:
    std::atomic<Ptr> current_;
    std::vector<Ptr> retired_;
};

} // namespace mivo
