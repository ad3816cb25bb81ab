#pragma once
// Index juggling of a triple buffer: one writer thread always has a buffer
// to fill, one reader always has a buffer to show, and the newest finished
// buffer waits in the middle. Neither side ever waits for the other.

#include <atomic>
#include <cstdint>

namespace mivo {

class TripleIndex {
public:
    // Writer: the buffer to fill now.
    int back() const { return back_; }
    // Writer: makes the filled buffer the newest and takes another to fill.
    // True when the buffer taken back was a newest one the reader never
    // took (it is superseded now).
    bool publish()
    {
        const std::uint8_t was = middle_.exchange(std::uint8_t(back_ | kFresh), std::memory_order_acq_rel);
        back_ = was & kIndex;
        return (was & kFresh) != 0;
    }

    // Reader: takes the newest finished buffer if there is one since the
    // last call; true when `front` changed.
    bool update()
    {
        if (!(middle_.load(std::memory_order_acquire) & kFresh))
            return false;
        front_ = middle_.exchange(std::uint8_t(front_), std::memory_order_acq_rel) & kIndex;
        return true;
    }
    // Reader: whether a finished buffer waits that `update` would take.
    bool fresh() const { return (middle_.load(std::memory_order_acquire) & kFresh) != 0; }
    // Reader: the buffer to show.
    int front() const { return front_; }
    // Reader: whether anything was ever published.
    bool hasFront() const { return shown_; }
    void markShown() { shown_ = true; }

private:
    static constexpr std::uint8_t kFresh = 4;
    static constexpr std::uint8_t kIndex = 3;
    int back_ = 0;
    int front_ = 1;
    bool shown_ = false;
    std::atomic<std::uint8_t> middle_{2};
};

} // namespace mivo
