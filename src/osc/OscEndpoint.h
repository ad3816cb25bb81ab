#pragma once
// The OSC engine's UDP endpoint: the server that receives on the receive
// port (OscUdpServer: socket, intake lanes per sender, standby reader) and
// the client that sends to the destination (OscUdpClient: at once from the
// caller, or from its writer when a datagram must wait). Main thread only.

#include "osc/OscUdpClient.h"
#include "osc/OscUdpServer.h"

#include "core/DropReport.h"

#include <functional>
#include <memory>
#include <optional>

namespace mivo {

class OscEndpoint {
public:
    OscEndpoint();
    ~OscEndpoint();
    OscEndpoint(const OscEndpoint&) = delete;
    OscEndpoint& operator=(const OscEndpoint&) = delete;

    // Each returns the error's description when its side cannot start.
    std::optional<QString> startClient() { return client_->start(); }
    // Listens on `port` (and `interfaceName` when set), handing each datagram to `onDatagram`.
    std::optional<QString> startServer(std::uint16_t port, const std::optional<QString>& interfaceName,
                                       OscUdpServer::DatagramHandler onDatagram)
    {
        return server_.start(port, interfaceName, std::move(onDatagram));
    }
    // Stops both sides.
    void stop();
    // Stops receiving only: sending goes on (quit: peers still hear the meeting end).
    void stopReceiving() { server_.stop(); }

    bool serverRunning() const { return server_.isRunning(); }
    // The port the server really listens on (0 when stopped).
    std::uint16_t listeningPort() const { return server_.boundPort(); }
    // Datagrams dropped on arrival so far: their sender sent faster than
    // they could be handled (logged at most once a second).
    std::uint64_t droppedDatagrams() const { return intakeDrops_.total(); }
    OscUdpServer& server() { return server_; }

    // The sending side. A replacement takes the handler and gap set here and is not started yet.
    OscTransport& transport() { return *client_; }
    void setTransport(std::unique_ptr<OscTransport> transport);
    // Where late send failures go, and the least gap between datagrams on the wire.
    void setLateFailureHandler(std::function<void(const QString&)> handler);
    void setMinimumGap(std::chrono::milliseconds gap);

private:
    std::unique_ptr<OscTransport> client_;
    OscUdpServer server_;
    DropReport intakeDrops_;
    std::function<void(const QString&)> lateFailure_;
    std::chrono::milliseconds gap_{0};
};

} // namespace mivo
