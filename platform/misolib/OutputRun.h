#pragma once
// Running an output: starting its lane and its destination's sink, stopping
// them, restarting, destroying and retiring (the joins on a worker), and the
// service a few times a second (loss changes, rates, log lines, pool growth).
// Main thread, except where said.

#include "misolib/OutputRetirement.h"
#include "misolib/PropertiesModel.h"

#include "core/Clock.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mivo {

class MISOLibDestinationSink;
class MISOLibOutputDestination;
class MISOLibOutputPicture;
class MISOLibOutputPreview;
class MISOLibOutputRoutes;
class MISOLibStreamModel;
class MISOLibStreamOutput;
class OutputSink;

class MISOLibOutputRun {
public:
    struct Host {
        // The output's name, for the log lines.
        std::function<QString()> name;
        // The output's own pointer; null once it is going.
        std::function<std::shared_ptr<MISOLibStreamOutput>()> self;
    };
    // The run of an output of kind `kind` on `target`.
    MISOLibOutputRun(std::string kind, MISOLibOutputDestination& target, MISOLibStreamModel& model,
                     MISOLibOutputRoutes& routes, MISOLibOutputPreview& preview, MISOLibOutputPicture& picture,
                     MISOLibPropertiesView props, Host host);
    ~MISOLibOutputRun();
    MISOLibOutputRun(const MISOLibOutputRun&) = delete;
    MISOLibOutputRun& operator=(const MISOLibOutputRun&) = delete;

    // Starts the lane if it does not run, the output is not destroyed and
    // its destination is present.
    void ensureRunning();
    // Stops the lane and the sink.
    void stop();
    // Stops and starts again with the current settings.
    void restart();
    // Stops and releases the destination; frames are dropped (and counted)
    // until `restart`.
    void destroy();
    // `destroy` for an output being let go: the intake closes and the
    // destination's route goes at once; the threads are joined on a worker,
    // which then hands the output to the release pool (its destructor runs
    // on the main thread).
    void retire();
    // The sources of its chains (committed and preview), whose routes go
    // when the output is replaced.
    std::vector<media::EndpointId> chainSources() const;
    // Returns once no retirement of this output joins its threads.
    void waitForRetirement() const { retirement_.wait(); }

    // Any thread.
    bool isDestroyed() const { return destroyed_.load(std::memory_order_acquire); }
    bool laneRunning() const;
    bool amRunning() const;
    // The destination of the current or last run, or null.
    MISOLibDestinationSink* destination() const { return destination_.get(); }
    OutputSink* sink() const;
    // Main thread: why the output does not send (its start failed, or its
    // destination keeps failing); empty when nothing is wrong.
    QString sendProblem() const;

    // What the service ticker (OutputServiceTicker.h) does for it, ten times a second.
    void service();

private:
    const std::string kind_;
    MISOLibOutputDestination& target_;
    MISOLibStreamModel& model_;
    MISOLibOutputRoutes& routes_;
    MISOLibOutputPreview& preview_;
    MISOLibOutputPicture& picture_;
    MISOLibPropertiesView props_;
    const Host host_;
    std::shared_ptr<MISOLibDestinationSink> destination_;
    std::uint64_t lossEpochPosted_ = 0;
    std::atomic<bool> destroyed_{false};
    std::atomic<bool> sinkStarted_{false};
    QString startError_; // main thread: the last start's failure, until a start succeeds or a stop
    // Busy while a retirement's worker joins the threads; a restart waits.
    MISOLibOutputRetirement retirement_;
};

} // namespace mivo
