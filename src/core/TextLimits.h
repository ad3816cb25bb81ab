#pragma once
// The longest texts a controller can hand to the meeting. Nothing real is
// that long: a meeting's names and chat messages are far shorter, while an
// OSC datagram can carry some 65,000 characters. A longer text is refused
// where it comes in, with a log line, both by the program and by the
// simulated meeting that stands in for the meeting SDK; what keeps names
// for later (the folded-name cache) keeps none longer. So no sender can grow
// the program by sending long texts, however many.

#include <QtGlobal>

namespace mivo {

// A participant's name (also as a pattern to find one by), a breakout room's name.
inline constexpr qsizetype kLongestMeetingName = 256;
// A chat message, a Q&A answer, a message broadcast to the breakout rooms.
inline constexpr qsizetype kLongestMeetingMessage = 4096;

} // namespace mivo
