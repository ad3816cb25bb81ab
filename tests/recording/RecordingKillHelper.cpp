// A process that records the simulated meeting's pictures in real time into
// one file per container (mov, mp4, mkv, mxf) until it is killed. It prints
// "READY" once every recorder has written two seconds of pictures.
//
//   recording_kill_helper <directory> <base name>
//
// With a third argument "limit": files may grow to 64 kB only (a full
// disk, by the process's file-size limit); one recorder writes at 8 Mbit/s
// and fails, the other at 100 kbit/s. It prints "FAILED <error>" when the
// first fails, then "GOING <frames>" once the other has written a further
// second, and ends.

#include "misolib/FileRecorder.h"

#include "mivosdk/sim/media/SimPicture.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/resource.h>

#include <csignal>
#include <mutex>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace mivo;

namespace {

class FailurePrinter : public MISOFileRecorderDelegate {
public:
    void fileRecorderDidStart(MISOFileRecorder&) override {}
    void fileRecorderDidStop(MISOFileRecorder&) override {}
    void fileRecorderDidFailWithError(MISOFileRecorder&, const QString& error) override
    {
        std::printf("FAILED %s\n", qPrintable(error));
        std::fflush(stdout);
    }
    void fileRecorderDidSegmentToNewFile(MISOFileRecorder&, const QString&) override {}
};

// Feeds the recorders a moving picture at 30 frames a second of real time,
// like a live output, for at most `frames` frames; `afterFrame(n)` returning
// false stops early.
void feedAt30fps(const std::vector<MISOFileRecorderPtr>& recorders, int width, int height, std::int64_t frames,
                 const std::function<bool(std::int64_t n)>& afterFrame)
{
    auto picture = mivosdk::sim::SimPicture::makeVideo(width, height, QStringLiteral("Alex"), qRgb(200, 80, 40), 7);
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t n = 0; n < frames; ++n) {
        const auto due = start + std::chrono::nanoseconds(n * 1'000'000'000 / 30);
        std::this_thread::sleep_until(due);
        picture->compose(n);
        const auto& f = picture->frame();
        for (auto& r : recorders)
            r->push(I420View::packed(f.y(), f.u(), f.v(), f.width, f.height), due);
        if (!afterFrame(n))
            return;
    }
}

// Two recorders under a file-size limit: the fast one fails, the slow one goes on.
int recordUnderALimit(const QString& dir, const QString& base)
{
    std::signal(SIGXFSZ, SIG_IGN); // writes past the limit fail instead of ending the process
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto printer = std::make_shared<FailurePrinter>();
    std::vector<MISOFileRecorderPtr> recorders;
    for (const auto& [name, bitrate] : {std::pair{QStringLiteral("-fast"), 8'000'000}, std::pair{QStringLiteral("-slow"), 100'000}}) {
        auto r = MISOFileRecorder::create();
        r->setOutputDirectory(dir);
        r->setBaseFileName(base + name);
        r->setFormat(MISOFileRecorderFormatMkv);
        r->setVideoCodecType(MISOFileRecorderCodecH264);
        r->setVideoBitrate(bitrate);
        r->setDelegate(printer);
        if (!r->startRecordingWithResolution(namedResolution(QStringLiteral("helper"), 640, 360, 30)))
            return 1;
        recorders.push_back(r);
    }
    std::uint64_t failedAt = 0;
    feedAt30fps(recorders, 640, 360, 30 * 60, [&](std::int64_t) {
        const std::uint64_t slow = recorders[1]->counters().framesEncoded;
        if (recorders[0]->hasFailed() && failedAt == 0)
            failedAt = slow;
        if (failedAt && slow >= failedAt + 30) {
            std::printf("GOING %llu\n", static_cast<unsigned long long>(slow));
            std::fflush(stdout);
            return false;
        }
        return true;
    });
    for (auto& r : recorders)
        r->stopRecordingSync();
    std::printf("FILES %s %s\n", qPrintable(recorders[0]->files().front()), qPrintable(recorders[1]->files().front()));
    std::fflush(stdout);
    return recorders[1]->hasFailed() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    if (argc > 3 && QByteArray(argv[3]) == "limit")
        return recordUnderALimit(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString base = QString::fromLocal8Bit(argv[2]);
    std::vector<MISOFileRecorderPtr> recorders;
    for (int format : {MISOFileRecorderFormatMov, MISOFileRecorderFormatMp4, MISOFileRecorderFormatMkv,
                       MISOFileRecorderFormatMxf}) {
        auto r = MISOFileRecorder::create();
        r->setOutputDirectory(dir);
        r->setBaseFileName(base);
        r->setFormat(format);
        r->setVideoCodecType(MISOFileRecorderCodecH264);
        r->setVideoBitrate(2'000'000);
        r->setPipelineDepth(6);
        if (!r->startRecordingWithResolution(namedResolution(QStringLiteral("helper"), 320, 180, 30))) {
            std::fprintf(stderr, "start failed: %s\n", qPrintable(r->lastError()));
            return 1;
        }
        std::printf("FILE %s\n", qPrintable(r->files().front()));
        recorders.push_back(r);
    }
    std::fflush(stdout);
    bool told = false;
    feedAt30fps(recorders, 320, 180, 30 * 120, [&](std::int64_t n) {
        if (!told) {
            bool all = true;
            for (auto& r : recorders)
                all = all && r->counters().framesEncoded >= 60;
            if (all) {
                std::printf("READY %lld\n", static_cast<long long>(n + 1));
                std::fflush(stdout);
                told = true;
            }
        }
        return true;
    });
    for (auto& r : recorders)
        r->stopRecordingSync();
    return 0;
}
