/*
 * Turns log messages into words and lines of text, joins the lines into the contents of a log file
 * and writes that file as UTF-8. The one state kept between calls is the per-thread offset cache
 * in logTimeText.
 */
#include "LogText.h"

#include "core/MainThread.h"

#include <QSaveFile>

#include <limits>

namespace mivo {

QString logLevelWord(int level)
{
    switch (level) {
    case 0: return QStringLiteral("??");
    case 1: return QStringLiteral("Error");
    case 2: return QStringLiteral("Warning");
    case 3: return QStringLiteral("Info");
    case 4: return QStringLiteral("Verbose");
    case 5: return QStringLiteral("Always");
    default: return QStringLiteral("Unknown");
    }
}

QString logGroupWord(MOSCLogGroup group) { return description(group); }

QString logTimeText(const QDateTime& date)
{
    // Saving a full log formats 100,000 times: the zone's offset is looked up
    // once per quarter hour of UTC time (zones change offset on such
    // boundaries) and the digits are written directly.
    constexpr qint64 kWindowMs = 15 * 60 * 1000;
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    // The starting value matches no real window, so a thread's first call looks the offset up.
    thread_local qint64 cachedWindow = std::numeric_limits<qint64>::min();
    thread_local qint64 cachedOffsetMs = 0;
    if (!date.isValid())
        return QString();
    const qint64 utcMs = date.toMSecsSinceEpoch();
    // Rounds down for times before 1970 as well: -1 ms gives -900000 / 900000 = -1, where plain
    // division would give 0 and share the window after the epoch.
    const qint64 window = utcMs >= 0 ? utcMs / kWindowMs : (utcMs - kWindowMs + 1) / kWindowMs;
    if (window != cachedWindow) {
        cachedWindow = window;
        cachedOffsetMs = qint64(date.toLocalTime().offsetFromUtc()) * 1000;
    }
    // Example: 23:30 UTC at one hour ahead is 84600000 + 3600000 = 88200000, which leaves 1800000,
    // or 00:30.
    qint64 ms = (utcMs + cachedOffsetMs) % kDayMs;
    // The remainder keeps its sign: 01:00 on the epoch day at five hours behind gives -14400000,
    // which becomes 72000000, or 20:00.
    if (ms < 0)
        ms += kDayMs;
    const int h = int(ms / 3600000), m = int(ms / 60000 % 60), sec = int(ms / 1000 % 60), milli = int(ms % 1000);
    QChar out[12];
    auto two = [&](int at, int v) {
        out[at] = QChar(u'0' + v / 10);
        out[at + 1] = QChar(u'0' + v % 10);
    };
    two(0, h);
    out[2] = u':';
    two(3, m);
    out[5] = u':';
    two(6, sec);
    out[8] = u'.';
    // Padded to three digits: 7 ms writes 0 here and 07 after it.
    out[9] = QChar(u'0' + milli / 100);
    two(10, milli % 100);
    return QString(out, 12);
}

QString logFileLine(const MOSCLoggingMessage& line)
{
    return logTimeText(line.date) + QStringLiteral(" [") + logGroupWord(line.group) + QStringLiteral("] [") +
           logLevelWord(line.level) + QStringLiteral("] ") + line.message;
}

// Newlines stand between lines, with none after the last; an empty log gives an empty text.
QString logFileContents(const std::deque<MOSCLoggingMessagePtr>& lines)
{
    QString text;
    qsizetype estimate = 0;
    for (const auto& l : lines)
        estimate += l->message.size() + 32;
    text.reserve(estimate);
    bool first = true;
    for (const auto& l : lines) {
        if (!first)
            text += QLatin1Char('\n');
        first = false;
        text += logFileLine(*l);
    }
    return text;
}

// The name has a resolution of one second, so two calls within the same second give the same name.
QString logFileName(const QString& applicationName, const QDateTime& now)
{
    const QString name = applicationName.isEmpty() ? QStringLiteral("App") : applicationName;
    return name + QStringLiteral("_Log_") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".txt");
}

bool writeLogFile(const QString& path, const QString& text)
{
    QSaveFile file(path);
    QString failure;
    if (!file.open(QIODevice::WriteOnly)) {
        failure = file.errorString();
    } else {
        const QByteArray bytes = text.toUtf8();
        // A short write counts as a failure too.
        if (file.write(bytes) != bytes.size())
            failure = file.errorString();
        // QSaveFile writes to a temporary file, and commit() puts it in place of the target; until
        // then an existing file stays as it was.
        if (failure.isEmpty() && !file.commit())
            failure = file.errorString();
        if (!failure.isEmpty())
            file.cancelWriting();
    }
    if (failure.isEmpty())
        return true;
    printLine((QStringLiteral("Failed to save logs: ") + failure).toUtf8().constData());
    return false;
}

} // namespace mivo
