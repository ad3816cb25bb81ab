#include "osc/MOSCSDKCommandQueue.h"

#include "core/Logging.h"

#include <algorithm>
#include <cmath>

namespace mivo {

MOSCSDKCommandQueue::MOSCSDKCommandQueue(std::function<void(const QString&)> standardOutput,
                                         std::function<QString(int)> describe)
    : stdout_(std::move(standardOutput)),
      describe_(std::move(describe)),
      drops_([](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("SDK command queue full: dropped %1 of the newest commands").arg(n));
      })
{
}

namespace {
std::size_t textBytes(const std::optional<QString>& text) { return text ? std::size_t(text->size()) * sizeof(QChar) : 0; }
} // namespace

void MOSCSDKCommandQueue::queueSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                                 std::optional<QString> failureMessage, std::size_t payloadBytes)
{
    MOSCSDKMessageQueueStruct entry{std::move(callback), std::move(successMessage), std::move(failureMessage), -0.01, 0, {}};
    entry.bytes = payloadBytes;
    queueEntry(std::move(entry));
}

void MOSCSDKCommandQueue::runOrQueueSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                                              std::optional<QString> failureMessage)
{
    if (inQueueTick_ || !queuedMeetingCommands_.empty()) {
        queueSDKComand(std::move(callback), std::move(successMessage), std::move(failureMessage));
        return;
    }
    MOSCSDKMessageQueueStruct entry{std::move(callback), std::move(successMessage), std::move(failureMessage), -0.01, 0, {}};
    entry.serial = ++lastSerial_;
    entry.bytes = textBytes(entry.successMessage) + textBytes(entry.failureMessage);
    commandBytes_ += entry.bytes;
    queuedMeetingCommands_.push_back(std::move(entry));
    // The tick's own step: it makes the call unless the last one is too
    // recent; what it leaves (this entry, waiting probes) is the timer's.
    inQueueTick_ = true;
    deQueueActionMeetingCommand();
    inQueueTick_ = false;
    startQueueTimer();
}

void MOSCSDKCommandQueue::queueSlowSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                                     std::optional<QString> failureMessage, double speed)
{
    queueEntry({std::move(callback), std::move(successMessage), std::move(failureMessage), speed, 0, {}});
}

void MOSCSDKCommandQueue::queueProbeSDKComand(std::function<int()> callback, std::function<bool()> stillWanted, double speed)
{
    MOSCSDKMessageQueueStruct entry{std::move(callback), std::nullopt, std::nullopt, speed, 0, {}};
    entry.stillWanted = std::move(stillWanted);
    entry.serial = ++lastSerial_;
    if (queuedProbes_.size() >= kMaxQueuedMeetingCommands) {
        // Superseded probes go first; failing that the oldest, the one most likely stale.
        pruneProbes();
        if (queuedProbes_.size() >= kMaxQueuedMeetingCommands) {
            queuedProbes_.pop_front();
            drops_.dropped();
        }
    }
    queuedProbes_.push_back(std::move(entry));
    startQueueTimer();
}

void MOSCSDKCommandQueue::pruneProbes()
{
    std::erase_if(queuedProbes_, [](const auto& e) { return e.stillWanted && !e.stillWanted(); });
    if (!inQueueTick_ && queuedMeetingCommands_.empty() && queuedProbes_.empty())
        queuedMeetingCommandsTimer_.stop();
}

void MOSCSDKCommandQueue::queueEntry(MOSCSDKMessageQueueStruct entry)
{
    entry.bytes += textBytes(entry.successMessage) + textBytes(entry.failureMessage);
    if (queuedMeetingCommands_.size() >= kMaxQueuedMeetingCommands || commandBytes_ + entry.bytes > kMaxQueuedBytes) {
        // The newest goes: the ones before it were asked for first.
        drops_.dropped();
        return;
    }
    entry.serial = ++lastSerial_;
    commandBytes_ += entry.bytes;
    queuedMeetingCommands_.push_back(std::move(entry));
    startQueueTimer();
}

void MOSCSDKCommandQueue::popFront(std::deque<MOSCSDKMessageQueueStruct>& lane)
{
    if (&lane == &queuedMeetingCommands_)
        commandBytes_ -= lane.front().bytes;
    lane.pop_front();
}

void MOSCSDKCommandQueue::startQueueTimer()
{
    if (inQueueTick_)
        return;
    if (!queuedMeetingCommandsTimer_.isActive())
        queueTickOrigin_ = Clock::shared().now();
    // Re-armed also when running: a command may now go before a waiting probe with a longer gap.
    armTimer();
}

MOSCSDKMessageQueueStruct* MOSCSDKCommandQueue::nextQueuedEntry()
{
    if (!queuedMeetingCommands_.empty())
        return &queuedMeetingCommands_.front();
    while (!queuedProbes_.empty()) {
        auto& probe = queuedProbes_.front();
        if (!probe.stillWanted || probe.stillWanted())
            return &probe;
        queuedProbes_.pop_front();
    }
    return nullptr;
}

void MOSCSDKCommandQueue::armTimer()
{
    const MOSCSDKMessageQueueStruct* next = nextQueuedEntry();
    if (!next) {
        queuedMeetingCommandsTimer_.stop();
        return;
    }
    constexpr Duration tick = std::chrono::milliseconds(1);
    const TimePoint now = Clock::shared().now();
    // The next tick of the grid, at least one tick after its origin.
    TimePoint at = queueTickOrigin_ + tick * ((now - queueTickOrigin_) / tick + 1);
    if (lastActionMeetingCommand_) {
        // The first tick at which the entry's gap has passed, tested exactly
        // as the step tests it.
        const double gap = std::abs(next->speed.value_or(-0.01)) * messageQueueSuccessRate_;
        const TimePoint due = *lastActionMeetingCommand_ + secondsF(gap);
        if (due > at)
            at = queueTickOrigin_ + tick * ((due - queueTickOrigin_) / tick);
        while (!(std::chrono::duration<double>(at - *lastActionMeetingCommand_).count() > gap))
            at += tick;
    }
    queuedMeetingCommandsTimer_.start(at - now, false, [this]() {
        inQueueTick_ = true;
        deQueueActionMeetingCommand();
        inQueueTick_ = false;
        armTimer();
    });
}

void MOSCSDKCommandQueue::deQueueActionMeetingCommand()
{
    MOSCSDKMessageQueueStruct* next = nextQueuedEntry();
    if (!next) {
        lastActionMeetingCommand_.reset();
        return;
    }
    const bool probe = queuedMeetingCommands_.empty();
    auto& lane = probe ? queuedProbes_ : queuedMeetingCommands_;
    const TimePoint now = Clock::shared().now();
    if (lastActionMeetingCommand_) {
        const double elapsed = std::chrono::duration<double>(now - *lastActionMeetingCommand_).count();
        const double gap = std::abs(next->speed.value_or(-0.01)) * messageQueueSuccessRate_;
        if (!(elapsed > gap))
            return;
    }
    // The callback may queue further entries: work on a copy of what it needs.
    const auto callback = next->callback;
    const std::uint64_t serial = next->serial;
    const int code = callback ? callback() : 0;
    // It may also have dropped the very probe it ran (its answer no longer
    // wanted once the participant left): nothing of it is left to settle.
    if (lane.empty() || lane.front().serial != serial) {
        lastActionMeetingCommand_ = now;
        return;
    }
    auto& entry = lane.front();
    constexpr int kTooFrequent = 8;
    if (code == kTooFrequent) {
        messageQueueSuccessRate_ += 0.1;
        if (++entry.tooFrequentRefusals >= kMaxTooFrequentRefusals) {
            // A call the SDK keeps refusing must not hold up every later one.
            const QString failure = entry.failureMessage.value_or(QString());
            popFront(lane);
            if (!probe)
                stdout_(failure + QStringLiteral(" with error ") + describe_(code));
        }
    } else if (code != 0) {
        const QString failure = entry.failureMessage.value_or(QString());
        popFront(lane);
        if (!probe)
            stdout_(failure + QStringLiteral(" with error ") + describe_(code));
        messageQueueSuccessRate_ -= 0.1;
    } else {
        const QString success = entry.successMessage.value_or(QString());
        popFront(lane);
        if (!probe)
            stdout_(QStringLiteral("success for ") + success);
        messageQueueSuccessRate_ -= 0.1;
    }
    messageQueueSuccessRate_ = std::clamp(messageQueueSuccessRate_, 1.0, 4.0);
    lastActionMeetingCommand_ = now;
}

} // namespace mivo
