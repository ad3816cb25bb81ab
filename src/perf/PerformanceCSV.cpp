/*
 * Turns a capture snapshot into the bytes of a CSV file and stores them. build() sorts small
 * references to the samples by date, then appends line after line to one byte array, using texts
 * and ids that were encoded beforehand. write() puts these bytes in place of the target file only
 * once all of them were accepted, and writeAsync() runs it on a pool thread and reports back on
 * the main thread. The order of header() binds both kinds of line in build(): a column added or
 * moved there needs the same change in the appended values and in the runs of commas.
 */
#include "perf/PerformanceCSV.h"

#include "core/MainThread.h"

#include <QDateTime>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace mivo::perf::PerformanceCSV {

namespace {

// "%.3f", with "." whatever the process's locale (the application object sets
// the user's locale for the C library, which printf would follow).
void appendNumber(QByteArray& out, double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    // to_chars() writes no terminating zero, so the length comes from the returned end.
    out.append(buf, int(r.ptr - buf));
}

// NaN stands for a figure that was not known and leaves the field empty, which a reader can tell
// from a real 0.000.
void appendOptional(QByteArray& out, float v)
{
    if (!std::isnan(v))
        appendNumber(out, double(v));
}

// "2026-01-31T09:05:07Z", remembered for the lines of the same second.
class Timestamps {
public:
    void append(QByteArray& out, PerfTime t)
    {
        // Rounds down before 1970 as well: -1 ms gives second -1, where plain division would give
        // 0 and so a time one second late.
        const qint64 second = t >= 0 ? t / 1000 : (t - 999) / 1000;
        if (second != second_) {
            second_ = second;
            const time_t tt = time_t(second);
            struct tm utc {};
            // The variant that fills the caller's struct, because a build may run on a pool thread
            // while other threads convert times too.
            gmtime_r(&tt, &utc);
            len_ = std::snprintf(text_, sizeof text_, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        }
        out.append(text_, len_);
    }

private:
    // No moment divided by 1000 reaches this value, so the first call is sure to format its text.
    qint64 second_ = std::numeric_limits<qint64>::min();
    char text_[48] = {};
    int len_ = 0;
};

// Stands for one line while sorting, so that whole samples need not be moved. Series 2 with index
// 5 means outputs[1].records[5].
struct LineRef {
    PerfTime date;
    std::uint32_t series; // 0: the system's; n: outputs[n - 1]
    std::uint32_t index;
};

} // namespace

// Columns 1 and 2 are shared, 3 to 14 are filled by output lines and 15 to 21 by system lines.
const QStringList& header()
{
    static const QStringList names{
        QStringLiteral("timestamp"),
        QStringLiteral("record_type"),
        QStringLiteral("output_id"),
        QStringLiteral("output_name"),
        QStringLiteral("incoming_resolution"),
        QStringLiteral("incoming_width"),
        QStringLiteral("incoming_height"),
        QStringLiteral("incoming_frame_rate_fps"),
        QStringLiteral("engine_cycle_time_ms_per_cycle"),
        QStringLiteral("engine_latency_ms"),
        QStringLiteral("outgoing_resolution"),
        QStringLiteral("outgoing_width"),
        QStringLiteral("outgoing_height"),
        QStringLiteral("outgoing_frame_rate_fps"),
        QStringLiteral("cpu_percent"),
        QStringLiteral("gpu_percent"),
        QStringLiteral("ram_percent"),
        QStringLiteral("ram_used_gb"),
        QStringLiteral("disk_write_mbps"),
        QStringLiteral("network_out_mbps"),
        QStringLiteral("network_in_mbps"),
    };
    return names;
}

QString quoted(const QString& field)
{
    // A lone carriage return is quoted too: readers that follow RFC 4180 take
    // an unquoted one for the end of a line.
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')) &&
        !field.contains(QLatin1Char('\r')))
        return field;
    QString out = field;
    // The inner quotes are doubled before the outer ones are added, which must stay single: a"b
    // becomes "a""b".
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString row(const QStringList& fields)
{
    QStringList q;
    q.reserve(fields.size());
    for (const QString& f : fields)
        q << quoted(f);
    return q.join(QLatin1Char(','));
}

// Milliseconds are cut off, not rounded: 1999 gives "1970-01-01T00:00:01Z".
QString timestamp(PerfTime t)
{
    return QDateTime::fromMSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QByteArray build(const CaptureSnapshot& capture)
{
    // Dates only are sorted (stable: system lines first, then outputs in
    // first-seen order); each line is then written once, straight as UTF-8.
    std::vector<LineRef> lines;
    // Counted up front so that the references are allocated once and the size of the output can be
    // estimated.
    std::size_t total = capture.systemSamples.size();
    for (const OutputSeries& s : capture.outputs)
        total += s.records.size();
    lines.reserve(total);
    for (std::size_t i = 0; i < capture.systemSamples.size(); ++i)
        lines.push_back({capture.systemSamples[i].date, 0, std::uint32_t(i)});
    for (std::size_t n = 0; n < capture.outputs.size(); ++n)
        for (std::size_t i = 0; i < capture.outputs[n].records.size(); ++i)
            lines.push_back({capture.outputs[n].records[i].date, std::uint32_t(n + 1), std::uint32_t(i)});
    std::stable_sort(lines.begin(), lines.end(), [](const LineRef& a, const LineRef& b) { return a.date < b.date; });

    // Records hold indexes into the snapshot's texts, so each text is quoted and encoded once,
    // however many lines use it.
    std::vector<QByteArray> texts(capture.texts.size());
    for (std::uint32_t i = 0; i < capture.texts.size(); ++i)
        texts[i] = quoted(capture.texts.text(i)).toUtf8();
    // Kept in the order of capture.outputs, as series - 1 is the index into both. An id holds only
    // hex digits and hyphens and needs no quoting.
    std::vector<QByteArray> ids;
    for (const OutputSeries& s : capture.outputs)
        ids.push_back(s.id.toString(QUuid::WithoutBraces).toUpper().toUtf8());

    QByteArray out = row(header()).toUtf8();
    // 150 bytes a line is only an estimate to spare reallocations; longer lines still fit, as the
    // array grows.
    out.reserve(out.size() + qsizetype(total) * 150);
    Timestamps stamps;
    for (const LineRef& l : lines) {
        // The line feed goes before each line, so none follows the last, and a capture without
        // samples gives the header alone.
        out.append('\n');
        stamps.append(out, l.date);
        if (l.series == 0) {
            const ResourceSample& s = capture.systemSamples[l.index];
            // The output columns stay empty; the commas lead straight to cpu_percent.
            out.append(",system,,,,,,,,,,,,,");
            // Disk and network figures turn from bytes into megabits per second: 1250000 becomes
            // 10.000.
            for (double v : {s.cpu, s.gpu, ramPercent(s.ram, capture.physicalMemoryGB), s.ram, megabits(s.disk),
                             megabits(s.netTx), megabits(s.netRx)}) {
                appendNumber(out, v);
                out.append(',');
            }
            // Takes off the comma after the last value, which would otherwise open a 22nd column.
            out.chop(1);
            continue;
        }
        const OutputRecord& r = capture.outputs[l.series - 1].records[l.index];
        out.append(",output,");
        out.append(ids[l.series - 1]);
        out.append(',');
        out.append(texts[r.name]);
        out.append(',');
        out.append(texts[r.incomingResolution]);
        out.append(',');
        appendOptional(out, r.incomingWidth);
        out.append(',');
        appendOptional(out, r.incomingHeight);
        out.append(',');
        appendOptional(out, r.incomingFrameRate);
        out.append(',');
        appendNumber(out, r.engineCycleTime);
        out.append(',');
        appendNumber(out, r.engineLatency);
        out.append(',');
        out.append(texts[r.outgoingResolution]);
        out.append(',');
        appendNumber(out, r.outgoingWidth);
        out.append(',');
        appendNumber(out, r.outgoingHeight);
        out.append(',');
        appendNumber(out, r.outgoingFrameRate);
        // One comma for each of the seven system columns, which stay empty on an output line.
        out.append(",,,,,,,");
    }
    return out;
}

QString write(const CaptureSnapshot& capture, const QString& path)
{
    QSaveFile file(path);
    // Opening comes before building, so a path that cannot be written fails without the work of
    // building the text.
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = build(capture);
    // A short write counts as a failure. Returning without commit() drops the temporary file and
    // leaves an existing target as it was.
    if (file.write(bytes) != bytes.size())
        return file.errorString();
    // Only this step puts the new file in the target's place, so its error has to be reported too.
    if (!file.commit())
        return file.errorString();
    return {};
}

void writeAsync(CaptureSnapshot capture, QString path, std::function<void(const QString& error)> done)
{
    // The task owns the snapshot, the path and the callback, so the caller need not keep them.
    // Whatever the callback refers to must still exist when it runs, which is after write() has
    // returned, with or without an error.
    QThreadPool::globalInstance()->start([capture = std::move(capture), path = std::move(path), done = std::move(done)] {
        const QString error = write(capture, path);
        runOnMainThread([done, error] {
            if (done)
                done(error);
        });
    });
}

} // namespace mivo::perf::PerformanceCSV
