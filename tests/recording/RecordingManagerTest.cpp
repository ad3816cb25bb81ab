// The recording manager driving real file recorders on outputs whose lanes
// step on a manual media clock; the manager's own timers run on the virtual clock.

#include "recording/RecordingManager.h"
#include "recording/RecordingOsc.h"

#include "streams/StreamManagerModel.h"

#include "misolib/OutputTestSupport.h"
#include "recording/RecordingTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/MediaProbe.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <QDir>
#include <QTemporaryDir>

#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace mivo;
using namespace mivo::test;

namespace {

// A disk that blocks every write until released.
struct Stall {
    std::mutex m;
    std::condition_variable cv;
    bool blocked = true;
    void release()
    {
        {
            std::lock_guard lock(m);
            blocked = false;
        }
        cv.notify_all();
    }
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return !blocked; });
        };
    }
};

class RecordingManagerTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(
            namedResolution(QStringLiteral("test"), 160, 96, 30));
        auto services = installRecordingServices(dir.filePath(QStringLiteral("rec")));
        settings = services.settings;
        model = services.model;
        manager = services.manager;
    }
    void TearDown() override
    {
        stall.release();
        removeRecordingServices(*model, manager);
        OutputFixture::TearDown();
    }

    MISOStreamPtr addStream(const QString& name)
    {
        auto out = ProbeOutput::make();
        out->routes().setMediaClock(&media);
        out->restartStream();
        auto s = MISOStream::create(name, out);
        model->append(s);
        ++lanes;
        EXPECT_TRUE(lane.started(lanes));
        return s;
    }
    void step(int frames) { ASSERT_TRUE(lane.step(frames, lanes)); }
    // Steps as a real-time lane would: the encoders keep up, nothing is dropped.
    void stepKeepingUp(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(lane.step(1, lanes));
            for (const auto& [id, r] : manager->activeRecorders())
                while (r->counters().framesEncoded + 2 < r->counters().framesQueued && !r->hasFailed())
                    std::this_thread::yield();
        }
    }
    bool logged(const QString& text, int level = -1)
    {
        auto& m = MOSCLogging::sharedManager().model();
        m.drainPending();
        for (const auto& line : m.messages())
            if (line->message == text && (level < 0 || line->level == level))
                return true;
        return false;
    }
    bool loggedStartingWith(const QString& text)
    {
        auto& m = MOSCLogging::sharedManager().model();
        m.drainPending();
        for (const auto& line : m.messages())
            if (line->message.startsWith(text))
                return true;
        return false;
    }
    QStringList files() const
    {
        return QDir(dir.filePath(QStringLiteral("rec"))).entryList(QDir::Files, QDir::Name);
    }
    bool waitIdle() { return waitUntil([&] { return manager->state.get() == RecordingManagerState::idle; }); }

    QTemporaryDir dir;
    rt::ManualMediaClock media;
    LaneStepper lane{media};
    std::size_t lanes = 0;
    std::shared_ptr<RecordingSettings> settings;
    std::shared_ptr<StreamManagerModel> model;
    std::shared_ptr<RecordingManager> manager;
    Stall stall;
};

TEST_F(RecordingManagerTest, RefusedStartsSayWhyAndLeaveNothingOnDisk)
{
    auto a = addStream(QStringLiteral("A"));
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString error;
    } cases[] = {
        {"nothing selected", [&] { settings->selectedStreamIDs.set({}); },
         QStringLiteral("No outputs selected for recording.")},
        {"only stale ids", [&] { settings->selectedStreamIDs.set({QUuid::createUuid()}); },
         QStringLiteral("No outputs selected for recording.")},
        {"a pairing the container cannot hold (as a document may carry)",
         [&] {
             settings->loadSettings(QJsonObject{{QStringLiteral("format"), 1}, {QStringLiteral("videoCodec"), 2}});
         },
         QStringLiteral("MPEG-4 (.mp4) cannot hold ProRes 422 LT video. Choose another container or codec.")},
        {"less than 1 % free",
         [&] {
             settings->volumeQuery = [](const QString&) {
                 return std::optional<std::pair<std::uint64_t, std::uint64_t>>({9, 1000});
             };
         },
         QStringLiteral("Not enough disk space to record: less than 1% of the volume is free.")},
        {"a directory that cannot be made",
         [&] {
             QFile f(dir.filePath(QStringLiteral("plain")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             settings->outputDirectory.set(dir.filePath(QStringLiteral("plain/rec")));
         },
         QStringLiteral("Cannot create directory: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->outputDirectory.set(dir.filePath(QStringLiteral("rec")));
        settings->volumeQuery = ampleVolume;
        settings->format.set(RecordingFormat::mov);
        settings->videoCodec.set(RecordingVideoCodec::h264);
        settings->selectedStreamIDs.set({a->id});
        c.arrange();
        manager->startRecording();
        EXPECT_EQ(manager->state.get(), RecordingManagerState::idle);
        ASSERT_TRUE(manager->lastError.get());
        EXPECT_TRUE(manager->lastError.get()->startsWith(c.error)) << manager->lastError.get()->toStdString();
        EXPECT_TRUE(files().isEmpty());
    }
}

TEST_F(RecordingManagerTest, SelectedOutputsRecordTogetherAndStopIntoPlayableFiles)
{
    auto a = addStream(QStringLiteral("Cam/A"));
    auto b = addStream(QStringLiteral("Cam/A")); // the same sanitised name
    auto c = addStream(QStringLiteral("Tiny"));
    auto d = addStream(QStringLiteral("Not chosen"));
    settings->selectedStreamIDs.set({a->id, b->id, c->id});
    // The third one's recorder refuses: its output has no usable size.
    c->outputStream()->model().resolution.set(namedResolution(QStringLiteral("tiny"), 8, 8, 30));
    b->enabled.set(false); // a disabled output is recorded like any other
    manager->startRecording();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    EXPECT_EQ(manager->activeRecorderCount.get(), 2);
    EXPECT_EQ(manager->activeStreamIDs.get(), (QSet<QUuid>{a->id, b->id}));
    EXPECT_TRUE(logged(QStringLiteral("Failed to start recording for output: Tiny"), 1));
    EXPECT_TRUE(logged(QStringLiteral("Recording started for 2 output(s), buffer 6 frames"), 3));
    ASSERT_TRUE(manager->lastError.get()); // the refusal is told, the others record
    EXPECT_TRUE(manager->lastError.get()->startsWith(QStringLiteral("Tiny: ")));
    EXPECT_FALSE(manager->activeRecorders().at(b->id)->isPaused());
    EXPECT_FALSE(d->outputStream()->routes().fileRecorder());
    stepKeepingUp(45);
    manager->startRecording(); // no effect while recording
    manager->stopRecording();
    EXPECT_EQ(manager->state.get(), RecordingManagerState::stopping);
    manager->stopRecording(); // no effect while stopping
    EXPECT_FALSE(a->outputStream()->routes().fileRecorder());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(logged(QStringLiteral("Recording stopped and files finalized"), 3));
    EXPECT_FALSE(manager->recordingStartTime.get());
    EXPECT_EQ(manager->recordedDuration.get(), 0.0);
    const QStringList names = files();
    ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(' ')).toStdString();
    // Both named after the virtual clock's start time; the second did not overwrite the first.
    EXPECT_TRUE(names[0].endsWith(QStringLiteral("-Cam_A-2.mov")) || names[1].endsWith(QStringLiteral("-Cam_A-2.mov")));
    if (haveFfprobe()) {
        for (const QString& n : names) {
            const MediaProbe m = probeMedia(dir.filePath(QStringLiteral("rec/") + n));
            EXPECT_TRUE(m.readable) << m.error.toStdString();
            EXPECT_EQ(m.width, 160);
            EXPECT_NEAR(m.duration, 1.5, 0.2);
        }
    }
}

TEST_F(RecordingManagerTest, MeetingEndAndReconnectStopARecordingAndNothingElse)
{
    auto a = addStream(QStringLiteral("A"));
    for (const char* note : {MOSCMeetingEndNotification, MOSCMeetingReconnectingNotification}) {
        SCOPED_TRACE(note);
        NotificationCenter::shared().post(QLatin1String(note)); // idle: nothing
        EXPECT_EQ(manager->state.get(), RecordingManagerState::idle);
        manager->startRecording();
        ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
        NotificationCenter::shared().post(QLatin1String(note));
        EXPECT_EQ(manager->state.get(), RecordingManagerState::stopping);
        EXPECT_TRUE(logged(QStringLiteral("Meeting ended, auto-stopping recording"), 3));
        ASSERT_TRUE(waitIdle());
    }
}

TEST_F(RecordingManagerTest, DisablingPausesThatOutputAndAResolutionChangeSegmentsIt)
{
    auto a = addStream(QStringLiteral("A"));
    auto b = addStream(QStringLiteral("B"));
    manager->startRecording();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    const auto ra = manager->activeRecorders().at(a->id);
    const auto rb = manager->activeRecorders().at(b->id);
    a->enabled.set(false);
    EXPECT_TRUE(ra->isPaused());
    EXPECT_FALSE(rb->isPaused());
    EXPECT_TRUE(logged(QStringLiteral("Recording paused for disabled output: A"), 3));
    a->enabled.set(true);
    EXPECT_FALSE(ra->isPaused());
    EXPECT_TRUE(logged(QStringLiteral("Recording resumed for re-enabled output: A"), 3));
    manager->handleStreamDisabled(*a); // every assignment resumes again
    // The encoders keep up here, so a loaded machine drops none of the new size's frames.
    stepKeepingUp(20);
    b->outputStream()->model().resolution.set(namedResolution(QStringLiteral("bigger"), 320, 192, 30));
    lane.started(lanes); // the output restarted at its new size
    stepKeepingUp(30);
    manager->stopRecording();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ra->files().size(), 1);
    ASSERT_EQ(rb->files().size(), 2);
    EXPECT_TRUE(loggedStartingWith(QStringLiteral("Recording segmented to: ")));
    if (haveFfprobe()) {
        EXPECT_EQ(probeMedia(rb->files()[0]).width, 160);
        EXPECT_EQ(probeMedia(rb->files()[1]).width, 320);
    }
}

// A recorder that fails records nothing more, and the others write to the
// same disk: the recording stops at once (not at the next disk check), the
// output keeps its mark, and show control hears of it.
TEST_F(RecordingManagerTest, AFailingRecorderStopsTheRecordingAtOnceAndMarksItsOutput)
{
    auto a = addStream(QStringLiteral("A"));
    auto b = addStream(QStringLiteral("B"));
    manager->startRecording();
    const auto ra = manager->activeRecorders().at(a->id);
    const auto rb = manager->activeRecorders().at(b->id);
    RecordingDelegateProxy::shared()->fileRecorderDidFailWithError(*ra, QStringLiteral("No space left on device"));
    drainMainThread();
    // Stopping, or already stopped where the other file was finished meanwhile (a slow machine).
    EXPECT_NE(manager->state.get(), RecordingManagerState::recording);
    EXPECT_TRUE(manager->activeRecorders().empty());
    EXPECT_EQ(manager->failedStreams.get(), (QMap<QUuid, QString>{{a->id, QStringLiteral("No space left on device")}}));
    EXPECT_EQ(manager->lastError.get(), QStringLiteral("No space left on device"));
    EXPECT_TRUE(logged(QStringLiteral("File recorder error: No space left on device"), 1));
    EXPECT_TRUE(logged(QStringLiteral("Recording failed for output: A. Auto-stopping recording."), 1));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(rb->isRecording()) << "the other output's file is finished too";
    EXPECT_EQ(manager->failedStreams.get().size(), 1) << "the mark outlives the stop";
    EXPECT_EQ(diskRecordingStatusArguments(*manager),
              (OscValues{OscValue::int32(0), OscValue::int32(0), OscValue::string(QStringLiteral("No space left on device")),
                         OscValue::string(QStringLiteral("A"))}));
    // A new start clears it.
    manager->startRecording();
    EXPECT_TRUE(manager->failedStreams.get().isEmpty());
    EXPECT_FALSE(manager->lastError.get().has_value());
}

// The disk fills mid-recording: the file-size limit is set just above what
// the files hold, so the next fragment's write is refused as a full disk
// refuses it (the program absorbs SIGXFSZ, as it does here). The recording
// stops within a frame of the failure (the main thread turning once a
// frame), and what was written before it plays, with no broken tail.
TEST_F(RecordingManagerTest, AFullDiskStopsTheRecordingWithinAFrameAndItsFilesPlay)
{
    auto a = addStream(QStringLiteral("A"));
    auto b = addStream(QStringLiteral("B"));
    const struct {
        RecordingFormat format;
        const char* extension;
    } cases[] = {{RecordingFormat::mov, "mov"}, {RecordingFormat::mp4, "mp4"}, {RecordingFormat::mkv, "mkv"}};
    AbsorbedFileSizeSignal absorbed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        settings->format.set(c.format);
        manager->startRecording();
        ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
        const std::vector<MISOFileRecorderPtr> recorders{manager->activeRecorders().at(a->id),
                                                         manager->activeRecorders().at(b->id)};
        stepKeepingUp(75); // two whole fragments (clusters) and a half
        std::int64_t written = 0;
        for (const auto& r : recorders)
            written = std::max<std::int64_t>(written, QFileInfo(r->files().back()).size());
        int frame = 0, failedAt = -1;
        {
            FileSizeLimit full(rlim_t(written) + 64);
            while (manager->state.get() == RecordingManagerState::recording && frame < 120) {
                stepKeepingUp(1);
                ++frame;
                const bool failed = std::any_of(recorders.begin(), recorders.end(), [](const auto& r) { return r->hasFailed(); });
                if (failed && failedAt < 0) {
                    failedAt = frame;
                    // The failure's report comes from the writer's thread a moment
                    // after the flag: it alone must stop the recording, without a
                    // further frame.
                    waitUntil([&] { return manager->state.get() != RecordingManagerState::recording; });
                }
                drainMainThread();
            }
        }
        ASSERT_GE(failedAt, 0) << "the disk never filled";
        EXPECT_NE(manager->state.get(), RecordingManagerState::recording);
        EXPECT_LE(frame - failedAt, 1) << "frames the recording ran on after the failure";
        ASSERT_TRUE(waitIdle());
        EXPECT_TRUE(manager->lastError.get().value_or(QString()).contains(QStringLiteral("File too large")))
            << manager->lastError.get().value_or(QString()).toStdString();
        EXPECT_FALSE(manager->failedStreams.get().isEmpty());
        EXPECT_TRUE(loggedStartingWith(QStringLiteral("File recorder error: Writing ")));
        if (!haveFfprobe())
            continue;
        for (const auto& r : recorders) {
            SCOPED_TRACE(r->files().back().toStdString());
            const MediaProbe m = probeMedia(r->files().back());
            EXPECT_TRUE(m.readable) << m.error.toStdString();
            EXPECT_TRUE(m.error.isEmpty()) << "no broken tail: " << m.error.toStdString();
            EXPECT_GE(m.duration, 1.9) << "the fragments before the failure";
            EXPECT_LE(m.duration, 3.2);
        }
    }
}

TEST_F(RecordingManagerTest, TimersKeepTheDurationTheDiskWarningAndTheStrainList)
{
    auto a = addStream(QStringLiteral("A"));
    std::uint64_t freeBytes = 30;
    settings->volumeQuery = [&](const QString&) {
        return std::optional<std::pair<std::uint64_t, std::uint64_t>>({freeBytes, 1000});
    };
    settings->pipelineDepth.set(1);
    manager->recorderFactory = [this] {
        auto r = MISOFileRecorder::create();
        r->setWriteHookForTesting(stall.hook());
        return r;
    };
    manager->startRecording();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    advance(std::chrono::milliseconds(1500));
    EXPECT_DOUBLE_EQ(manager->recordedDuration.get(), 1.5);
    EXPECT_EQ(manager->formattedDuration(), QStringLiteral("00:01.50"));

    // The disk stalls: the recorder drops pictures; the poll names the output
    // by the name it had at the start.
    step(40);
    a->name.set(QStringLiteral("Renamed"));
    advance(std::chrono::milliseconds(500)); // 2 s: the strain poll
    EXPECT_EQ(manager->strainedOutputNames.get(), QStringList{QStringLiteral("A")});
    advance(std::chrono::seconds(2)); // nothing dropped since
    EXPECT_TRUE(manager->strainedOutputNames.get().isEmpty());

    advance(std::chrono::seconds(26)); // 30 s: 3 % free, under the 5 % warning
    EXPECT_TRUE(manager->lowDiskSpaceWarning.get());
    freeBytes = 9; // under 1 %
    advance(std::chrono::seconds(30));
    EXPECT_TRUE(logged(QStringLiteral("Disk space critically low (<1%). Auto-stopping recording."), 1));
    EXPECT_EQ(manager->state.get(), RecordingManagerState::stopping);
    EXPECT_FALSE(manager->lowDiskSpaceWarning.get());
    EXPECT_TRUE(manager->strainedOutputNames.get().isEmpty());
    stall.release();
    ASSERT_TRUE(waitIdle());
}

// A file that cannot be finished within the bound: the manager goes back to
// idle, says how many are still finishing and does not claim they are done.
TEST_F(RecordingManagerTest, AfterTheBoundTheStopSaysHowManyFilesAreStillFinishing)
{
    addStream(QStringLiteral("A"));
    addStream(QStringLiteral("B"));
    manager->recorderFactory = [this] {
        auto r = MISOFileRecorder::create();
        r->setWriteHookForTesting(stall.hook());
        return r;
    };
    manager->setFinishBound(Duration::zero());
    manager->startRecording();
    step(10);
    manager->stopRecording();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(logged(QStringLiteral("Recording stopped; 2 recorder(s) still finishing their files"), 1));
    EXPECT_FALSE(logged(QStringLiteral("Recording stopped and files finalized")));
    EXPECT_EQ(manager->finisher().pending(), 2);
    stall.release();
    EXPECT_EQ(manager->finisher().waitAll(std::chrono::seconds(30)), 0);
}

// Quit: the synchronous stop waits for the files of the recording and of an
// earlier stop still finishing, so the output library goes down after them.
TEST_F(RecordingManagerTest, TheQuitStopWaitsForFilesInFlight)
{
    auto a = addStream(QStringLiteral("A"));
    manager->startRecording();
    step(15);
    const auto r = manager->activeRecorders().at(a->id);
    manager->stopRecordingSync();
    EXPECT_EQ(manager->state.get(), RecordingManagerState::idle);
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(manager->finisher().pending(), 0);
    EXPECT_FALSE(a->outputStream()->routes().fileRecorder());
    if (haveFfprobe()) {
        EXPECT_TRUE(probeMedia(r->files().front()).readable);
    }
}

TEST(RecordingDuration, FormatsMinutesUnderAnHourAndHoursFromAnHourOn)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00.00"}, {75.456, "01:15.45"}, {3599.5, "59:59.50"}, {3600, "1:00:00.00"},
                 {3725.5, "1:02:05.50"}, {-3, "00:00.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(RecordingManager::formatDuration(c.seconds), QLatin1String(c.text)) << c.seconds;
}

} // namespace
