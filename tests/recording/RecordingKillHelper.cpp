// A process that records the simulated meeting's pictures in real time into
// one file per container (mov, mp4, mkv, mxf) until it is killed. It prints
// "READY" once every recorder has written two seconds of pictures.
//
//   recording_kill_helper <directory> <base name>

#include "misolib/FileRecorder.h"

#include "mivosdk/sim/media/SimPicture.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace mivo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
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
    auto picture = mivosdk::sim::SimPicture::makeVideo(320, 180, QStringLiteral("Alex"), qRgb(200, 80, 40), 7);
    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    for (std::int64_t n = 0; n < 30 * 120; ++n) {
        const auto due = start + std::chrono::nanoseconds(n * 1'000'000'000 / 30);
        std::this_thread::sleep_until(due);
        picture->compose(n);
        const auto& f = picture->frame();
        for (auto& r : recorders)
            r->push(I420View::packed(f.y(), f.u(), f.v(), f.width, f.height), due);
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
    }
    for (auto& r : recorders)
        r->stopRecordingSync();
    return 0;
}
