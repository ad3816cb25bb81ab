#pragma once
// How log lines are written for people: level and group words, the time
// column, the saved file's text and its proposed name.

#include "core/Logging.h"

#include <QDateTime>
#include <QString>

#include <deque>

namespace mivo {

// "Error", "Warning", "Info", "Verbose", "Always"; "??" for 0, "Unknown" otherwise.
QString logLevelWord(int level);
// "General" or "OSC".
QString logGroupWord(MOSCLogGroup group);
// "HH:mm:ss.SSS" in the machine's time zone; no date.
QString logTimeText(const QDateTime& date);
// One line as the saved file holds it: "<time> [<group>] [<level>] <text>".
QString logFileLine(const MOSCLoggingMessage& line);
// Every line in log order, joined by one line feed, none after the last.
QString logFileContents(const std::deque<MOSCLoggingMessagePtr>& lines);
// "<application name>_Log_<yyyy-MM-dd_HH-mm-ss>.txt", local time of `now`;
// "App" stands in for a missing application name.
QString logFileName(const QString& applicationName, const QDateTime& now);

// Writes `text` in UTF-8 to `path`, atomically: a failed write leaves any
// previous file untouched and no partial file behind. A failure goes to
// standard output as "Failed to save logs: <reason>". Returns success.
bool writeLogFile(const QString& path, const QString& text);

} // namespace mivo
