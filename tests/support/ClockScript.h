#pragma once
// A script of steps on the test's clock, checked against the log lines each
// step writes, for the registration tables of the virtual devices.
//
//   LineCollector lines;                 // application log lines and console lines, in order
//   runClockScript(steps, [&](Duration d) { advance(d); }, [&] { settle(); }, [&] { return lines.take(); });
//
// At each step the clock is moved to `at` (from the script's start), `act`
// runs, the lines written since the step before must contain each of
// `expect` in that order and none of `absent`, and `state` must hold.

#include "support/LogTap.h"

#include "core/Clock.h"
#include "core/MainThread.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace mivo::test {

struct ClockStep {
    Duration at;
    std::function<void()> act;
    QStringList expect;
    QStringList absent = {};
    std::function<void()> state = {};
};

// The application log's lines as "[level] text" and console lines as
// "[sys] text", in the order they were written (console lines written on
// another thread join at the next look).
class LineCollector {
public:
    // Any thread: a console line.
    void console(const QString& line)
    {
        if (isMainThread())
            takeAppLines();
        std::lock_guard lock(mutex_);
        lines_ << QStringLiteral("[sys] ") + line;
    }
    QStringList take()
    {
        takeAppLines();
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }
    static int countOf(const QStringList& lines, const QString& part)
    {
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }

private:
    void takeAppLines()
    {
        const auto app = log_.take();
        std::lock_guard lock(mutex_);
        for (const auto& [level, text] : app)
            lines_ << QStringLiteral("[%1] %2").arg(level).arg(text);
    }

    std::mutex mutex_;
    QStringList lines_;
    LogTap log_;
};

inline void runClockScript(const std::vector<ClockStep>& steps, const std::function<void(Duration)>& advance,
                           const std::function<void()>& settle, const std::function<QStringList()>& takeLines)
{
    Duration elapsed{0};
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringLiteral("at %1 ms").arg(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count()).toStdString());
        if (step.at > elapsed)
            advance(step.at - elapsed);
        elapsed = std::max(elapsed, step.at);
        if (step.act)
            step.act();
        settle();
        const QStringList lines = takeLines();
        int from = 0;
        for (const auto& want : step.expect) {
            int found = -1;
            for (int i = from; i < lines.size() && found < 0; ++i)
                if (lines[i].contains(want))
                    found = i;
            EXPECT_GE(found, 0) << "missing, in order: " << want.toStdString() << "\n  in:\n    "
                                << lines.join(QStringLiteral("\n    ")).toStdString();
            if (found >= 0)
                from = found + 1;
        }
        for (const auto& no : step.absent)
            EXPECT_EQ(LineCollector::countOf(lines, no), 0) << "unexpected: " << no.toStdString();
        if (step.state)
            step.state();
    }
}

} // namespace mivo::test
