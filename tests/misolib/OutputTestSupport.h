#pragma once
// Helpers for output-library tests: packed I420 test frames, an output
// whose sink records what it is given, and a manual media clock that steps
// a lane frame by frame.

#include "misolib/MISOLib.h"
#include "misolib/OutputSink.h"
#include "misolib/SRTManager.h"
#include "misolib/StreamOutput.h"

#include "core/Logging.h"
#include "core/rt/MediaClock.h"
#include "support/TestSupport.h"
#include "support/RouteListOwner.h"

#include <cstdarg>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo::test {

// A packed I420 frame as the SDK hands it over: one flat colour, or four
// quadrants of different colours.
struct PackedFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* y() const { return bytes.data(); }
    const std::uint8_t* u() const { return bytes.data() + std::size_t(width) * height; }
    const std::uint8_t* v() const { return u() + std::size_t(chromaSize(width)) * chromaSize(height); }

    static PackedFrame flat(int w, int h, YuvPixel c)
    {
        PackedFrame f{w, h, std::vector<std::uint8_t>(packedI420Size(w, h))};
        std::fill(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(w) * h, c.y);
        const std::size_t c2 = std::size_t(chromaSize(w)) * chromaSize(h);
        std::fill_n(f.bytes.begin() + std::ptrdiff_t(w) * h, c2, c.u);
        std::fill_n(f.bytes.begin() + std::ptrdiff_t(w) * h + std::ptrdiff_t(c2), c2, c.v);
        return f;
    }
    void sendTo(MISOLibStreamOutput& out, int rotation = 0, std::int64_t ts = 0) const
    {
        out.onYUV420RawDataReceived(bytes.size(), height, width, y(), u(), v(), rotation, ts);
    }
    // Through a source routed to the output's lane, as a stream's receiver
    // hands frames on (with the source's flags and share pointer).
    void deliverThrough(media::VideoSourcePort& port, std::uint32_t flags = 0, media::ShareCursor cursor = {}) const
    {
        media::VideoFrame f;
        f.picture = I420View::packed(y(), u(), v(), width, height);
        f.flags = flags;
        f.cursor = cursor;
        port.deliver(f);
    }
};

// A source routed into `out`'s lane in the program's core, gone with it.
class LaneSource {
public:
    explicit LaneSource(MISOLibStreamOutput& out)
        : port_(media::MediaCore::shared().addVideoSource({"test", media::Medium::Video, media::Role::Source, "test"}))
    {
        mivo::test::RouteListOwner(media::MediaCore::shared())
            .video(port_->id(), out.routes().laneEndpoint(), out.routes().laneRouteSettings())
            .apply();
    }
    ~LaneSource() { media::MediaCore::shared().remove(port_->id()); }
    media::VideoSourcePort& port() { return *port_; }

private:
    std::shared_ptr<media::VideoSourcePort> port_;
};

inline ::testing::AssertionResult near(YuvPixel got, YuvPixel want, int tolerance = 6)
{
    if (std::abs(got.y - want.y) <= tolerance && std::abs(got.u - want.u) <= tolerance &&
        std::abs(got.v - want.v) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got Y" << int(got.y) << " U" << int(got.u) << " V" << int(got.v)
                                         << ", wanted Y" << int(want.y) << " U" << int(want.u) << " V"
                                         << int(want.v);
}

inline constexpr YuvPixel kRed{81, 90, 240};
inline constexpr YuvPixel kGreen{145, 54, 34};
inline constexpr YuvPixel kBlue{41, 240, 110};
inline constexpr YuvPixel kBlack{16, 128, 128};
inline constexpr YuvPixel kGrey{126, 128, 128};

// What a probe sink saw last, copied out on the lane thread.
struct SeenFrame {
    I420Buffer picture;
    bool inLoss = false;
    bool transparent = false;
    std::int64_t index = -1;
};

// Records every picture; can be told to refuse pictures (a stalled device).
class ProbeSink : public OutputSink {
public:
    bool start(const SinkFormat& format, QString*) override
    {
        format_ = format;
        running_ = true;
        return true;
    }
    void stop() override { running_ = false; }
    SinkResult deliver(const SinkFrame& frame) override
    {
        if (refuse.load())
            return SinkResult::Backlog;
        std::lock_guard lock(mutex_);
        seen_.picture.reserve(frame.picture.width, frame.picture.height);
        seen_.picture.setSize(frame.picture.width, frame.picture.height);
        copyPicture(frame.picture, seen_.picture.view());
        seen_.inLoss = frame.inLoss;
        seen_.transparent = frame.transparent;
        seen_.index = frame.index;
        ++delivered_;
        if (takeAudio && format_.audio)
            while (const auto* p = format_.audio->peekDue(frame.at)) {
                audioSamples_.push_back(p->samples[0]);
                format_.audio->pop();
            }
        return SinkResult::Taken;
    }
    bool running() const override { return running_; }
    bool consumesAudio() const override { return takeAudio; }

    YuvPixel pixel(double fx, double fy)
    {
        std::lock_guard lock(mutex_);
        const I420View v = seen_.picture.constView();
        return pixelAt(v, int(fx * v.width), int(fy * v.height));
    }
    // A copy of the last picture.
    void copyLast(I420Buffer& out)
    {
        std::lock_guard lock(mutex_);
        const I420View v = seen_.picture.constView();
        out.reserve(v.width, v.height);
        out.setSize(v.width, v.height);
        copyPicture(v, out.view());
    }
    bool inLoss()
    {
        std::lock_guard lock(mutex_);
        return seen_.inLoss;
    }
    bool transparent()
    {
        std::lock_guard lock(mutex_);
        return seen_.transparent;
    }
    int delivered()
    {
        std::lock_guard lock(mutex_);
        return delivered_;
    }
    std::vector<std::int16_t> audioSamples()
    {
        std::lock_guard lock(mutex_);
        return audioSamples_;
    }

    std::atomic<bool> refuse{false};
    bool takeAudio = false;

private:
    std::mutex mutex_;
    SinkFormat format_;
    SeenFrame seen_;
    int delivered_ = 0;
    std::vector<std::int16_t> audioSamples_;
    std::atomic<bool> running_{false};
};

// A destination for tests: its sink is a ProbeSink the test can look into.
class ProbeDestination : public MISOLibOutputDestination {
public:
    explicit ProbeDestination(bool audio) : audio_(audio) {}
    QString className() const override { return QStringLiteral("MISOLibStreamOutput"); }
    std::uint32_t capabilities() const override { return audio_ ? media::AcceptsAudio : 0u; }
    std::unique_ptr<OutputSink> makeSink() override
    {
        auto s = std::make_unique<ProbeSink>();
        s->takeAudio = audio_;
        probe_ = s.get();
        return s;
    }
    ProbeSink* probe() const { return probe_; }

private:
    bool audio_;
    ProbeSink* probe_ = nullptr;
};

// An output on a ProbeDestination.
class ProbeOutput : public MISOLibStreamOutput {
public:
    static std::shared_ptr<ProbeOutput> make(bool audio = false)
    {
        return std::shared_ptr<ProbeOutput>(new ProbeOutput(audio));
    }
    ProbeSink& probe() { return *destinationAs<ProbeDestination>()->probe(); }

protected:
    explicit ProbeOutput(bool audio)
        : MISOLibStreamOutput(QStringLiteral("probe"), QStringLiteral("Probe"), std::make_unique<ProbeDestination>(audio))
    {
    }
};

// Steps a lane that sleeps on a manual clock: each step moves the clock by
// one frame and returns once the lane has done that frame's work.
class LaneStepper {
public:
    explicit LaneStepper(rt::ManualMediaClock& clock, double fps = 30.0)
        : clock_(clock), period_(std::chrono::nanoseconds(std::int64_t(1e9 / fps)) + std::chrono::nanoseconds(1))
    {
    }
    // The lane's first cycle (at its start) has run.
    bool started(std::size_t lanes = 1) { return clock_.waitForSleepers(lanes); }
    bool step(int frames = 1, std::size_t lanes = 1)
    {
        for (int i = 0; i < frames; ++i) {
            clock_.advance(period_);
            if (!clock_.waitForSleepers(lanes))
                return false;
        }
        return true;
    }
    rt::MediaDuration period() const { return period_; }

private:
    rt::ManualMediaClock& clock_;
    rt::MediaDuration period_;
};

// The library's lines into the program's log, as the composition root's adapter does.
// Hands generated frames to an output from its own thread, as the SDK's
// frame thread does, until stopped.
class FrameFeeder {
public:
    FrameFeeder(MISOLibStreamOutput& out, PackedFrame frame, double fps)
        : thread_([&out, frame = std::move(frame), fps](std::stop_token st) {
              const auto period = std::chrono::duration<double>(1.0 / fps);
              auto next = std::chrono::steady_clock::now();
              while (!st.stop_requested()) {
                  frame.sendTo(out);
                  next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }

private:
    std::jthread thread_;
};

class TestLogLogger final : public MISOLibLogger {
public:
    void logMessageWithLevel(int level, const QString& message) override { logMessage(level, message); }
    void logMessageWithLevelFormat(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        logMessage(level, QString::vasprintf(format, args));
        va_end(args);
    }
};

// Fresh library singletons around each test.
class OutputFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        MISOLibSRTManager::resetShared();
    }
    void TearDown() override
    {
        drainMainThread();
        MISOLib::resetShared();
        MISOLibSRTManager::resetShared();
        CoreFixture::TearDown();
    }
};

// A probe output of the given size on a manual clock that `lane` steps, its lane started.
class ProbeLaneFixture : public OutputFixture {
protected:
    void startProbe(int width, int height)
    {
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(
            namedResolution(QStringLiteral("test"), width, height, 30));
        out = ProbeOutput::make();
        out->routes().setMediaClock(&clock);
        out->restartStream();
        ASSERT_TRUE(lane.started());
    }
    void TearDown() override
    {
        if (out)
            out->destroy();
        out.reset();
        OutputFixture::TearDown();
    }

    rt::ManualMediaClock clock;
    LaneStepper lane{clock};
    std::shared_ptr<ProbeOutput> out;
};

// One probe output at 320 x 180, 30 frames a second, started in SetUp.
class ProbeOutputFixture : public ProbeLaneFixture {
protected:
    void SetUp() override
    {
        ProbeLaneFixture::SetUp();
        startProbe(320, 180);
    }
};

} // namespace mivo::test
