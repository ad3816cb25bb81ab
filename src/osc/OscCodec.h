#pragma once
// OSC 1.0 packets: decoding of received datagrams (messages and bundles,
// time tags ignored) and building of messages to send. Message bodies are
// read by liblo; bundles are unpacked here, with bounds checked on every
// element and a limit on nesting; messages to send are written here in one
// buffer, byte for byte as liblo writes them.

#include "osc/OscTypes.h"

#include <cstddef>
#include <functional>
#include <string>

typedef void* lo_message;

namespace mivo {

// Bundles nested deeper than this are refused.
inline constexpr int kMaxOscBundleDepth = 16;

struct OscDecodeResult {
    int messages = 0;   // messages handed to the sink
    int refused = 0;    // messages or bundle elements that could not be read
    QString firstError; // why the first refused one was refused
};

// Decodes one datagram. Every message found (the datagram itself, or each
// message inside a bundle, in order) goes to `sink` at once, whatever its
// bundle's time tag. Never reads outside [data, data + size).
OscDecodeResult decodeOscPacket(const char* data, std::size_t size,
                                const std::function<void(OscMessage&&)>& sink);

// Decodes one message body; false (with `error`) when it is malformed.
bool decodeOscMessage(const char* data, std::size_t size, OscMessage& out, QString* error = nullptr);

// A liblo message holding `values` (free it with lo_message_free).
lo_message makeLoMessage(const OscValues& values);

// The serialised datagram of a message, as the UDP client sends it.
QByteArray encodeOscMessage(const OscMessage& message);
// The same written into `out` (its old content replaced, its room reused).
void encodeOscMessageInto(const OscMessage& message, std::string& out);
// The same made by liblo (the reference the tests hold the encoder to;
// liblo leaves out a blob of size 0, which it cannot make).
QByteArray encodeOscMessageWithLiblo(const OscMessage& message);

} // namespace mivo
