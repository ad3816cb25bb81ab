#pragma once
// Counts what a bounded queue had to drop and reports it at most once a
// second: the first drop at once, later ones summed up until a second has
// passed since the last report. Main thread only.

#include "core/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace mivo {

class DropReport {
public:
    // `report` receives the number dropped since the previous report.
    explicit DropReport(std::function<void(std::uint64_t dropped)> report) : report_(std::move(report)) {}
    DropReport(const DropReport&) = delete;
    DropReport& operator=(const DropReport&) = delete;

    static constexpr Duration kInterval = std::chrono::seconds(1);

    void dropped(std::uint64_t count = 1)
    {
        if (count == 0)
            return;
        unreported_ += count;
        total_ += count;
        if (timer_.isActive())
            return;
        const TimePoint now = Clock::shared().now();
        if (!lastReport_ || now - *lastReport_ >= kInterval) {
            flush();
            return;
        }
        // Whole milliseconds, rounded up: the system timer never fires early.
        timer_.start(std::chrono::ceil<std::chrono::milliseconds>(*lastReport_ + kInterval - now), false, [this]() { flush(); });
    }
    // Everything dropped so far.
    std::uint64_t total() const { return total_; }

private:
    void flush()
    {
        if (unreported_ == 0)
            return;
        lastReport_ = Clock::shared().now();
        const std::uint64_t n = unreported_;
        unreported_ = 0;
        report_(n);
    }

    std::function<void(std::uint64_t)> report_;
    std::uint64_t unreported_ = 0;
    std::uint64_t total_ = 0;
    std::optional<TimePoint> lastReport_;
    Timer timer_;
};

} // namespace mivo
