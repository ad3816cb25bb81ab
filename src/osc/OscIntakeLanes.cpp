/*
 * Sorts datagrams by sender into fixed byte rings and hands them back lane by lane in rotation.
 * push finds or claims a lane through laneFor and writes a record into its ring; takeNext pops one
 * record from the next lane that holds any. Popping the last record frees the lane for another
 * sender, while waiting_ and dropped_ follow what was filed and refused.
 */
#include "osc/OscIntakeLanes.h"

#include <arpa/inet.h>

#include <cstring>
#include <utility>

namespace mivo {

OscSenderKey OscSenderKey::from(const sockaddr_storage& from)
{
    OscSenderKey key;
    if (from.ss_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&from);
        key.port = ntohs(a6->sin6_port);
        // The last 4 of the 16 mapped bytes are the IPv4 address, so one sender gets the same key
        // from either socket family.
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
            key.family = AF_INET;
            std::memcpy(key.address, reinterpret_cast<const unsigned char*>(&a6->sin6_addr) + 12, 4);
        } else {
            key.family = AF_INET6;
            std::memcpy(key.address, &a6->sin6_addr, 16);
        }
    } else if (from.ss_family == AF_INET) {
        const auto* a4 = reinterpret_cast<const sockaddr_in*>(&from);
        key.family = AF_INET;
        key.port = ntohs(a4->sin_port);
        std::memcpy(key.address, &a4->sin_addr, 4);
    }
    return key;
}

QString OscSenderKey::hostText() const
{
    char text[INET6_ADDRSTRLEN] = {0};
    if (family == AF_INET || family == AF_INET6)
        ::inet_ntop(family, address, text, sizeof text);
    return QString::fromLatin1(text);
}

bool OscSenderKey::operator==(const OscSenderKey& o) const
{
    // Compares all 16 bytes, also for IPv4: the 12 unused ones must stay zero, as from() leaves
    // them.
    return family == o.family && port == o.port && std::memcmp(address, o.address, sizeof address) == 0;
}

namespace {

// A datagram in a ring: its size, its sender, then its bytes, padded to 4.
// A size of all ones marks the end of the used part: the rest is at the start.
constexpr std::uint32_t kWrapMark = 0xffffffffu;
// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
constexpr std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

} // namespace

struct OscIntakeLanes::Lane {
    static constexpr std::size_t kHeader = 4 + sizeof(OscSenderKey);

    bool used = false;
    OscSenderKey sender; // of a lane of its own; the shared lane holds many
    QString host;        // the sender's text, made once per lane
    std::vector<char> ring = std::vector<char>(kLaneBytes);
    // head is the oldest record, tail the place for the next. Unwrapped, the records fill head to
    // tail; wrapped, they run from head to the end and on from 0 to tail.
    std::size_t head = 0, tail = 0;
    int count = 0;
    bool wrapped = false; // the newest datagrams lie before the oldest

    bool push(const char* data, std::size_t size, const OscSenderKey& from)
    {
        const std::size_t need = kHeader + padded(size);
        const std::size_t cap = ring.size();
        if (!wrapped) {
            if (cap - tail >= need) {
                put(tail, data, size, from);
                tail += need;
            } else if (head >= need) {
                // With fewer than 4 bytes left no mark fits; pop takes such a short rest as the
                // end too.
                if (cap - tail >= 4)
                    std::memcpy(ring.data() + tail, &kWrapMark, 4);
                put(0, data, size, from);
                tail = need;
                wrapped = true;
            } else {
                return false;
            }
        } else if (head - tail >= need) {
            // Here tail may come to equal head, which means full; wrapped tells this from empty.
            put(tail, data, size, from);
            tail += need;
        } else {
            return false;
        }
        ++count;
        return true;
    }

    // Copies the oldest datagram out and removes it.
    std::size_t pop(char* out, OscSenderKey& from)
    {
        // Starting from the mark makes a rest too short for a size count as a wrap. The lane must
        // hold a datagram.
        std::uint32_t size = kWrapMark;
        if (ring.size() - head >= 4)
            std::memcpy(&size, ring.data() + head, 4);
        if (size == kWrapMark) {
            head = 0;
            wrapped = false;
            std::memcpy(&size, ring.data(), 4);
        }
        std::memcpy(&from, ring.data() + head + 4, sizeof from);
        std::memcpy(out, ring.data() + head + kHeader, size);
        head += kHeader + padded(size);
        if (--count == 0) {
            head = tail = 0;
            wrapped = false;
            used = false;
        }
        return size;
    }

private:
    void put(std::size_t at, const char* data, std::size_t size, const OscSenderKey& from)
    {
        const auto n = static_cast<std::uint32_t>(size);
        std::memcpy(ring.data() + at, &n, 4);
        std::memcpy(ring.data() + at + 4, &from, sizeof from);
        std::memcpy(ring.data() + at + kHeader, data, size);
    }
};

OscIntakeLanes::OscIntakeLanes() : lanes_(kLanes) {}

OscIntakeLanes::~OscIntakeLanes() = default;

OscIntakeLanes::Lane* OscIntakeLanes::laneFor(const OscSenderKey& sender)
{
    Lane* free = nullptr;
    // Leaves out the shared last lane. The search goes on past a free lane, since the sender's own
    // may lie further on, and two lanes would lose its order.
    for (std::size_t k = 0; k + 1 < lanes_.size(); ++k) {
        Lane& lane = lanes_[k];
        if (lane.used && lane.sender == sender)
            return &lane;
        if (!lane.used && !free)
            free = &lane;
    }
    if (!free)
        return &lanes_.back();
    free->used = true;
    if (!(free->sender == sender) || free->host.isEmpty()) {
        free->sender = sender;
        free->host = sender.hostText();
    }
    return free;
}

bool OscIntakeLanes::push(const char* data, std::size_t size, const OscSenderKey& sender)
{
    Lane* lane = laneFor(sender);
    if (size > kLaneBytes / 2 || !lane->push(data, size, sender)) {
        // laneFor may just have claimed this lane. With nothing filed, no pop would ever free it
        // again.
        if (lane->count == 0)
            lane->used = false;
        ++dropped_;
        return false;
    }
    ++waiting_;
    return true;
}

std::optional<OscIntakeLanes::Taken> OscIntakeLanes::takeNext(char* out)
{
    for (int k = 0; k < kLanes; ++k) {
        Lane& lane = lanes_[static_cast<std::size_t>((next_ + k) % kLanes)];
        if (lane.count == 0)
            continue;
        // The turn passes to the lane after the one served: with next_ 14 and lanes 14 and 15
        // empty, lane 0 is served (k is 2) and next_ becomes 1.
        next_ = (next_ + k + 1) % kLanes;
        OscSenderKey from;
        Taken taken;
        taken.size = lane.pop(out, from);
        // The lane's own sender keeps the text made for it; the shared lane's make theirs.
        taken.host = from == lane.sender && !lane.host.isEmpty() ? lane.host : from.hostText();
        taken.port = from.port;
        --waiting_;
        return taken;
    }
    return std::nullopt;
}

std::uint64_t OscIntakeLanes::takeDropped() { return std::exchange(dropped_, 0); }

} // namespace mivo
