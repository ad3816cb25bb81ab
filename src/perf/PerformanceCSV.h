#pragma once
// The performance CSV file: a header of 21 names, then one line per captured
// sample (system lines and output lines) in time order; UTF-8 without a byte
// order mark, lines joined by LF, none after the last. Times are UTC
// ("2026-01-31T09:05:07Z"), numbers "%.3f" with a "." whatever the locale.

#include "perf/PerformanceCaptureController.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace mivo::perf {

namespace PerformanceCSV {

inline constexpr const char* kDefaultName = "mivoiso-performance-data.csv";

// The 21 column names.
const QStringList& header();
// One field as written: quoted when it holds a comma, a double quote, a line
// feed or a carriage return, with its double quotes doubled.
QString quoted(const QString& field);
// Every field quoted as above, joined by ",".
QString row(const QStringList& fields);
// "yyyy-MM-ddTHH:mm:ssZ".
QString timestamp(PerfTime t);
// The whole file. Output lines of one date keep the first-seen order of
// their outputs, after that date's system line.
QByteArray build(const CaptureSnapshot& capture);

// Builds and writes the file on a worker (atomically, through a temporary
// file); `done` runs on the main thread with an empty text on success, else
// the error.
void writeAsync(CaptureSnapshot capture, QString path, std::function<void(const QString& error)> done);
// The same, on the calling thread.
QString write(const CaptureSnapshot& capture, const QString& path);

} // namespace PerformanceCSV

} // namespace mivo::perf
