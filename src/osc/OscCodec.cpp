/*
 * Turns OSC packets into OscMessage values and back. Decoding walks a packet element by element,
 * going down into nested bundles, and hands each well-formed message to the caller's sink while
 * counting what it refuses; liblo parses the single message. Encoding has two routes: one builds a
 * liblo message and serialises it, the other writes the wire bytes straight into a string that the
 * caller can reuse. Nothing is kept between calls.
 */
#include "osc/OscCodec.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

namespace mivo {

namespace {

// The NUL is one of the eight bytes compared, so a longer word that merely begins with #bundle is
// not taken for a bundle.
constexpr char kBundleHead[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};

// Reads byte by byte, so neither the machine's byte order nor the alignment of p matters: 00 00 00
// 14 gives 20. The caller makes sure that four bytes are there.
std::uint32_t readBigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

QString loErrorText(int code)
{
    switch (code) {
    case LO_ESIZE:
        return QStringLiteral("bad size");
    case LO_EINVALIDTYPE:
        return QStringLiteral("missing type tags");
    case LO_EBADTYPE:
        return QStringLiteral("unknown type tag");
    case LO_ETERM:
        return QStringLiteral("string without terminator");
    case LO_EPAD:
        return QStringLiteral("bad padding");
    case LO_EINVALIDBUND:
        return QStringLiteral("invalid bundle");
    case LO_EINVALIDTIME:
        return QStringLiteral("invalid time tag");
    case LO_EINVALIDPATH:
        return QStringLiteral("invalid address");
    default:
        return QStringLiteral("malformed message (%1)").arg(code);
    }
}

// liblo's argument pointers point into the message body, which is only
// 4-byte aligned: read every value by copying its bytes.
template <class T>
T readArg(const lo_arg* a)
{
    T v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

// Copies one liblo argument into a value that owns its data, since the argument's memory goes when
// the message is freed. liblo has already put numbers into host byte order, so no swapping is done
// here.
OscValue fromLoArg(char type, const lo_arg* a)
{
    OscValue v;
    v.tag = type;
    switch (type) {
    case 'i':
        v.i = readArg<std::int32_t>(a);
        break;
    case 'h':
        v.i = readArg<std::int64_t>(a);
        break;
    case 'f':
        v.d = readArg<float>(a);
        break;
    case 'd':
        v.d = readArg<double>(a);
        break;
    case 's':
    case 'S':
        v.s = QString::fromUtf8(reinterpret_cast<const char*>(a));
        break;
    case 'c':
        // A char travels as a 32-bit word; only its low byte is kept, as 0 to 255 and never
        // negative.
        v.i = static_cast<unsigned char>(readArg<std::int32_t>(a) & 0xff);
        break;
    case 'b': {
        const auto size = static_cast<qsizetype>(lo_blob_datasize(const_cast<lo_arg*>(a)));
        v.b = QByteArray(static_cast<const char*>(lo_blob_dataptr(const_cast<lo_arg*>(a))), size);
        break;
    }
    case 'm':
        v.b = QByteArray(reinterpret_cast<const char*>(a), 4);
        break;
    case 't': {
        const auto sec = readArg<std::uint32_t>(a);
        std::uint32_t frac;
        std::memcpy(&frac, reinterpret_cast<const char*>(a) + 4, sizeof frac);
        // Seconds go in the upper half and the fraction in the lower: 1 second and 0x80000000 give
        // 0x180000000. Both encoders split or write the value the same way.
        v.i = static_cast<std::int64_t>((std::uint64_t(sec) << 32) | frac);
        break;
    }
    case 'T':
        v.i = 1;
        break;
    // These tags have no argument bytes, so the pointer is not read; the tag alone carries the
    // meaning.
    case 'F':
    case 'N':
    case 'I':
        break;
    default:
        v.tag = 'N';
        break;
    }
    return v;
}

// Handles one element, either a bundle or a message, and calls itself for what a bundle holds.
// Messages reach the sink as they are met, so those ahead of a broken element stay delivered. A
// refused message does not stop its siblings, but a bad element size ends its bundle, because the
// start of the next element is then unknown.
void decodeElement(const char* data, std::size_t size, int depth, const std::function<void(OscMessage&&)>& sink,
                   OscDecodeResult& result)
{
    // Every refusal is counted, but only the first reason is kept.
    auto refuse = [&](QString why) {
        ++result.refused;
        if (result.firstError.isEmpty())
            result.firstError = std::move(why);
    };
    if (size >= sizeof kBundleHead && std::memcmp(data, kBundleHead, sizeof kBundleHead) == 0) {
        // The outermost bundle has depth 0, so exactly kMaxOscBundleDepth levels are accepted. The
        // limit bounds the recursion that a packet can cause.
        if (depth >= kMaxOscBundleDepth) {
            refuse(QStringLiteral("bundles nested deeper than %1").arg(kMaxOscBundleDepth));
            return;
        }
        // Head and time tag take 16 bytes. A bundle of just that size is valid and empty: it
        // delivers nothing and refuses nothing.
        if (size < 16 || size % 4 != 0) {
            refuse(QStringLiteral("truncated bundle"));
            return;
        }
        // The time tag (8 bytes after the head) is ignored: everything is delivered now.
        std::size_t pos = 16;
        while (pos < size) {
            if (size - pos < 4) {
                refuse(QStringLiteral("truncated bundle element"));
                return;
            }
            const std::uint32_t len = readBigEndian32(data + pos);
            pos += 4;
            // Comparing with the bytes left, rather than adding len to pos, cannot overflow. It
            // also keeps pos at or below size, which the subtractions in this loop rely on. With a
            // length of 12 at offset 16, the element fills 20 to 31 and the next length is read at
            // 32.
            if (len == 0 || len % 4 != 0 || len > size - pos) {
                refuse(QStringLiteral("bundle element of bad size"));
                return;
            }
            decodeElement(data + pos, len, depth + 1, sink, result);
            pos += len;
        }
        return;
    }
    OscMessage m;
    QString error;
    if (!decodeOscMessage(data, size, m, &error)) {
        refuse(error);
        return;
    }
    ++result.messages;
    sink(std::move(m));
}

} // namespace

// Decodes a single message, not a bundle. On failure it returns false, leaves `out` as it was and
// sets `error` if one was given; on success the old values in `out` are replaced.
bool decodeOscMessage(const char* data, std::size_t size, OscMessage& out, QString* error)
{
    auto fail = [&](QString why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    // Must come first: the next check reads data[0], which an empty input does not have.
    if (size < 4 || size % 4 != 0)
        return fail(QStringLiteral("bad size"));
    if (data[0] != '/')
        return fail(QStringLiteral("address must start with /"));
    // The search stops at size, so an address without a NUL is never read past the input; a result
    // equal to size means none was found.
    const std::size_t pathLen = strnlen(data, size);
    if (pathLen == size)
        return fail(QStringLiteral("string without terminator"));
    int result = 0;
    // liblo copies the bytes before it touches them; the input stays unchanged.
    lo_message msg = lo_message_deserialise(const_cast<char*>(data), size, &result);
    if (!msg)
        return fail(loErrorText(result));
    // Frees the message on every way out. The types and arguments fetched below belong to it, so
    // they must be copied before this goes out of scope.
    std::unique_ptr<void, void (*)(lo_message)> guard(msg, lo_message_free);
    out.address = QString::fromUtf8(data, static_cast<qsizetype>(pathLen));
    out.values.clear();
    const int argc = lo_message_get_argc(msg);
    const char* types = lo_message_get_types(msg);
    lo_arg** argv = lo_message_get_argv(msg);
    out.values.reserve(static_cast<std::size_t>(argc));
    for (int k = 0; k < argc; ++k)
        out.values.push_back(fromLoArg(types[k], argv[k]));
    return true;
}

// The sink runs during this call, in packet order, and not at all for an empty packet, which
// counts as one refusal.
OscDecodeResult decodeOscPacket(const char* data, std::size_t size, const std::function<void(OscMessage&&)>& sink)
{
    OscDecodeResult result;
    if (!data || size == 0) {
        result.refused = 1;
        result.firstError = QStringLiteral("empty packet");
        return result;
    }
    decodeElement(data, size, 0, sink, result);
    return result;
}

// The caller owns the result and must release it with lo_message_free. A tag not listed goes in as
// nil, so later values keep their positions.
lo_message makeLoMessage(const OscValues& values)
{
    lo_message m = lo_message_new();
    for (const auto& v : values) {
        switch (v.tag) {
        case 'i':
            lo_message_add_int32(m, static_cast<int32_t>(v.i));
            break;
        case 'h':
            lo_message_add_int64(m, v.i);
            break;
        case 'f':
            lo_message_add_float(m, static_cast<float>(v.d));
            break;
        case 'd':
            lo_message_add_double(m, v.d);
            break;
        case 's':
            lo_message_add_string(m, v.s.toUtf8().constData());
            break;
        case 'S':
            lo_message_add_symbol(m, v.s.toUtf8().constData());
            break;
        case 'c':
            lo_message_add_char(m, static_cast<char>(v.i));
            break;
        case 'b': {
            // liblo makes no blob of size 0 (it gives none, and adding none crashes).
            lo_blob blob = lo_blob_new(static_cast<int32_t>(v.b.size()), v.b.constData());
            if (blob) {
                lo_message_add_blob(m, blob);
                lo_blob_free(blob);
            }
            break;
        }
        case 'm': {
            uint8_t midi[4] = {0, 0, 0, 0};
            // At most four bytes are taken; a shorter value leaves the rest zero.
            std::memcpy(midi, v.b.constData(), static_cast<std::size_t>(std::min<qsizetype>(4, v.b.size())));
            lo_message_add_midi(m, midi);
            break;
        }
        case 't': {
            lo_timetag t;
            t.sec = static_cast<uint32_t>(static_cast<std::uint64_t>(v.i) >> 32);
            t.frac = static_cast<uint32_t>(static_cast<std::uint64_t>(v.i) & 0xffffffffu);
            lo_message_add_timetag(m, t);
            break;
        }
        case 'T':
            lo_message_add_true(m);
            break;
        case 'F':
            lo_message_add_false(m);
            break;
        case 'I':
            lo_message_add_infinitum(m);
            break;
        default:
            lo_message_add_nil(m);
            break;
        }
    }
    return m;
}

QByteArray encodeOscMessageWithLiblo(const OscMessage& message)
{
    lo_message m = makeLoMessage(message.values);
    const QByteArray path = message.address.toUtf8();
    std::size_t size = 0;
    // Given no buffer, liblo allocates one of the right size, which is ours to free once its bytes
    // are copied.
    void* data = lo_message_serialise(m, path.constData(), nullptr, &size);
    QByteArray out(static_cast<const char*>(data), static_cast<qsizetype>(size));
    std::free(data);
    lo_message_free(m);
    return out;
}

namespace {

// Appends `n` zero bytes, and as many more as bring `out` to a multiple of four.
void padTo4(std::string& out, std::size_t n)
{
    out.append(n, '\0');
    out.append((4 - out.size() % 4) % 4, '\0');
}

// Text as OSC carries it: UTF-8, up to a NUL it may hold, then its NUL and
// padding. ASCII (almost every address and name) is narrowed in place.
void appendOscText(std::string& out, const QString& text)
{
    const char16_t* p = QStringView(text).utf16();
    const qsizetype n = text.size();
    qsizetype k = 0;
    while (k < n && p[k] != 0 && p[k] < 0x80)
        ++k;
    if (k == n || p[k] == 0) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(k));
        char* to = out.data() + at;
        for (qsizetype c = 0; c < k; ++c)
            to[c] = static_cast<char>(p[c]);
    } else {
        // A non-ASCII character takes several bytes, so the text is converted whole and then cut
        // at its first NUL; a NUL left inside would make a reader look for the next field too
        // early.
        QByteArray bytes = text.toUtf8();
        if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
            bytes.truncate(nul);
        out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    padTo4(out, 1);
}

// Writes the low `bytes` bytes of v, highest first: 1234 in four bytes is 00 00 04 D2. `bytes` may
// be at most 8, the size of the buffer.
void appendBigEndian(std::string& out, std::uint64_t v, int bytes)
{
    char word[8];
    for (int k = 0; k < bytes; ++k)
        word[k] = static_cast<char>((v >> (8 * (bytes - 1 - k))) & 0xff);
    out.append(word, static_cast<std::size_t>(bytes));
}

// The tag a value goes out with: its own when OSC knows it, nil otherwise.
char wireTag(const OscValue& v)
{
    switch (v.tag) {
    case 'i': case 'h': case 'f': case 'd': case 's': case 'S': case 'c':
    case 'b': case 'm': case 't': case 'T': case 'F': case 'I': case 'N':
        return v.tag;
    default:
        return 'N';
    }
}

} // namespace

// Lays out the address, the type tags after a comma, then the data, each padded to four bytes.
// Address /a with the int 5 gives 12 bytes: /a and two NULs, ",i" and two NULs, then 00 00 00 05.
void encodeOscMessageInto(const OscMessage& message, std::string& out)
{
    // Written in place, in one pass; the buffer's room is reused from call to
    // call, so a message costs no allocation once the buffer has grown.
    out.clear();
    appendOscText(out, message.address);
    out.push_back(',');
    for (const OscValue& v : message.values)
        out.push_back(wireTag(v));
    padTo4(out, 1);
    for (const OscValue& v : message.values) {
        switch (wireTag(v)) {
        case 'i':
        case 'c':
            // Keeps the low 32 bits, so -1 goes out as FF FF FF FF.
            appendBigEndian(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(v.i)), 4);
            break;
        case 'h':
        case 't':
            appendBigEndian(out, static_cast<std::uint64_t>(v.i), 8);
            break;
        case 'f': {
            const float f = static_cast<float>(v.d);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, 4);
            appendBigEndian(out, bits, 4);
            break;
        }
        case 'd': {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v.d, 8);
            appendBigEndian(out, bits, 8);
            break;
        }
        case 's':
        case 'S':
            appendOscText(out, v.s);
            break;
        case 'b':
            // The length counts the real bytes, not the padding: a blob of 5 takes 4 + 5 + 3 = 12
            // bytes, and an empty one is just its zero length.
            appendBigEndian(out, static_cast<std::uint32_t>(v.b.size()), 4);
            out.append(v.b.constData(), static_cast<std::size_t>(v.b.size()));
            padTo4(out, 0);
            break;
        case 'm': {
            const std::size_t have = static_cast<std::size_t>(std::min<qsizetype>(4, v.b.size()));
            out.append(v.b.constData(), have);
            out.append(4 - have, '\0');
            break;
        }
        default:
            break;
        }
    }
}

QByteArray encodeOscMessage(const OscMessage& message)
{
    std::string bytes;
    encodeOscMessageInto(message, bytes);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace mivo
