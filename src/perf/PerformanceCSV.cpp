#include "perf/PerformanceCSV.h"

#include "core/MainThread.h"

#include <QDateTime>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace mivo::perf::PerformanceCSV {

namespace {

// "%.3f" in the C locale (QString::asprintf never uses the locale's separator).
QString number(double v) { return QString::asprintf("%.3f", v); }
QString optionalNumber(float v) { return std::isnan(v) ? QString() : number(double(v)); }

struct Line {
    PerfTime date;
    QString text;
};

} // namespace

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

QString timestamp(PerfTime t)
{
    return QDateTime::fromMSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QByteArray build(const CaptureSnapshot& capture)
{
    std::vector<Line> lines;
    std::size_t total = capture.systemSamples.size();
    for (const OutputSeries& s : capture.outputs)
        total += s.records.size();
    lines.reserve(total);
    for (const ResourceSample& s : capture.systemSamples) {
        lines.push_back({s.date, row({timestamp(s.date), QStringLiteral("system"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                      number(s.cpu), number(s.gpu), number(ramPercent(s.ram, capture.physicalMemoryGB)),
                                      number(s.ram), number(megabits(s.disk)), number(megabits(s.netTx)),
                                      number(megabits(s.netRx))})});
    }
    for (const OutputSeries& series : capture.outputs) {
        const QString id = series.id.toString(QUuid::WithoutBraces).toUpper();
        for (const OutputRecord& r : series.records) {
            lines.push_back({r.date, row({timestamp(r.date), QStringLiteral("output"), id, capture.texts.text(r.name),
                                          capture.texts.text(r.incomingResolution), optionalNumber(r.incomingWidth),
                                          optionalNumber(r.incomingHeight), optionalNumber(r.incomingFrameRate),
                                          number(r.engineCycleTime), number(r.engineLatency),
                                          capture.texts.text(r.outgoingResolution), number(r.outgoingWidth),
                                          number(r.outgoingHeight), number(r.outgoingFrameRate), {}, {}, {}, {}, {},
                                          {}, {}})});
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.date < b.date; });
    QByteArray out = row(header()).toUtf8();
    out.reserve(int(total * 160 + out.size()));
    for (const Line& l : lines) {
        out.append('\n');
        out.append(l.text.toUtf8());
    }
    return out;
}

QString write(const CaptureSnapshot& capture, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = build(capture);
    if (file.write(bytes) != bytes.size())
        return file.errorString();
    if (!file.commit())
        return file.errorString();
    return {};
}

void writeAsync(CaptureSnapshot capture, QString path, std::function<void(const QString& error)> done)
{
    QThreadPool::globalInstance()->start([capture = std::move(capture), path = std::move(path), done = std::move(done)] {
        const QString error = write(capture, path);
        runOnMainThread([done, error] {
            if (done)
                done(error);
        });
    });
}

} // namespace mivo::perf::PerformanceCSV
