#pragma once
// The SDK command queue: features hand it closures that make one SDK call
// each and return the SDK's error code; it runs them one at a time, in the
// order queued, from a timer on a 1 ms grid, keeping a gap between two calls:
// the entry's base gap times a rate that grows by 0.1 with every "too
// frequent" answer (code 8) and shrinks by 0.1 with every other, kept within
// 1.0 to 4.0. Results go to standard output ("success for ...", "<failure>
// with error <description>"). Background reads wait in a lane of their own
// (probes): one runs only while no command waits, and one no longer wanted
// leaves without a call. Both lanes are bounded, in entries and in the bytes
// their texts and payloads hold (a flood of long chat messages cannot grow
// it); an entry refused as too frequent kMaxTooFrequentRefusals times in a
// row is given up. Main thread only.

#include "core/Clock.h"
#include "core/DropReport.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace mivo {

// One SDK call waiting in the queue. `callback` returns the SDK's error code
// (0 success, 8 too frequent).
struct MOSCSDKMessageQueueStruct {
    std::function<int()> callback;
    std::optional<QString> successMessage;
    std::optional<QString> failureMessage;
    std::optional<double> speed; // base gap, negative seconds
    int tooFrequentRefusals = 0;
    // Probe lane only: false once the answer is of no use any more.
    std::function<bool()> stillWanted;
    // Told apart from the others after its call, which may have removed it.
    std::uint64_t serial = 0;
    // What the entry holds, counted against the queue's byte budget: its
    // texts, and what its call carries (`payloadBytes` given when queued).
    std::size_t bytes = 0;
};

class MOSCSDKCommandQueue {
public:
    // `standardOutput` receives the result lines; `describe` gives an SDK error code's text.
    MOSCSDKCommandQueue(std::function<void(const QString&)> standardOutput, std::function<QString(int)> describe);
    MOSCSDKCommandQueue(const MOSCSDKCommandQueue&) = delete;
    MOSCSDKCommandQueue& operator=(const MOSCSDKCommandQueue&) = delete;

    // A command with the normal gap (10 ms). `payloadBytes` is what the call
    // carries besides its texts (a chat message's text), counted against the budget.
    void queueSDKComand(std::function<int()> callback, std::optional<QString> successMessage = std::nullopt,
                        std::optional<QString> failureMessage = std::nullopt, std::size_t payloadBytes = 0);
    // A command whose delay is heard (a voice start's ducking): made now, as
    // the next tick would make it, when no command waits and the last call's
    // gap has passed; otherwise it waits its turn as queueSDKComand's does.
    // Not from inside a queued call (it then simply waits its turn).
    void runOrQueueSDKComand(std::function<int()> callback, std::optional<QString> successMessage = std::nullopt,
                             std::optional<QString> failureMessage = std::nullopt);
    // A command with its own gap: `speed` in negative seconds (-0.25, -0.5).
    void queueSlowSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                            std::optional<QString> failureMessage, double speed);
    // A background read; its results are not written.
    void queueProbeSDKComand(std::function<int()> callback, std::function<bool()> stillWanted, double speed);
    bool hasQueuedMeetingCommands() const { return !queuedMeetingCommands_.empty(); }
    std::size_t queuedProbeCount() const { return queuedProbes_.size(); }
    // Drops the probes no longer wanted (they would leave without a call anyway).
    void pruneProbes();
    // One step: runs the next entry when its gap has passed (the timer's tick).
    void deQueueActionMeetingCommand();
    double messageQueueSuccessRate() const { return messageQueueSuccessRate_; }
    // Text of an SDK error code in the failure lines (the SDK's own names unless replaced).
    void setErrorDescriber(std::function<QString(int)> describe) { describe_ = std::move(describe); }
    bool queueTimerActive() const { return queuedMeetingCommandsTimer_.isActive(); }

    // An entry refused as too frequent this many times in a row is dropped.
    static constexpr int kMaxTooFrequentRefusals = 25;
    // Entries waiting at most in each lane, and the bytes the commands may
    // hold together; a further one is dropped (not run) and counted.
    static constexpr std::size_t kMaxQueuedMeetingCommands = 2000;
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(8) << 20;
    std::uint64_t droppedMeetingCommands() const { return drops_.total(); }
    // The bytes the waiting commands hold (probes apart).
    std::size_t queuedMeetingCommandBytes() const { return commandBytes_; }

private:
    void queueEntry(MOSCSDKMessageQueueStruct entry);
    // Takes the first entry of a lane away, and its bytes from the lane's count.
    void popFront(std::deque<MOSCSDKMessageQueueStruct>& lane);
    void startQueueTimer();
    // The entry that runs next: the head of the command lane, else the first
    // probe still wanted (unwanted ones are dropped on the way); null when none.
    MOSCSDKMessageQueueStruct* nextQueuedEntry();
    void armTimer();

    std::function<void(const QString&)> stdout_;
    std::function<QString(int)> describe_;
    // The timer is armed for the moment the first entry may run, on a 1 ms
    // grid counted from when the queue left idle.
    Timer queuedMeetingCommandsTimer_;
    std::deque<MOSCSDKMessageQueueStruct> queuedMeetingCommands_;
    std::deque<MOSCSDKMessageQueueStruct> queuedProbes_;
    std::size_t commandBytes_ = 0;
    std::optional<TimePoint> lastActionMeetingCommand_;
    double messageQueueSuccessRate_ = 1.0;
    TimePoint queueTickOrigin_{};
    bool inQueueTick_ = false;
    std::uint64_t lastSerial_ = 0;
    DropReport drops_;
};

} // namespace mivo
