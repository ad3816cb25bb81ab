// The file recorder: what it writes (read back by ffprobe), what it refuses,
// how it names files, segments, pauses, and how it keeps the output's lane
// free of a slow disk.

#include "OutputTestSupport.h"

#include "misolib/FileRecorder.h"
#include "misolib/RecordingTail.h"
#include "misolib/VideoEncoder.h"

#include "mivosdk/sim/media/SimPicture.h"
#include "support/FileSizeLimit.h"
#include "support/MediaProbe.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace mivo;
using namespace mivo::test;

namespace {

// Records every delegate call.
class DelegateLog : public MISOFileRecorderDelegate {
public:
    void fileRecorderDidStart(MISOFileRecorder&) override { add(QStringLiteral("start")); }
    void fileRecorderDidStop(MISOFileRecorder&) override { add(QStringLiteral("stop")); }
    void fileRecorderDidFailWithError(MISOFileRecorder&, const QString& e) override { add(QStringLiteral("fail ") + e); }
    void fileRecorderDidSegmentToNewFile(MISOFileRecorder&, const QString& path) override
    {
        add(QStringLiteral("segment ") + QFileInfo(path).fileName());
    }
    QStringList calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void add(const QString& s)
    {
        std::lock_guard lock(mutex_);
        calls_ << s;
    }
    std::mutex mutex_;
    QStringList calls_;
};

I420View viewOf(const mivosdk::sim::SimI420& f)
{
    return I420View::packed(f.y(), f.u(), f.v(), f.width, f.height);
}

class FileRecorderTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    MISOFileRecorderPtr makeRecorder(int format, int codec, const QString& base = QStringLiteral("Cam"))
    {
        auto r = MISOFileRecorder::create();
        r->setOutputDirectory(dir.path());
        r->setBaseFileName(base);
        r->setFormat(format);
        r->setVideoCodecType(codec);
        r->setVideoBitrate(2'000'000);
        r->setPipelineDepth(6);
        r->setDelegate(log);
        return r;
    }
    // Waits until `done` holds, woken each time the encoder gives a picture
    // back (a spin would take the core the encoder needs on a small machine).
    // False when the recorder stopped or failed, or a minute passed, first.
    static bool waitForEncoder(MISOFileRecorder& r, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const auto ticket = r.progressTicket();
            if (done())
                return true;
            if (!r.isRecording() || r.hasFailed() || std::chrono::steady_clock::now() > deadline)
                return false;
            r.waitForProgress(ticket, std::chrono::milliseconds(100));
        }
    }
    // Hands `frames` pictures of a simulated participant to the recorder at 30 fps from `t0`.
    static void feed(MISOFileRecorder& r, int w, int h, int frames, rt::MediaTimePoint t0, int from = 0)
    {
        auto pic = mivosdk::sim::SimPicture::makeVideo(w, h, QStringLiteral("Alex"), qRgb(40, 120, 200), 3);
        for (int i = 0; i < frames; ++i) {
            pic->compose(from + i);
            // The queue is short; wait for the encoder, where a lane would drop.
            const auto at = t0 + std::chrono::nanoseconds(std::int64_t((from + i) * 1e9 / 30));
            ASSERT_TRUE(waitForEncoder(r, [&] { return r.push(viewOf(pic->frame()), at); }))
                << "picture " << from + i << " not taken: " << r.lastError().toStdString();
        }
    }
    // ffprobe's reading of `file`, where ffprobe can run (see haveFfprobe);
    // elsewhere the recording runs and only the reading is left out.
    static std::optional<MediaProbe> probe(const QString& file)
    {
        if (!haveFfprobe())
            return std::nullopt;
        return probeMedia(file);
    }
    QStringList filesInDir() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    std::shared_ptr<DelegateLog> log = std::make_shared<DelegateLog>();
};

struct Pair {
    int format;
    int codec;
    const char* ext;
    const char* probeCodec;
    const char* audioCodec;
};

// Two outputs fed with the simulated meeting's pictures, recorded for two
// seconds of their own time in every pairing FFmpeg takes (long enough for a
// few key frames and a muxer's interleaving; the time goes on encoding).
TEST_F(FileRecorderTest, TwoOutputsRecordTwoSecondsInEveryPairingTheMuxersTake)
{
    const Pair pairs[] = {
        {MISOFileRecorderFormatMov, MISOFileRecorderCodecH264, "mov", "h264", "aac"},
        {MISOFileRecorderFormatMov, MISOFileRecorderCodecHEVC, "mov", "hevc", "aac"},
        {MISOFileRecorderFormatMov, MISOFileRecorderCodecProRes422LT, "mov", "prores", "aac"},
        {MISOFileRecorderFormatMp4, MISOFileRecorderCodecH264, "mp4", "h264", "aac"},
        {MISOFileRecorderFormatMp4, MISOFileRecorderCodecHEVC, "mp4", "hevc", "aac"},
        {MISOFileRecorderFormatMkv, MISOFileRecorderCodecH264, "mkv", "h264", "aac"},
        {MISOFileRecorderFormatMkv, MISOFileRecorderCodecHEVC, "mkv", "hevc", "aac"},
        {MISOFileRecorderFormatMkv, MISOFileRecorderCodecProRes422LT, "mkv", "prores", "aac"},
        {MISOFileRecorderFormatMxf, MISOFileRecorderCodecH264, "mxf", "h264", "pcm_s16le"},
        {MISOFileRecorderFormatMxf, MISOFileRecorderCodecProRes422LT, "mxf", "prores", "pcm_s16le"},
    };
    const auto sim1 = mivosdk::sim::SimPicture::makeVideo(320, 180, QStringLiteral("Alex"), qRgb(200, 60, 60), 1);
    const auto sim2 = mivosdk::sim::SimPicture::makeVideo(320, 180, QStringLiteral("Sam"), qRgb(60, 200, 60), 2);
    std::vector<std::int16_t> tone(960);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(8000 * std::sin(double(i / 2) * 0.06));
    MISOLibAudioDataStruct packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(tone.data());
    packet.size = tone.size() * 2;
    packet.channels = 2;
    packet.sampleRate = 48000;

    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.ext) + " " + p.probeCodec);
        ASSERT_TRUE(MISOFileRecorder::pairingError(p.format, p.codec).isEmpty());
        rt::ManualMediaClock clock;
        LaneStepper lane{clock};
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(
            namedResolution(QStringLiteral("test"), 320, 180, 30));
        auto a = ProbeOutput::make(true); // carries embedded audio
        auto b = ProbeOutput::make(false);
        for (auto& o : {a, b}) {
            o->routes().setMediaClock(&clock);
            o->restartStream();
        }
        ASSERT_TRUE(lane.started(2));
        const QString tag = QStringLiteral("%1-%2").arg(QLatin1String(p.ext), QLatin1String(p.probeCodec));
        auto ra = makeRecorder(p.format, p.codec, tag + QStringLiteral("-A"));
        ra->setAudioEnabled(a->destination().acceptsAudio());
        auto rb = makeRecorder(p.format, p.codec, tag + QStringLiteral("-B"));
        const auto res = a->model().resolution.get();
        ASSERT_TRUE(ra->startRecordingWithResolution(res)) << ra->lastError().toStdString();
        ASSERT_TRUE(rb->startRecordingWithResolution(res)) << rb->lastError().toStdString();
        a->routes().setFileRecorder(ra);
        b->routes().setFileRecorder(rb);
        for (int n = 0; n < 60; ++n) { // 2 s at 30 fps
            sim1->compose(n);
            sim2->compose(n);
            const auto& f1 = sim1->frame();
            const auto& f2 = sim2->frame();
            a->onYUV420RawDataReceived(f1.bytes.size(), f1.height, f1.width, f1.y(), f1.u(), f1.v(), 0, n);
            b->onYUV420RawDataReceived(f2.bytes.size(), f2.height, f2.width, f2.y(), f2.u(), f2.v(), 0, n);
            for (int k = 0; k < 3; ++k) // 30 ms of sound a frame, due at once
                a->embeddedAudio().audioLoop(packet);
            ASSERT_TRUE(lane.step(1, 2));
            // Let the encoders keep up, so that no frame is dropped.
            for (const auto& r : {ra, rb})
                ASSERT_TRUE(waitForEncoder(*r, [&] { return r->counters().framesEncoded + 2 >= r->counters().framesQueued; }))
                    << "frame " << n << ": " << r->lastError().toStdString();
        }
        a->routes().setFileRecorder(nullptr);
        b->routes().setFileRecorder(nullptr);
        ra->stopRecordingSync();
        rb->stopRecordingSync();
        EXPECT_EQ(ra->counters().droppedBacklog, 0u);
        for (const auto& [r, audio] : {std::pair{ra, true}, std::pair{rb, false}}) {
            ASSERT_EQ(r->files().size(), 1);
            const QString file = r->files().front();
            EXPECT_TRUE(file.endsWith(QStringLiteral(".") + QLatin1String(p.ext)));
            const auto probed = probe(file);
            if (!probed)
                continue;
            const MediaProbe& m = *probed;
            EXPECT_TRUE(m.readable) << m.error.toStdString();
            EXPECT_EQ(m.codec, QLatin1String(p.probeCodec));
            EXPECT_EQ(m.width, 320);
            EXPECT_EQ(m.height, 180);
            EXPECT_NEAR(m.frameRate, 30.0, 0.01);
            EXPECT_NEAR(m.duration, 2.0, 0.2) << "frames " << m.videoPackets;
            EXPECT_EQ(m.hasAudio, audio);
            if (audio) {
                EXPECT_EQ(m.audioCodec, QLatin1String(p.audioCodec));
            }
            if (m.codec == QLatin1String("prores")) {
                EXPECT_EQ(m.profile, QStringLiteral("LT"));
            }
        }
        a->destroy();
        b->destroy();
    }
    EXPECT_FALSE(log->calls().filter(QStringLiteral("fail")).size()) << log->calls().join(QLatin1Char('\n')).toStdString();
}

TEST_F(FileRecorderTest, PairingsTheMuxersRefuseAreRefusedAtStartAndLeaveNoFile)
{
    const struct {
        int format, codec;
        const char* text;
    } refused[] = {
        {MISOFileRecorderFormatMp4, MISOFileRecorderCodecProRes422LT, "MPEG-4 (.mp4) cannot hold ProRes 422 LT video"},
        {MISOFileRecorderFormatMxf, MISOFileRecorderCodecHEVC, "MXF (.mxf) cannot hold H.265 (HEVC) video"},
        {7, MISOFileRecorderCodecH264, "Unknown container format 7"},
        {MISOFileRecorderFormatMov, -1, "Unknown video codec -1"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        auto r = makeRecorder(c.format, c.codec);
        EXPECT_FALSE(r->startRecordingWithResolution(namedResolution(QStringLiteral("x"), 320, 180, 30)));
        EXPECT_TRUE(r->lastError().contains(QLatin1String(c.text))) << r->lastError().toStdString();
        EXPECT_FALSE(r->isRecording());
        r->stopRecordingSync(); // nothing to stop
    }
    auto noDir = makeRecorder(MISOFileRecorderFormatMov, MISOFileRecorderCodecH264);
    noDir->setOutputDirectory(dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(noDir->startRecordingWithResolution(namedResolution(QStringLiteral("x"), 320, 180, 30)));
    auto noSize = makeRecorder(MISOFileRecorderFormatMov, MISOFileRecorderCodecH264);
    EXPECT_FALSE(noSize->startRecordingWithResolution(MISOLibStreamResolution{}));
    EXPECT_TRUE(filesInDir().isEmpty()) << filesInDir().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(log->calls().isEmpty());
}

TEST_F(FileRecorderTest, FilesNeverOverwriteOneAnotherAndLongNamesFitTheFileSystem)
{
    const auto res = namedResolution(QStringLiteral("x"), 160, 90, 30);
    // Same base name three times: -2 and -3; a file already there is kept.
    QFile existing(dir.filePath(QStringLiteral("Show.mkv")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    std::vector<MISOFileRecorderPtr> rs;
    for (int i = 0; i < 2; ++i) {
        rs.push_back(makeRecorder(MISOFileRecorderFormatMkv, MISOFileRecorderCodecH264, QStringLiteral("Show")));
        ASSERT_TRUE(rs.back()->startRecordingWithResolution(res));
    }
    // A name of 300 bytes of two-byte characters.
    const QString longName = QString(150, QChar(0x00E9));
    rs.push_back(makeRecorder(MISOFileRecorderFormatMkv, MISOFileRecorderCodecH264, longName));
    ASSERT_TRUE(rs.back()->startRecordingWithResolution(res));
    rs.push_back(makeRecorder(MISOFileRecorderFormatMkv, MISOFileRecorderCodecH264, longName));
    ASSERT_TRUE(rs.back()->startRecordingWithResolution(res));
    for (auto& r : rs)
        r->stopRecordingSync();
    EXPECT_EQ(QFileInfo(rs[0]->files().front()).fileName(), QStringLiteral("Show-2.mkv"));
    EXPECT_EQ(QFileInfo(rs[1]->files().front()).fileName(), QStringLiteral("Show-3.mkv"));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
    for (int i : {2, 3}) {
        const QString name = QFileInfo(rs[std::size_t(i)]->files().front()).fileName();
        const QByteArray bytes = name.toUtf8();
        EXPECT_LE(bytes.size(), 255);
        EXPECT_EQ(QString::fromUtf8(bytes), name); // no character cut in half
        EXPECT_TRUE(name.endsWith(i == 2 ? QStringLiteral(".mkv") : QStringLiteral("-2.mkv"))) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(rs[std::size_t(i)]->files().front()));
    }
}

// A resolution change: the recording goes on in a second file, each playable
// at its own size; a picture that changed size first is not split twice.
namespace {

// The threads of this process at encoder priority (batch), and the main thread's policy and nice level.
struct ThreadPriorities {
    int batch = 0;
    int mainPolicy = -1;
    int mainNice = 0;
};
ThreadPriorities threadPrioritiesNow()
{
    ThreadPriorities t;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const pid_t tid = pid_t(tasks.next().section(QLatin1Char('/'), -1).toInt());
        t.batch += ::sched_getscheduler(tid) == SCHED_BATCH;
    }
    t.mainPolicy = ::sched_getscheduler(0);
    t.mainNice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    return t;
}

} // namespace

// A recording's encoding runs below the main thread: its own thread and the
// encoder's worker threads (made as the encoder opens, which a start does on
// the main thread) are batch work a few nice levels down, and the main
// thread keeps its priority.
TEST_F(FileRecorderTest, ARecordingsEncoderThreadsRunBelowTheMainThread)
{
    const ThreadPriorities before = threadPrioritiesNow();
    ASSERT_EQ(before.batch, 0);
    auto r = makeRecorder(MISOFileRecorderFormatMov, MISOFileRecorderCodecH264);
    ASSERT_TRUE(r->startRecordingWithResolution(namedResolution(QStringLiteral("hd"), 1920, 1080, 30)));
    feed(*r, 1920, 1080, 3, rt::MediaTimePoint{} + std::chrono::seconds(1));
    const ThreadPriorities recording = threadPrioritiesNow();
    // The recorder's thread, and the encoder's workers when it has more than one thread.
    const int workers = MISOLibVideoEncoder::threadsFor(1920, 1080, 30, 2);
    EXPECT_GE(recording.batch, 1 + (workers > 1 ? workers : 0));
    EXPECT_EQ(recording.mainPolicy, before.mainPolicy);
    EXPECT_EQ(recording.mainNice, before.mainNice);
    r->stopRecordingSync();
    EXPECT_EQ(threadPrioritiesNow().batch, 0);
}

TEST_F(FileRecorderTest, SegmentingOnAResolutionChangeGivesTwoPlayableFiles)
{
    const auto t0 = rt::MediaTimePoint{} + std::chrono::seconds(100);
    for (const bool requestFirst : {true, false}) {
        SCOPED_TRACE(requestFirst ? "segment asked before the new size" : "new size before the segment request");
        auto r = makeRecorder(MISOFileRecorderFormatMov, MISOFileRecorderCodecH264,
                              requestFirst ? QStringLiteral("first") : QStringLiteral("second"));
        ASSERT_TRUE(r->startRecordingWithResolution(namedResolution(QStringLiteral("a"), 320, 180, 30)));
        feed(*r, 320, 180, 60, t0);
        const auto next = namedResolution(QStringLiteral("b"), 640, 360, 30);
        if (requestFirst)
            r->segmentToNewFileWithResolution(next);
        feed(*r, 640, 360, 5, t0, 60);
        if (!requestFirst)
            r->segmentToNewFileWithResolution(next);
        feed(*r, 640, 360, 55, t0, 65);
        r->stopRecordingSync();
        ASSERT_EQ(r->files().size(), 2) << r->files().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r->counters().segments, 1u);
        const auto pa = probe(r->files()[0]);
        const auto pb = probe(r->files()[1]);
        if (!pa || !pb)
            continue;
        const MediaProbe& a = *pa;
        const MediaProbe& b = *pb;
        EXPECT_TRUE(a.readable && b.readable) << a.error.toStdString() << b.error.toStdString();
        EXPECT_EQ(a.width, 320);
        EXPECT_EQ(b.width, 640);
        EXPECT_EQ(b.height, 360);
        EXPECT_NEAR(a.duration, 2.0, 0.2);
        // The first picture of the new size may be spent remaking the queue's frames.
        EXPECT_NEAR(b.duration, 2.0, 0.25);
    }
    EXPECT_EQ(log->calls().filter(QStringLiteral("segment")),
              (QStringList{QStringLiteral("segment first-2.mov"), QStringLiteral("segment second-2.mov")}));
}

TEST_F(FileRecorderTest, APauseLeavesNoGapAndPicturesWhilePausedAreNotWritten)
{
    const auto t0 = rt::MediaTimePoint{} + std::chrono::seconds(5);
    auto r = makeRecorder(MISOFileRecorderFormatMkv, MISOFileRecorderCodecH264);
    ASSERT_TRUE(r->startRecordingWithResolution(namedResolution(QStringLiteral("a"), 320, 180, 30)));
    feed(*r, 320, 180, 30, t0);
    r->pauseRecording();
    auto pic = mivosdk::sim::SimPicture::makeVideo(320, 180, QStringLiteral("Alex"), qRgb(40, 120, 200), 3);
    pic->compose(0);
    EXPECT_FALSE(r->push(viewOf(pic->frame()), t0 + std::chrono::seconds(1)));
    r->resumeRecording();
    feed(*r, 320, 180, 30, t0, 60); // two seconds later
    r->stopRecordingSync();
    EXPECT_EQ(r->counters().framesEncoded, 60u);
    EXPECT_FALSE(r->isUnderStrain()); // paused pictures are no strain
    if (const auto m = probe(r->files().front())) {
        EXPECT_EQ(m->videoPackets, 60);
        EXPECT_NEAR(m->duration, 2.0, 0.15);
    }
}

// A disk that stalls: the recorder's queue fills and pictures are dropped and
// counted, while the output's lane keeps its time and its own destination
// gets every picture.
TEST_F(FileRecorderTest, AStalledDiskDropsFramesAndReportsStrainWithoutSlowingTheOutput)
{
    rt::ManualMediaClock clock;
    LaneStepper lane{clock};
    MISOLib::sharedManager().propertiesModel().defaultResolution.set(
        namedResolution(QStringLiteral("test"), 320, 180, 30));
    auto out = ProbeOutput::make();
    out->routes().setMediaClock(&clock);
    out->restartStream();
    ASSERT_TRUE(lane.started());

    std::mutex m;
    std::condition_variable cv;
    bool stalled = true;
    auto r = makeRecorder(MISOFileRecorderFormatMp4, MISOFileRecorderCodecH264);
    r->setPipelineDepth(4);
    r->setWriteHookForTesting([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return !stalled; });
    });
    ASSERT_TRUE(r->startRecordingWithResolution(out->model().resolution.get()));
    out->routes().setFileRecorder(r);
    EXPECT_FALSE(r->isUnderStrain());
    const auto grey = PackedFrame::flat(320, 180, kGrey);
    const auto sentBefore = out->stats().framesSent;
    for (int i = 0; i < 90; ++i) {
        grey.sendTo(*out);
        ASSERT_TRUE(lane.step()) << "the lane missed its cycle " << i;
    }
    const auto s = out->stats();
    EXPECT_EQ(s.lateTicks, 0u);
    EXPECT_EQ(s.framesSent - sentBefore, 90u); // the output's own destination lost nothing
    EXPECT_TRUE(r->isUnderStrain());
    const auto c = r->counters();
    EXPECT_GT(c.droppedBacklog, 60u);
    EXPECT_LE(c.framesQueued, 4u + 1u + 16u); // the queue's depth, the picture in the encoder, x264's look-ahead
    {
        std::lock_guard lock(m);
        stalled = false;
    }
    cv.notify_all();
    out->routes().setFileRecorder(nullptr);
    r->stopRecordingSync();
    EXPECT_FALSE(r->isUnderStrain());
    if (const auto m = probe(r->files().front())) {
        EXPECT_TRUE(m->readable);
    }
    out->destroy();
}

// Whether this process holds `path` open.
bool heldOpen(const QString& path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (fds.hasNext())
        if (QFileInfo(fds.next()).symLinkTarget() == wanted)
            return true;
    return false;
}

// The disk fills while a recorder writes (the file-size limit is set just
// above what the file holds, so the next fragment's write is refused as a
// full disk refuses it). The recorder takes no more pictures, closes its
// file at once (before anyone stops it), cut back to its last whole
// fragment or cluster, and the file plays up to there.
TEST_F(FileRecorderTest, AWriteFailureEndsTheRecorderAtOnceWithAFileThatPlays)
{
    const struct {
        int format;
        const char* ext;
    } cases[] = {{MISOFileRecorderFormatMov, "mov"}, {MISOFileRecorderFormatMp4, "mp4"}, {MISOFileRecorderFormatMkv, "mkv"}};
    AbsorbedFileSizeSignal absorbed; // as the program absorbs it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        auto r = makeRecorder(c.format, MISOFileRecorderCodecH264, QStringLiteral("Full-") + QLatin1String(c.ext));
        ASSERT_TRUE(r->startRecordingWithResolution(namedResolution(QStringLiteral("test"), 320, 180, 30)));
        const auto t0 = rt::MediaTimePoint{} + std::chrono::seconds(100);
        feed(*r, 320, 180, 75, t0); // two whole fragments (clusters) and a half
        const QString file = r->files().back();
        auto pic = mivosdk::sim::SimPicture::makeVideo(320, 180, QStringLiteral("Alex"), qRgb(40, 120, 200), 3);
        {
            FileSizeLimit full(rlim_t(QFileInfo(file).size()) + 64);
            for (int n = 75; n < 180 && !r->hasFailed(); ++n) {
                pic->compose(n);
                const auto at = t0 + std::chrono::nanoseconds(std::int64_t(n * 1e9 / 30));
                waitForEncoder(*r, [&] { return r->push(viewOf(pic->frame()), at); });
            }
        }
        ASSERT_TRUE(r->hasFailed()) << "the disk never filled";
        EXPECT_FALSE(r->push(viewOf(pic->frame()), t0 + std::chrono::seconds(10))) << "no picture after the failure";
        EXPECT_TRUE(waitUntil([&] { return r->lastTailTrim().ok && !heldOpen(file); }, std::chrono::seconds(10)))
            << "the file is finished at once: " << r->lastTailTrim().error.toStdString();
        EXPECT_LE(r->lastTailTrim().sizeAfter, r->lastTailTrim().sizeBefore);
        EXPECT_TRUE(r->lastError().contains(QStringLiteral("File too large"))) << r->lastError().toStdString();
        EXPECT_EQ(log->calls().filter(QStringLiteral("fail Writing ")).size(), 1) << log->calls().join('\n').toStdString();
        r->stopRecordingSync();
        if (const auto m = probe(file)) {
            EXPECT_TRUE(m->readable) << m->error.toStdString();
            EXPECT_TRUE(m->error.isEmpty()) << "no broken tail: " << m->error.toStdString();
            EXPECT_GE(m->duration, 1.9);
        }
        log = std::make_shared<DelegateLog>();
    }
}

// A recording cut short at any byte (as a failed write leaves it) is cut back
// to its last whole unit: it then plays without a read error and holds no
// more than it did. A whole file is left as it is, and mxf (finished only by
// its trailer) is never touched.
TEST_F(FileRecorderTest, AFileCutShortIsCutBackToItsLastWholeUnitAndPlays)
{
    const struct {
        int format;
        const char* ext;
    } cases[] = {{MISOFileRecorderFormatMov, "mov"},
                 {MISOFileRecorderFormatMp4, "mp4"},
                 {MISOFileRecorderFormatMkv, "mkv"},
                 {MISOFileRecorderFormatMxf, "mxf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        auto r = makeRecorder(c.format, MISOFileRecorderCodecH264, QStringLiteral("Whole-") + QLatin1String(c.ext));
        ASSERT_TRUE(r->startRecordingWithResolution(namedResolution(QStringLiteral("test"), 320, 180, 30)));
        feed(*r, 320, 180, 120, rt::MediaTimePoint{} + std::chrono::seconds(100));
        r->stopRecordingSync();
        const QString whole = r->files().back();
        QFile source(whole);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        for (const double share : {0.35, 0.6, 0.85, 0.999, 1.0}) {
            SCOPED_TRACE(share);
            const QString cut = dir.filePath(QStringLiteral("cut-%1.%2").arg(int(share * 1000)).arg(QLatin1String(c.ext)));
            QFile out(cut);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            const auto size = qsizetype(double(bytes.size()) * share);
            out.write(bytes.left(size));
            out.close();
            const RecordingTailTrim trim = trimRecordingTail(cut, c.format);
            ASSERT_TRUE(trim.ok) << trim.error.toStdString();
            EXPECT_EQ(trim.sizeBefore, size);
            EXPECT_EQ(QFileInfo(cut).size(), trim.sizeAfter);
            if (share == 1.0 || c.format == MISOFileRecorderFormatMxf) {
                EXPECT_EQ(trim.sizeAfter, size) << "left as it is";
                continue;
            }
            EXPECT_LT(trim.sizeAfter, size) << "a cut never falls exactly between two units here";
            if (const auto m = probe(cut)) {
                EXPECT_TRUE(m->readable) << m->error.toStdString();
                EXPECT_TRUE(m->error.isEmpty()) << m->error.toStdString();
                EXPECT_GT(m->videoPackets, 0);
                EXPECT_LE(m->videoPackets, 120);
            }
        }
    }
}

} // namespace
