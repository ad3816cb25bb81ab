/*
 * Holds one sending client and one receiving server, and keeps the failure handler and the gap
 * itself so that a new client can be given both. Drops reported by the server pass through
 * intakeDrops_, which counts and logs them.
 */
#include "osc/OscEndpoint.h"

#include "core/Logging.h"

namespace mivo {

OscEndpoint::OscEndpoint()
    : client_(std::make_unique<LoUdpClient>()),
      intakeDrops_([](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("OSC intake busy: dropped %1 datagrams of senders that sent faster than "
                                          "they could be handled")
                               .arg(n));
      })
{
    server_.setDropHandler([this](std::uint64_t n) { intakeDrops_.dropped(n); });
}

OscEndpoint::~OscEndpoint() { stop(); }

void OscEndpoint::stop()
{
    if (client_)
        client_->stop();
    server_.stop();
}

void OscEndpoint::setTransport(std::unique_ptr<OscTransport> transport)
{
    if (client_)
        client_->stop();
    // Null gives a new LoUdpClient, so client_ is not left empty: the setters below use it
    // unchecked.
    client_ = transport ? std::move(transport) : std::make_unique<LoUdpClient>();
    client_->setLateFailureHandler(lateFailure_);
    client_->setMinimumGap(gap_);
}

void OscEndpoint::setLateFailureHandler(std::function<void(const QString&)> handler)
{
    lateFailure_ = std::move(handler);
    client_->setLateFailureHandler(lateFailure_);
}

void OscEndpoint::setMinimumGap(std::chrono::milliseconds gap)
{
    gap_ = gap;
    client_->setMinimumGap(gap);
}

} // namespace mivo
