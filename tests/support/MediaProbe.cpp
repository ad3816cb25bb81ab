/*
 * Runs ffprobe as a child process and turns its JSON report into a MediaProbe. A run that does not
 * finish returns early with only the error set. Otherwise standard error and the stream list are
 * read first, then the duration, which may be estimated from the frame rate and packet count found
 * in the streams.
 */
#include "support/MediaProbe.h"

#include "core/rt/Sanitizers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace mivo::test {

namespace {

// ffprobe writes frame rates as fractions: "30000/1001" gives about 29.97. A zero denominator as
// in "0/0" skips the division, and the whole text then converts to 0.
double rational(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() == 2 && parts[1].toDouble() != 0)
        return parts[0].toDouble() / parts[1].toDouble();
    return text.toDouble();
}

} // namespace

bool haveFfprobe()
{
#if defined(MIVO_UNDER_TSAN)
    return false;
#else
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
#endif
}

MediaProbe probeMedia(const QString& path, bool countPackets)
{
    MediaProbe m;
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_type,codec_name,profile,width,height,r_frame_rate,nb_read_packets:"
                                    "format=duration"),
                     QStringLiteral("-of"), QStringLiteral("json")};
    if (countPackets)
        args << QStringLiteral("-count_packets");
    args << path;
    QProcess p;
    p.start(QStringLiteral("ffprobe"), args);
    // Also false when ffprobe could not be started, so that case ends with the same error text.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        m.error = QStringLiteral("ffprobe did not finish");
        return m;
    }
    m.error = QString::fromUtf8(p.readAllStandardError());
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const QJsonValue& v : json.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value(QStringLiteral("codec_type")).toString();
        // An empty codec marks that no video stream was taken yet, so later ones are ignored. With
        // several audio streams the last one's codec stays.
        if (type == QLatin1String("video") && m.codec.isEmpty()) {
            m.codec = s.value(QStringLiteral("codec_name")).toString();
            m.profile = s.value(QStringLiteral("profile")).toString();
            m.width = s.value(QStringLiteral("width")).toInt();
            m.height = s.value(QStringLiteral("height")).toInt();
            m.frameRate = rational(s.value(QStringLiteral("r_frame_rate")).toString());
            m.videoPackets = s.value(QStringLiteral("nb_read_packets")).toString().toInt();
        } else if (type == QLatin1String("audio")) {
            m.hasAudio = true;
            m.audioCodec = s.value(QStringLiteral("codec_name")).toString();
        }
    }
    m.duration = json.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    // With no container duration, 250 packets at 25 frames per second give 10 s. Without
    // countPackets there is no packet count and the result is 0.
    if (m.duration <= 0 && m.frameRate > 0)
        m.duration = m.videoPackets / m.frameRate;
    // A file with audio alone does not count as readable, since codec is filled by video streams
    // only.
    m.readable = p.exitCode() == 0 && !m.codec.isEmpty();
    return m;
}

} // namespace mivo::test
