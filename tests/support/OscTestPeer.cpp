/*
 * Finds UDP ports for tests and implements an OSC peer on liblo. The constructor starts a server
 * thread whose handler turns each message into a Received record and appends it to a list. The
 * test thread reads that list through received, count and waitFor, and one mutex guards it on both
 * sides. Sending does not go through the server thread: send builds an OSC message from the
 * variants, and sendRaw passes bytes on unchanged.
 */
#include "support/OscTestPeer.h"

#include "support/TestSupport.h"

#include <QFile>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mivo::test {

namespace {
// Binding to every local address also fails when the port is taken on just one of them, such as
// loopback. The socket is closed again, so the answer holds only for this moment.
bool udpPortBindable(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
} // namespace

std::uint16_t freeUdpPort()
{
    // Ports below the kernel's ephemeral range (32768 and up): a port handed out
    // here is not taken meanwhile by another test's socket bound to port 0, so a
    // program started a moment later still finds it free.
    static std::atomic<unsigned> sequence{0};
    // The process id spreads test processes running side by side over the range, and the sequence
    // number spreads the calls within one process.
    const unsigned start = (static_cast<unsigned>(::getpid()) * 7919u + sequence.fetch_add(1) * 104729u) % 12000u;
    for (unsigned i = 0; i < 12000u; ++i) {
        // 37 shares no factor with 12000, so the loop tries each port from 20000 to 31999 once.
        // From start 11990 it tries 31990 and then 20027.
        const auto port = static_cast<std::uint16_t>(20000u + (start + i * 37u) % 12000u);
        if (udpPortBindable(port))
            return port;
    }
    return 0;
}

bool udpPortBound(std::uint16_t port)
{
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The kernel's tables show the local address as hexadecimal "address:port", with four
        // upper-case digits: port 9000 is looked up as ":2328", port 80 as ":0050". The colon
        // keeps the match to the whole port.
        const QByteArray suffix = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 1 && fields[1].endsWith(suffix))
                return true;
        }
    }
    return false;
}

struct OscTestPeer::Impl {
    lo_server_thread thread = nullptr;
    mutable std::mutex mutex;
    std::vector<Received> received;

    // Called on liblo's server thread, with the Impl as user data.
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* user);
};

int OscTestPeer::Impl::onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* user)
{
    auto* d = static_cast<Impl*>(user);
    Received r;
    r.at = std::chrono::steady_clock::now();
    r.path = QString::fromUtf8(path);
    r.types = QString::fromLatin1(types);
    // Argument pointers are only 4-byte aligned: copy the bytes out.
    auto read = [](const lo_arg* a, auto v) {
        std::memcpy(&v, a, sizeof v);
        return v;
    };
    for (int k = 0; k < argc; ++k) {
        switch (types[k]) {
        case 'i':
            r.args.push_back(read(argv[k], std::int32_t{}));
            break;
        case 'h':
            r.args.push_back(static_cast<qlonglong>(read(argv[k], std::int64_t{})));
            break;
        case 'f':
            r.args.push_back(read(argv[k], float{}));
            break;
        case 'd':
            r.args.push_back(read(argv[k], double{}));
            break;
        case 's':
        case 'S':
            r.args.push_back(QString::fromUtf8(reinterpret_cast<const char*>(argv[k])));
            break;
        case 'b':
            r.args.push_back(QByteArray(static_cast<const char*>(lo_blob_dataptr(argv[k])),
                                        static_cast<qsizetype>(lo_blob_datasize(argv[k]))));
            break;
        // T and F carry no argument bytes; the type tag is the value.
        case 'T':
            r.args.push_back(true);
            break;
        case 'F':
            r.args.push_back(false);
            break;
        default:
            // An empty variant holds the place of other types, so args[k] still belongs to
            // types[k].
            r.args.push_back(QVariant());
            break;
        }
    }
    std::lock_guard lock(d->mutex);
    d->received.push_back(std::move(r));
    return 0;
}

OscTestPeer::OscTestPeer() : d_(std::make_unique<Impl>())
{
    // Another process can take the port between the check in freeUdpPort and the bind here, so a
    // failed start is tried again with a new port.
    for (int attempt = 0; attempt < 20 && !d_->thread; ++attempt) {
        const QByteArray port = QByteArray::number(freeUdpPort());
        d_->thread = lo_server_thread_new(port.constData(), nullptr);
    }
    if (!d_->thread)
        return;
    port_ = static_cast<std::uint16_t>(lo_server_thread_get_port(d_->thread));
    // Null path and types match every message. The handler is added before the thread starts, so
    // the first message already reaches it.
    lo_server_thread_add_method(d_->thread, nullptr, nullptr, &Impl::onMessage, d_.get());
    lo_server_thread_start(d_->thread);
}

OscTestPeer::~OscTestPeer()
{
    if (d_->thread) {
        // The thread must stop before Impl goes away, because the handler writes into it.
        lo_server_thread_stop(d_->thread);
        lo_server_thread_free(d_->thread);
    }
}

// The variant's stored type picks the OSC type: an int 5 goes out as int32, a double as a 64-bit
// double. Types without a case, such as an unsigned int, go out as their text.
bool OscTestPeer::send(std::uint16_t toPort, const QString& path, const QVariantList& args)
{
    lo_address to = lo_address_new("127.0.0.1", QByteArray::number(toPort).constData());
    lo_message m = lo_message_new();
    for (const auto& a : args) {
        switch (a.metaType().id()) {
        case QMetaType::Int:
            lo_message_add_int32(m, a.toInt());
            break;
        case QMetaType::LongLong:
            lo_message_add_int64(m, a.toLongLong());
            break;
        case QMetaType::Float:
            lo_message_add_float(m, a.toFloat());
            break;
        case QMetaType::Double:
            lo_message_add_double(m, a.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = a.toByteArray();
            lo_blob blob = lo_blob_new(static_cast<int32_t>(b.size()), b.constData());
            lo_message_add_blob(m, blob);
            // The message has its own copy of the bytes, so the blob can be freed before sending.
            lo_blob_free(blob);
            break;
        }
        case QMetaType::Bool:
            if (a.toBool())
                lo_message_add_true(m);
            else
                lo_message_add_false(m);
            break;
        default:
            lo_message_add_string(m, a.toString().toUtf8().constData());
            break;
        }
    }
    const int rc = lo_send_message(to, path.toUtf8().constData(), m);
    lo_message_free(m);
    lo_address_free(to);
    // Success means the datagram was handed to the system; UDP does not tell whether it arrived.
    return rc >= 0;
}

bool OscTestPeer::sendRaw(std::uint16_t toPort, const QByteArray& datagram)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(toPort);
    const ssize_t n = ::sendto(fd, datagram.constData(), static_cast<std::size_t>(datagram.size()), 0,
                               reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
    return n == datagram.size();
}

std::vector<OscTestPeer::Received> OscTestPeer::received() const
{
    std::lock_guard lock(d_->mutex);
    // Returns a copy made under the lock, so the caller can walk it while messages keep arriving.
    return d_->received;
}

std::size_t OscTestPeer::count(const QString& path) const
{
    std::lock_guard lock(d_->mutex);
    std::size_t n = 0;
    for (const auto& r : d_->received)
        n += r.path == path ? 1 : 0;
    return n;
}

// Messages that came before the call count too; call clear first to wait for a new one.
bool OscTestPeer::waitFor(const QString& path, std::chrono::milliseconds timeout) const
{
    return waitUntil([&]() { return count(path) > 0; }, timeout);
}

void OscTestPeer::clear()
{
    std::lock_guard lock(d_->mutex);
    d_->received.clear();
}

} // namespace mivo::test
