#pragma once
// Whether a stream is in a video loss that the program caused itself (input
// mode changed, camera off, engine stopped...), and why. Entered and left on
// the main thread; the first frame after a loss clears it from the frame
// thread, so the flag is atomic and the reason is behind a small lock that
// only the two writers take.

#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace mivo {

class ExpectedVideoLossState {
public:
    bool active() const { return active_.load(std::memory_order_acquire); }
    QString reason() const
    {
        std::lock_guard lock(mutex_);
        return reason_;
    }

    // True when this starts a new episode (none was active); the first
    // reason is kept for the episode.
    bool enter(const QString& reason)
    {
        std::lock_guard lock(mutex_);
        if (active_.load(std::memory_order_relaxed))
            return false;
        reason_ = reason;
        active_.store(true, std::memory_order_release);
        return true;
    }

    // The reason of the episode that ends, or none when none was active.
    std::optional<QString> exit()
    {
        std::lock_guard lock(mutex_);
        if (!active_.load(std::memory_order_relaxed))
            return std::nullopt;
        active_.store(false, std::memory_order_release);
        QString was;
        was.swap(reason_);
        return was;
    }

private:
    mutable std::mutex mutex_;
    std::atomic<bool> active_{false};
    QString reason_;
};

} // namespace mivo
