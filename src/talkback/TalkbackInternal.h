#pragma once
// Small helpers the talkback model's files share.

#include "core/Logging.h"

#include <QString>

#include <vector>

class MivoSDKTalkbackController;

namespace mivo::talkback {

// One channel per ISO output, sixteen at most (the meeting's limit).
inline constexpr int kMaxChannels = 16;

// The meeting's talkback controller now, or null (no meeting service, or no
// rights to talkback).
MivoSDKTalkbackController* sdkController();

// A log line of the general group, and one of the OSC group.
inline void log(int level, const QString& text) { logMessage(level, text); }
inline void oscLog(int level, const QString& text) { logOSCMessage(level, text); }

// The waits before the retries of a call refused as too frequent (0.5, 1.0, 2.0 s).
std::vector<double> tooFrequentDelays();

// A level held to 0...1; a value that is not a number takes `fallback`.
float clampLevel(float level, float fallback);
// A level in whole percent, rounded half away from zero on the float's own value: 0.4f reads 40.
int levelPercent(float level);

// "'" + name + "'" as the log lines quote output names.
inline QString quoted(const QString& name) { return QLatin1Char('\'') + name + QLatin1Char('\''); }
// `prefix` + "'" + name + "'" made in one allocation: the lines a talk press writes.
inline QString lineWithQuotedName(QLatin1String prefix, const QString& name)
{
    QString line;
    line.reserve(prefix.size() + name.size() + 2);
    line.append(prefix).append(QLatin1Char('\'')).append(name).append(QLatin1Char('\''));
    return line;
}

} // namespace mivo::talkback
