#pragma once
// Lines written once per received message, summed up when they repeat: the
// first time a text is told it goes out exactly as it is; the same text
// again within a second of that is only counted, and the count goes out in
// one line ("<text> (repeated N more times)") once that second is over. A
// peer that floods one bad message thus costs a line a second per distinct
// text instead of a line per message, and every distinct text is still seen
// at once. Main thread only.

#include "core/Clock.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

namespace mivo {

class RepeatedLines {
public:
    using Sink = std::function<void(int level, const QString& text)>;

    explicit RepeatedLines(Sink sink) : sink_(std::move(sink)) {}
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    static constexpr Duration kInterval = std::chrono::seconds(1);
    // Distinct texts followed at once; a text beyond them is told as it is.
    static constexpr qsizetype kMaxTracked = 512;

    static QString summary(const QString& text, std::uint64_t repeats)
    {
        return QStringLiteral("%1 (repeated %2 more times)").arg(text).arg(repeats);
    }

    void tell(int level, const QString& text)
    {
        const TimePoint now = Clock::shared().now();
        auto it = entries_.find(text);
        if (it != entries_.end()) {
            if (now - it->told < kInterval) {
                ++it->repeats;
                return;
            }
            // Its second is over and the timer has not been round yet.
            if (it->repeats > 0)
                sink_(it->level, summary(text, it->repeats));
            *it = Entry{level, now, 0};
            sink_(level, text);
            return;
        }
        if (entries_.size() >= kMaxTracked)
            forgetQuiet(now);
        if (entries_.size() < kMaxTracked) {
            entries_.insert(text, Entry{level, now, 0});
            if (!timer_.isActive())
                timer_.start(kInterval, true, [this]() { flush(); });
        }
        sink_(level, text);
    }

private:
    struct Entry {
        int level = 0;
        TimePoint told;
        std::uint64_t repeats = 0;
    };

    // Texts whose second is over with nothing to tell are let go.
    void forgetQuiet(TimePoint now)
    {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = (it->repeats == 0 && now - it->told >= kInterval) ? entries_.erase(it) : std::next(it);
    }

    void flush()
    {
        const TimePoint now = Clock::shared().now();
        // Collected first: a sink may log, and logging may come back here.
        std::vector<std::pair<int, QString>> due;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->repeats > 0 && now - it->told >= kInterval) {
                due.emplace_back(it->level, summary(it.key(), it->repeats));
                it->told = now;
                it->repeats = 0;
            }
        }
        forgetQuiet(now);
        if (entries_.isEmpty())
            timer_.stop();
        for (const auto& [level, line] : due)
            sink_(level, line);
    }

    Sink sink_;
    QHash<QString, Entry> entries_;
    Timer timer_;
};

} // namespace mivo
