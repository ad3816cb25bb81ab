#include "osc/MOSCSender.h"

#include "osc/BatchLineMemo.h"
#include "osc/OscUdpClient.h"

#include "core/Logging.h"

#include <algorithm>

namespace mivo {

namespace {

// "sending <address> with [values]", the values as they go on the wire.
QString sendingLine(const QString& address, const OscValues& values)
{
    QString text = QStringLiteral("sending ");
    text.reserve(32 + address.size() + 12 * static_cast<qsizetype>(values.size()));
    text += address;
    text += QLatin1StringView(" with ");
    appendOscValues(text, values, true);
    return text;
}

} // namespace

struct MOSCSender::SendingLines {
    RepeatedLines lines{[](int level, const QString& text) { logOSCMessage(level, text); }};
    BatchLineMemo batch{[](const OscMessage& m) { return sendingLine(m.address, m.values); }};
};

MOSCSender::MOSCSender(const MOSCSettings& settings, std::function<OscTransport&()> transport,
                       std::function<void(const QString&)> standardOutput)
    : settings_(settings),
      transport_(std::move(transport)),
      stdout_(std::move(standardOutput)),
      resolver_([this]() { sendDuePending(); }),
      sendQueueDrops_([](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("OSC send queue full: dropped %1 of the oldest waiting messages").arg(n));
      }),
      unresolvedDrops_([this](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("dropped %1 OSC messages: no address for the transmission host %2")
                               .arg(QString::number(n), resolver_.resolvedName()));
      }),
      sendingLines_(std::make_shared<SendingLines>())
{
}

void MOSCSender::sendNewMessage(const QString& tail, const OscValues& values)
{
    // The message first: its line is written by the console's own thread anyway.
    doSendOSC(OscMessage{QStringLiteral("/mivoosc/") + tail, values});
    stdout_(QStringLiteral("args are ") + renderOscValues(values));
}

void MOSCSender::doSendOSC(const OscMessage& message)
{
    if (!settings_.enabled())
        return;
    const TimePoint now = Clock::shared().now();
    const Duration gap = settings_.sendGap();
    if (pendingSends_.empty() && (!previousOSCSendTime_ || now - *previousOSCSendTime_ > gap)) {
        QString address;
        switch (resolver_.destination(settings_.host(), address)) {
        case MOSCHostResolver::Destination::known:
            doFinalSend(message, address);
            // The moment the datagram left (the first send to a destination
            // takes a little while), so the next one keeps the gap on the wire.
            previousOSCSendTime_ = lastWireSend_ = Clock::shared().now();
            return;
        case MOSCHostResolver::Destination::failed:
            unresolvedDrops_.dropped();
            return;
        case MOSCHostResolver::Destination::pending:
            // Leaves as soon as the address is known.
            previousOSCSendTime_ = now;
            queuePendingSend(message);
            return;
        }
    }
    // Too early: the next free slot, one gap after the previous one.
    if (pendingSends_.size() < kMaxPendingSends)
        previousOSCSendTime_ = previousOSCSendTime_ ? *previousOSCSendTime_ + gap : now;
    queuePendingSend(message);
    armPendingSends();
}

void MOSCSender::queuePendingSend(const OscMessage& message)
{
    const std::size_t bytes = oscMessageBytes(message);
    if (pendingSends_.empty()) {
        nextSlot_ = previousOSCSendTime_.value_or(Clock::shared().now());
    } else {
        // The oldest go: what waits longest is the most out of date. The
        // slots stay where they were, so a flood never pushes them further out.
        while (!pendingSends_.empty() &&
               (pendingSends_.size() >= kMaxPendingSends || pendingSendBytes_ + bytes > kMaxPendingSendBytes)) {
            dropFirstPending();
            sendQueueDrops_.dropped();
        }
    }
    pendingSends_.push_back(message);
    pendingSendBytes_ += bytes;
}

OscMessage MOSCSender::dropFirstPending()
{
    OscMessage first = std::move(pendingSends_.front());
    pendingSends_.pop_front();
    pendingSendBytes_ -= oscMessageBytes(first);
    return first;
}

TimePoint MOSCSender::dueTime() const
{
    TimePoint due = nextSlot_;
    if (lastWireSend_ && *lastWireSend_ + settings_.sendGap() > due)
        due = *lastWireSend_ + settings_.sendGap();
    return due;
}

void MOSCSender::armPendingSends()
{
    if (pendingSends_.empty() || pendingSendTimer_.isActive())
        return;
    // Whole milliseconds, rounded up: a message never leaves before its slot.
    const auto delay =
        std::max(Duration::zero(), Duration(std::chrono::ceil<std::chrono::milliseconds>(dueTime() - Clock::shared().now())));
    pendingSendTimer_.start(delay, false, [this]() { sendDuePending(); });
}

void MOSCSender::sendDuePending()
{
    const Duration gap = settings_.sendGap();
    while (!pendingSends_.empty()) {
        if (dueTime() > Clock::shared().now())
            break;
        if (!settings_.enabled()) {
            // Switched off while they waited.
            dropFirstPending();
            nextSlot_ += gap;
            continue;
        }
        QString address;
        const auto where = resolver_.destination(settings_.host(), address);
        if (where == MOSCHostResolver::Destination::pending)
            return; // the lookup's answer comes back here
        if (where == MOSCHostResolver::Destination::failed) {
            unresolvedDrops_.dropped(pendingSends_.size());
            pendingSends_.clear();
            pendingSendBytes_ = 0;
            return;
        }
        const OscMessage message = dropFirstPending();
        nextSlot_ += gap;
        doFinalSend(message, address);
        lastWireSend_ = Clock::shared().now();
    }
    armPendingSends();
}

void MOSCSender::doFinalSend(const OscMessage& message, const QString& destinationAddress)
{
    if (!settings_.enabled())
        return;
    std::optional<OscMessage> prepended;
    if (!settings_.oscPrepend().isEmpty()) {
        prepended = message;
        prepended->address.replace(QStringLiteral("mivoosc"), settings_.oscPrepend(), Qt::CaseSensitive);
    }
    const OscMessage& out = prepended ? *prepended : message;
    // The datagram first, its line after: the line is the slower part, and
    // inside a log batch (a received message's) it is built only when the
    // batch's lines are written.
    const auto error = transport_().send(destinationAddress, settings_.txPort(), out);
    MOSCLogBatch::defer([lines = std::weak_ptr<SendingLines>(sendingLines_), address = out.address,
                         values = message.values] {
        if (const auto sending = lines.lock())
            sending->lines.tell(4, sendingLine(address, values));
    });
    if (error)
        stdout_(*error);
}

void MOSCSender::doSendOSCAll(std::shared_ptr<const std::vector<OscMessage>> messages)
{
    if (!settings_.enabled() || !messages || messages->empty())
        return;
    // Gap 0 and nothing before them: each would leave at once, so they leave together.
    const TimePoint now = Clock::shared().now();
    if (messages->size() > 1 && settings_.sendGap() <= Duration::zero() && pendingSends_.empty() &&
        (!previousOSCSendTime_ || now > *previousOSCSendTime_)) {
        QString address;
        if (resolver_.destination(settings_.host(), address) == MOSCHostResolver::Destination::known) {
            doFinalSendAll(std::move(messages), address);
            previousOSCSendTime_ = lastWireSend_ = Clock::shared().now();
            return;
        }
    }
    for (const OscMessage& message : *messages)
        doSendOSC(message);
}

void MOSCSender::doFinalSendAll(std::shared_ptr<const std::vector<OscMessage>> messages, const QString& destinationAddress)
{
    if (!settings_.oscPrepend().isEmpty()) {
        auto prepended = std::make_shared<std::vector<OscMessage>>(*messages);
        for (OscMessage& m : *prepended)
            m.address.replace(QStringLiteral("mivoosc"), settings_.oscPrepend(), Qt::CaseSensitive);
        messages = std::move(prepended);
    }
    const OscSendFailures failures = transport_().sendAll(destinationAddress, settings_.txPort(), *messages);
    // One line per message, all built in one go when the log batch ends
    // (those of a batch like the last one are not built again).
    MOSCLogBatch::defer([lines = std::weak_ptr<SendingLines>(sendingLines_), messages] {
        if (const auto sending = lines.lock()) {
            const auto texts = sending->batch.texts(messages);
            for (const QString& text : *texts)
                sending->lines.tell(4, text);
        }
    });
    for (const auto& [index, error] : failures)
        stdout_(error);
}

} // namespace mivo
