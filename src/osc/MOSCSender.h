#pragma once
// The paced OSC sender: every message the engine sends (replies, outgoing
// state, per-participant messages) passes through `doSendOSC`, which keeps
// the configured minimum gap between two sends. A message whose gap has
// passed, with nothing waiting before it, goes to the UDP client at once
// (which sends it from this thread); one that comes too early waits in a
// bounded queue for its slot, one gap after the previous, and so does one
// whose destination name is still being looked up. `doFinalSend` applies the
// address prepend, logs the message and hands it to the client. Main thread only.

#include "osc/MOSCHostResolver.h"
#include "osc/MOSCSettings.h"
#include "osc/OscTypes.h"
#include "core/RepeatedLines.h"

#include "core/Clock.h"
#include "core/DropReport.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class OscTransport;

class MOSCSender {
public:
    // `transport` gives the client of the moment (the endpoint's).
    MOSCSender(const MOSCSettings& settings, std::function<OscTransport&()> transport,
               std::function<void(const QString&)> standardOutput);
    MOSCSender(const MOSCSender&) = delete;
    MOSCSender& operator=(const MOSCSender&) = delete;

    // "/mivoosc/" + tail with the values; writes "args are" and the values to standard output.
    void sendNewMessage(const QString& tail, const OscValues& values);
    // The paced entry of every send; dropped while OSC is off.
    void doSendOSC(const OscMessage& message);
    // Several messages in order (the replies to one command), paced as that
    // many calls of `doSendOSC`. Without a gap to keep, those that may leave
    // at once are handed to the client in one call, and their lines are
    // built in one go after it; the lines hold the list, never a copy.
    void doSendOSCAll(std::shared_ptr<const std::vector<OscMessage>> messages);

    // Messages waiting for their slot (or for the host's address) at most,
    // and the bytes they may hold (texts a controller made the program send
    // back, names in per-participant messages); beyond, the oldest waiting
    // messages are dropped and counted.
    static constexpr std::size_t kMaxPendingSends = 10000;
    static constexpr std::size_t kMaxPendingSendBytes = std::size_t(16) << 20;
    std::size_t pendingSendCount() const { return pendingSends_.size(); }
    std::size_t pendingSendBytes() const { return pendingSendBytes_; }
    // Messages dropped so far: queue full, or the host could not be looked up.
    std::uint64_t droppedSends() const { return sendQueueDrops_.total() + unresolvedDrops_.total(); }

    MOSCHostResolver& hostResolver() { return resolver_; }

private:
    void doFinalSend(const OscMessage& message, const QString& address);
    void doFinalSendAll(std::shared_ptr<const std::vector<OscMessage>> messages, const QString& address);
    void armPendingSends();
    void sendDuePending();
    void queuePendingSend(const OscMessage& message);
    // Takes the first waiting message out of the queue (and its bytes off the count).
    OscMessage dropFirstPending();
    // When the first waiting message may leave: its slot, but never less than a gap after the last one left.
    TimePoint dueTime() const;

    const MOSCSettings& settings_;
    std::function<OscTransport&()> transport_;
    std::function<void(const QString&)> stdout_;
    MOSCHostResolver resolver_;

    // Messages that came too early (or before the host's address is known)
    // wait here, in order. Their slots are one gap apart, the first at
    // `nextSlot_`; a message dropped from the front leaves its slot to the next.
    std::optional<TimePoint> previousOSCSendTime_;
    std::optional<TimePoint> lastWireSend_;
    std::deque<OscMessage> pendingSends_;
    std::size_t pendingSendBytes_ = 0;
    TimePoint nextSlot_{};
    Timer pendingSendTimer_;
    DropReport sendQueueDrops_;
    DropReport unresolvedDrops_;
    // The sending lines, summed up when a flood repeats them, and the texts
    // of the last batch. Shared with the lines still to be built after a
    // send, which may outlive this.
    struct SendingLines;
    std::shared_ptr<SendingLines> sendingLines_;
};

} // namespace mivo
