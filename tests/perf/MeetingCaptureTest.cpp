// A ten-second capture in the program's own pieces: the simulated meeting
// feeds four outputs, the real sampler reads this machine's /proc and /sys,
// the output monitor reads the outputs' statistics; the capture is exported
// and the file read back.

#include "perf/OutputFigures.h"
#include "perf/OutputPerformanceMonitor.h"
#include "perf/PerformanceCSV.h"
#include "perf/PerformanceCaptureController.h"
#include "perf/SystemResourceMonitor.h"

#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"

#include "misolib/MISOLib.h"
#include "misolib/StreamOutput.h"

#include "core/media/MediaCore.h"

#include "core/rt/ReleasePool.h"
#include "support/Rfc4180.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace mivo::test {
namespace {

using mivosdk::sim::SimMeeting;
using mivosdk::sim::SimUserSpec;
using namespace mivo::perf;

const MISOLibStreamResolution k720{QStringLiteral("1280 x 720"), 1280, 720, 25.0};

class MeetingCaptureTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        mivosdk::sim::SimConfig config;
        config.requireAuthorization = false;
        sim_ = std::make_shared<SimMeeting>(config);
        MivoSDK::setSharedSDK(sim_);
        ASSERT_EQ(sim_->initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
        MivoSDKStartMeetingUseMakElements e;
        e.setMak(QStringLiteral("mak"));
        e.setDisplayName(QStringLiteral("Operator"));
        ASSERT_EQ(sim_->getMeetingService()->startMeetingWithMAK(e), MivoSDKError_Success);
        advance(sim_->config().connectDelay);
        advance(Duration::zero());
        model = StreamManagerModel::create();
        StreamManagerModel::setShared(model);
        model->canCaptureProvider = [] { return true; };
        sim_->media().setRawDataRightHeld(true);
        sim_->media().setManualStepping(true);
        for (int i = 0; i < 4; ++i) {
            SimUserSpec spec;
            spec.name = QStringLiteral("Guest %1").arg(i + 1);
            auto p = MOSCParticipant::make(sim_->addUser(spec));
            p->userName.set(spec.name);
            p->setIsOnline(true);
            advance(Duration::zero());
            auto s = MISOStream::create(i == 0 ? QStringLiteral("Stage, \"left\"") : QStringLiteral("Cam %1").arg(i + 1));
            drainMainThread();
            s->resolution.set(k720);
            model->append(s);
            s->participant.set(p);
            people.push_back(p);
        }
        model->state.set(MISOStreamManagerState::RUNNING);
        advance(Duration::zero());
    }
    void TearDown() override
    {
        OutputPerformanceMonitor::resetShared();
        PerformanceCaptureController::resetShared();
        SystemResourceMonitor::resetShared();
        StreamManagerModel::setShared(nullptr);
        model.reset();
        drainMainThread();
        ReleasePool::shared().collect();
        MivoSDK::setSharedSDK(nullptr);
        sim_.reset();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }
    // One second of the meeting: 25 frame times, and the sampler's reading.
    void second()
    {
        for (int i = 0; i < 25; ++i) {
            advance(std::chrono::milliseconds(40));
            ASSERT_TRUE(sim_->media().stepOnce(1));
            drainMainThread();
            if (i == 12)
                waitForEveryLaneToCycle();
        }
        ASSERT_TRUE(waitUntil([] { return SystemResourceMonitor::shared().readingsInFlight() == 0; }));
    }

    // The lanes run on the machine's time, which this test outpaces: in the
    // middle of each second (the samples are taken at its ends) every lane
    // cycles at least once, so each sample has cycles to average.
    void waitForEveryLaneToCycle()
    {
        const auto streams = model->streams.get();
        std::vector<std::uint64_t> cycles;
        for (const auto& stream : streams)
            cycles.push_back(stream->outputStream()->stats().ticks);
        ASSERT_TRUE(waitUntil([&] {
            for (std::size_t i = 0; i < streams.size(); ++i)
                if (streams[i]->outputStream()->stats().ticks <= cycles[i])
                    return false;
            return true;
        }));
    }

    std::shared_ptr<SimMeeting> sim_;
    std::shared_ptr<StreamManagerModel> model;
    std::vector<MOSCParticipantPtr> people;
};

TEST_F(MeetingCaptureTest, TenSecondsOfFourOutputsAreCapturedExportedAndReadBack)
{
    auto& capture = PerformanceCaptureController::shared();
    auto& outputs = OutputPerformanceMonitor::shared(); // reads the stream manager's outputs
    second(); // frames are flowing before the capture starts
    capture.startCapture();
    outputs.start();
    for (int s = 0; s < 10; ++s)
        second();
    outputs.stop();
    capture.stopCapture();

    ASSERT_EQ(capture.systemSamples().size(), 10u); // taken from the sampler, no window open
    for (std::size_t i = 1; i < capture.systemSamples().size(); ++i)
        EXPECT_EQ(capture.systemSamples()[i].date - capture.systemSamples()[i - 1].date, 1000);
    EXPECT_GT(capture.systemSamples().back().ram, 0) << "this machine's memory in use";
    ASSERT_EQ(capture.outputSeries().size(), 4u);
    ASSERT_EQ(outputs.rows().size(), 4u);
    EXPECT_EQ(outputs.rows()[0].outputName, "Stage, \"left\"");
    EXPECT_EQ(outputs.rows()[0].incomingResolution, "1280 x 720");
    EXPECT_EQ(outputs.rows()[0].incomingFrameRate, "25.0 fps");
    EXPECT_EQ(outputs.rows()[0].outgoingResolution, "1280 x 720");
    EXPECT_EQ(outputs.rows()[0].outgoingFrameRate, "25 fps");
    for (const auto& stream : model->streams.get()) {
        const auto samples = capture.outputSamples(stream->id);
        ASSERT_EQ(samples.size(), 11u) << "the pass at the start, then one a second";
        const OutputPerformanceSample& last = samples.back();
        EXPECT_EQ(last.incomingHeight, 720.0);
        EXPECT_EQ(last.incomingFrameRate, 25.0);
        // The lane's mean processing time per cycle in milliseconds (not its
        // frame rate): more than nothing, never more than its longest cycle.
        EXPECT_GT(last.engineCycleTime, 0);
        EXPECT_LE(last.engineCycleTime, stream->outputStream()->stats().processingMsMax + 1e-3);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(PerformanceCSV::kDefaultName);
    ASSERT_EQ(PerformanceCSV::write(capture.snapshot(), path), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString error;
    const auto rows = readRfc4180(QString::fromUtf8(f.readAll()), &error);
    ASSERT_EQ(rows.size(), 1u + 10 + 4 * 11) << error.toStdString();
    int system = 0, output = 0;
    QString previous;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 21);
        EXPECT_GE(rows[i][0], previous) << "in time order";
        previous = rows[i][0];
        EXPECT_TRUE(rows[i][0].endsWith('Z'));
        if (rows[i][1] == "system")
            ++system;
        else if (rows[i][1] == "output") {
            ++output;
            EXPECT_FALSE(rows[i][2].isEmpty());
        }
    }
    EXPECT_EQ(system, 10);
    EXPECT_EQ(output, 44);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const QStringList& r) { return r.value(3) == "Stage, \"left\""; }));
}

// The program's figures source reads each output's lane (and destination)
// in the media core's registry: the mean cycle time between two passes is
// the lane's running total over its cycle count, and a frame the lane
// turned away shows under its cause for that output alone.
TEST_F(MeetingCaptureTest, OutputFiguresComeFromEachOutputsLaneInTheFiguresRegistry)
{
    const auto source = streamOutputFigures();
    second();
    const auto first = source->read();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].engineCycleTime, 0) << "one reading: no interval yet";

    const MISOLibStreamOutputPtr out = model->streams.get()[1]->outputStream();
    ASSERT_TRUE(out);
    const std::uint8_t plane[16] = {};
    out->onYUV420RawDataReceived(4, 720, 1280, plane, plane, plane, 0, 0); // far too short: malformed
    second();
    const auto figures = source->read();
    const auto lane = media::MediaCore::shared().read(out->routes().laneEndpoint());
    ASSERT_TRUE(lane);
    ASSERT_EQ(figures.size(), 4u);
    // The lanes run on their own threads: a mean of whole cycles, never above the longest.
    EXPECT_GT(figures[1].engineCycleTime, 0);
    const double longest = std::chrono::duration<double, std::milli>(lane->processingMax).count();
    EXPECT_LE(figures[1].engineCycleTime, longest);
    // (The simulated meeting steps its frames faster than the lanes take
    // them, so "superseded by a newer frame" may show beside it.)
    const auto malformed = [&](std::size_t i) -> std::uint64_t {
        for (const auto& d : figures[i].drops)
            if (d.cause == "malformed frame")
                return d.count;
        return 0;
    };
    EXPECT_EQ(malformed(1), 1u);
    for (std::size_t i : {0u, 2u, 3u})
        EXPECT_EQ(malformed(i), 0u) << i;
}

// The monitor looks only while its page shows. The first pass after it
// shows again reports what it reads now, never the frames the outputs lost
// while nobody looked as if they were the last second's.
TEST_F(MeetingCaptureTest, TheFirstPassAfterAPauseReportsNoneOfThePausesDrops)
{
    auto monitor = std::make_shared<OutputPerformanceMonitor>(streamOutputFigures());
    const MISOLibStreamOutputPtr out = model->streams.get()[1]->outputStream();
    ASSERT_TRUE(out);
    const std::uint8_t plane[16] = {};
    const auto refuseOne = [&] { out->onYUV420RawDataReceived(4, 720, 1280, plane, plane, plane, 0, 0); };
    const auto malformed = [&] { return monitor->rows().at(1).dropsText.contains(QStringLiteral("malformed frame")); };

    monitor->start();
    second();
    ASSERT_EQ(monitor->rows().size(), 4u);
    monitor->stop();
    refuseOne(); // while the page is hidden
    second();
    second();
    monitor->start();
    EXPECT_FALSE(malformed()) << monitor->rows().at(1).dropsText.toStdString();
    refuseOne();
    second();
    EXPECT_TRUE(malformed()) << "a drop of the last second shows";
    monitor->stop();
}

} // namespace
} // namespace mivo::test
