#pragma once
// What the tests' scripted scheduling systems share: the steps a request
// tried, RealtimeKit's answers, and the log lines a refusal wrote.

#include "core/Logging.h"
#include "core/rt/RealtimeScheduling.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace mivo::test {

// The steps tried, in order, as "step(argument) step(argument) ..."; any thread.
class StepTrace {
public:
    void add(const std::string& step)
    {
        std::lock_guard lock(mutex_);
        text_ += text_.empty() ? step : " " + step;
    }
    std::string text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

inline rt::RtkitAnswer rtkitAnswer(rt::RtkitAnswer::Kind kind, int priority, const char* error)
{
    rt::RtkitAnswer a;
    a.kind = kind;
    a.priority = priority;
    std::snprintf(a.error, sizeof a.error, "%s", error);
    return a;
}

// Lines of the log that begin with `prefix`, once the pending ones are in.
inline int logLinesStartingWith(const char* prefix)
{
    auto& model = MOSCLogging::sharedManager().model();
    model.drainPending();
    int n = 0;
    for (const auto& line : model.messages())
        n += line->message.startsWith(QString::fromUtf8(prefix));
    return n;
}

} // namespace mivo::test
