#pragma once
// Reading the program's log in tests: the lines written since the last look
// (the log is left as it is), or every line with the log emptied.

#include "core/Logging.h"

#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

namespace mivo::test {

// The log lines written since the last look, as (level, text).
class LogTap {
public:
    std::vector<std::pair<int, QString>> take()
    {
        auto& model = MOSCLogging::sharedManager().model();
        model.drainPending();
        std::vector<std::pair<int, QString>> out;
        const auto& messages = model.messages();
        for (std::size_t i = seen_; i < messages.size(); ++i)
            out.emplace_back(messages[i]->level, messages[i]->message);
        seen_ = messages.size();
        return out;
    }
    // Lines at `level` that contain `part`.
    static int count(const std::vector<std::pair<int, QString>>& lines, int level, const QString& part)
    {
        int n = 0;
        for (const auto& [l, t] : lines)
            n += (l == level && t.contains(part)) ? 1 : 0;
        return n;
    }

private:
    std::size_t seen_ = 0;
};

// Every line in the log, oldest first; the log is empty afterwards.
inline std::vector<MOSCLoggingMessagePtr> takeLogMessages()
{
    auto& model = MOSCLogging::sharedManager().model();
    model.drainPending();
    std::vector<MOSCLoggingMessagePtr> out(model.messages().begin(), model.messages().end());
    model.removeAll();
    model.drainPending();
    return out;
}

// OSC lines that echo traffic ("received: ...", "sending ...").
inline bool isOscTrafficLine(const MOSCLoggingMessage& line)
{
    return line.message.startsWith(QStringLiteral("received: ")) || line.message.startsWith(QStringLiteral("sending "));
}

} // namespace mivo::test
