#pragma once
// Received datagrams waiting to be handled, one lane per sender.
//
// Each lane is a byte ring of fixed size, made once: filing a datagram
// copies it in and allocates nothing. A sender that sends faster than its
// datagrams are handled fills only its own lane (what does not fit is
// dropped and counted); taking goes round the lanes, one datagram from each
// in turn, so every other sender is still heard. The last lane is shared by
// the senders that find no lane of their own free. Not thread-safe: the UDP
// server guards it with its lock.

#include <QString>

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mivo {

// A sender's address and port. IPv4 senders on a dual-stack socket arrive as
// mapped IPv6 addresses: they are keyed, and shown, in their IPv4 form.
struct OscSenderKey {
    sa_family_t family = AF_UNSPEC;
    std::uint16_t port = 0;
    unsigned char address[16] = {0};

    static OscSenderKey from(const sockaddr_storage& address);
    // The address as text: dotted for IPv4, the usual form for IPv6.
    QString hostText() const;
    bool operator==(const OscSenderKey& o) const;
};

class OscIntakeLanes {
public:
    static constexpr int kLanes = 16;
    static constexpr std::size_t kLaneBytes = 256 * 1024;

    OscIntakeLanes();
    ~OscIntakeLanes();
    OscIntakeLanes(const OscIntakeLanes&) = delete;
    OscIntakeLanes& operator=(const OscIntakeLanes&) = delete;

    // Files a datagram in its sender's lane; false (and counted as dropped)
    // when the lane has no room for it.
    bool push(const char* data, std::size_t size, const OscSenderKey& sender);
    // Counts a datagram dropped before it could be filed (too large, say).
    void countDropped() { ++dropped_; }

    struct Taken {
        std::size_t size = 0;
        QString host;
        std::uint16_t port = 0;
    };
    // Copies the oldest datagram of the next lane in turn into `out` (room
    // for the largest datagram) and removes it; none when every lane is empty.
    std::optional<Taken> takeNext(char* out);

    // Datagrams waiting in all lanes.
    int waiting() const { return waiting_; }
    // Drops since the last call.
    std::uint64_t takeDropped();

private:
    struct Lane;
    Lane* laneFor(const OscSenderKey& sender);

    std::vector<Lane> lanes_;
    int waiting_ = 0;
    int next_ = 0; // the lane whose turn it is
    std::uint64_t dropped_ = 0;
};

} // namespace mivo
