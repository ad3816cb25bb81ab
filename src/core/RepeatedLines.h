#pragma once
// Lines written again and again (once per received OSC message, once per
// refused stored value), summed up when they repeat: the
// first time a text comes from a sender it goes out exactly as it is; the
// same text from the same sender again within a second of that is only
// counted, and the count goes out in one line ("<text> (repeated N more
// times)") once that second is over, which begins the next second: a text
// that keeps coming costs one line a second. A peer that floods one bad message
// thus costs a line a second per distinct text instead of a line per
// message, every distinct text is still seen at once, and one sender's flood
// never hides another sender's lines. Each line costs one hash lookup. Main
// thread only.
//
// The table is bounded: a text that comes while it is full is not told but
// counted, and the count goes out once a second. The limit on a text thus
// holds under any flood; callers keep the once-per-message lines (what came
// in, what went out) in a table apart from the failures, so that a flood of
// distinct messages cannot crowd out the counter of a failure. A text longer
// than kLongestLine is told and kept cut (its full length named), so the
// table's bytes are bounded as well as its entries.

#include "core/Clock.h"
#include "core/Logging.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace mivo {

class RepeatedLines {
public:
    using Sink = std::function<void(int level, const QString& text)>;

    // The table is sized for the most it tracks at once: no regrowth while a flood fills it.
    explicit RepeatedLines(Sink sink) : sink_(std::move(sink)) { entries_.reserve(kMaxTracked); }
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    static constexpr Duration kInterval = std::chrono::seconds(1);
    // Distinct texts followed at once (the quiet ones are let go once a
    // second); texts beyond them are only counted.
    static constexpr qsizetype kMaxTracked = 1024;
    static constexpr qsizetype kLongestLine = 2048;

    static QString overflowLine(std::uint64_t count)
    {
        return QStringLiteral("%1 lines not shown: more than %2 distinct lines within a second")
            .arg(QString::number(count), QString::number(kMaxTracked));
    }

    static QString summary(const QString& text, std::uint64_t repeats)
    {
        // One pass: the text is never read as a format.
        return QStringLiteral("%1 (repeated %2 more times)").arg(text, QString::number(repeats));
    }

    // `from` names the sender the line is about (empty when none): the same
    // text from two senders is counted apart.
    void tell(int level, const QString& line, const QString& from = QString())
    {
        const QString text = line.size() > kLongestLine ? cutForLog(line, kLongestLine) : line;
        const TimePoint now = Clock::shared().now();
        const Key key{from, text};
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            if (now - it->told < kInterval) {
                ++it->repeats;
                return;
            }
            // Its second is over and the timer has not been round yet: the
            // count goes out now, this one counted in, and a new second begins.
            if (it->repeats > 0) {
                sink_(it->level, summary(text, it->repeats + 1));
                *it = Entry{level, now, 0};
                return;
            }
            *it = Entry{level, now, 0};
            sink_(level, text);
            return;
        }
        if (entries_.size() >= kMaxTracked) {
            // The table is full: telling it would let a text come out once
            // per message, the very flood this keeps away.
            ++untracked_;
            return;
        }
        entries_.insert(key, Entry{level, now, 0});
        if (!timer_.isActive())
            timer_.start(kInterval, true, [this]() { flush(); });
        sink_(level, text);
    }

private:
    struct Key {
        QString from;
        QString text;
        bool operator==(const Key& o) const { return text == o.text && from == o.from; }
    };
    // Every line costs a hash of its whole text: a plain multiply-and-mix over
    // eight bytes at a time, a fraction of the general string hash's cost,
    // seeded per process by the table as that one is.
    static std::size_t hashText(QStringView text, std::uint64_t h)
    {
        const char* p = reinterpret_cast<const char*>(text.utf16());
        std::size_t n = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
        h ^= n * 0x9e3779b97f4a7c15ULL;
        auto mix = [&h](std::uint64_t v) {
            h = (h ^ v) * 0xff51afd7ed558ccdULL;
            h ^= h >> 29;
        };
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            mix(v);
        }
        if (n > 0) {
            std::uint64_t v = 0;
            std::memcpy(&v, p, n);
            mix(v);
        }
        return static_cast<std::size_t>(h);
    }
    friend std::size_t qHash(const Key& k, std::size_t seed = 0) { return hashText(k.text, hashText(k.from, seed)); }
    struct Entry {
        int level = 0;
        TimePoint told;
        std::uint64_t repeats = 0;
    };

    // Once a second: the counts whose second is over go out, and the texts
    // with nothing left to tell are let go.
    void flush()
    {
        const TimePoint now = Clock::shared().now();
        // Collected first: a sink may log, and logging may come back here.
        std::vector<std::pair<int, QString>> due;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (now - it->told < kInterval) {
                ++it;
            } else if (it->repeats > 0) {
                due.emplace_back(it->level, summary(it.key().text, it->repeats));
                it->told = now;
                it->repeats = 0;
                ++it;
            } else {
                it = entries_.erase(it);
            }
        }
        if (untracked_ > 0)
            due.emplace_back(2, overflowLine(std::exchange(untracked_, 0)));
        if (entries_.isEmpty())
            timer_.stop();
        for (const auto& [level, line] : due)
            sink_(level, line);
    }

    Sink sink_;
    QHash<Key, Entry> entries_;
    std::uint64_t untracked_ = 0; // texts not told since the last flush: the table was full
    Timer timer_;
};

} // namespace mivo
