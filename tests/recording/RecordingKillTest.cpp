// A recording process killed with SIGKILL mid-recording: its mov, mp4 and mkv
// files can still be read up to about the kill, and a new recording with the
// same names does not overwrite them.

#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace mivo::test;

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Starts the helper and returns once it has recorded two seconds; its files in `files`.
bool startHelper(QProcess& p, const QString& dir, QStringList& files)
{
    p.start(QStringLiteral(MIVO_RECORDING_KILL_HELPER), {dir, QStringLiteral("Show-Cam A")});
    if (!p.waitForStarted(10000))
        return false;
    QByteArray out;
    while (!out.contains("READY")) {
        if (!p.waitForReadyRead(20000))
            return false;
        out += p.readAllStandardOutput();
    }
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("FILE "))
            files << QString::fromLocal8Bit(line.mid(5));
    return true;
}

TEST(RecordingKill, KilledMidRecordingTheFilesStayReadableAndARestartKeepsThem)
{
    if (!haveFfprobe())
        GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed, or cannot run here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess first;
    QStringList files;
    ASSERT_TRUE(startHelper(first, dir.path(), files)) << first.readAllStandardError().toStdString();
    // Some more of the recording, then SIGKILL: nothing is finished.
    first.waitForReadyRead(1000);
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_EQ(files.size(), 4);

    std::map<QString, QByteArray> before;
    for (const QString& file : files) {
        before[file] = digest(file);
        if (file.endsWith(QStringLiteral(".mxf")))
            continue; // finished only by its trailer: not promised
        SCOPED_TRACE(file.toStdString());
        const MediaProbe m = probeMedia(file);
        EXPECT_TRUE(m.readable) << m.error.toStdString();
        EXPECT_EQ(m.codec, QStringLiteral("h264"));
        EXPECT_EQ(m.width, 320);
        // Two seconds had been written before the kill; all but the last
        // fragment or cluster (a second at most) is there.
        EXPECT_GE(m.videoPackets, 30) << m.duration;
    }

    // The same names again: new files beside the old ones, which stay as they were.
    QProcess second;
    QStringList again;
    ASSERT_TRUE(startHelper(second, dir.path(), again));
    second.kill();
    second.waitForFinished(10000);
    for (const QString& file : again) {
        EXPECT_FALSE(before.count(file)) << file.toStdString();
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Show-Cam A-2.")));
    }
    for (const auto& [file, hash] : before)
        EXPECT_EQ(digest(file), hash) << file.toStdString();
}

// A disk that fills up under one recorder: it reports the failure, the
// other goes on, and what was written before the failure stays readable.
TEST(RecordingKill, ARecorderThatFailsMidRecordingLeavesTheOthersRecording)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess p;
    p.start(QStringLiteral(MIVO_RECORDING_KILL_HELPER), {dir.path(), QStringLiteral("Full"), QStringLiteral("limit")});
    ASSERT_TRUE(p.waitForFinished(60000)) << p.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("FAILED Writing Full-fast.mkv failed: "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("GOING "))) << out.toStdString();
    if (!haveFfprobe())
        return;
    const MediaProbe fast = probeMedia(dir.filePath(QStringLiteral("Full-fast.mkv")));
    const MediaProbe slow = probeMedia(dir.filePath(QStringLiteral("Full-slow.mkv")));
    EXPECT_TRUE(fast.readable) << fast.error.toStdString();
    EXPECT_TRUE(slow.readable) << slow.error.toStdString();
    EXPECT_GT(slow.videoPackets, fast.videoPackets);
}

} // namespace
