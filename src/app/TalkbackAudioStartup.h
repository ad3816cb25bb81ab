#pragma once

namespace mivo {

// The talkback model on the program's audio side: the audio inputs' talkback
// routing (and its store), voice gating, ducking and the meeting
// microphone's suppression.
void installTalkbackWithAudio();
// The store of the talkback routing ("audioInputRoutingStore").
void registerTalkbackRoutingStore();
// The audio inputs tell the routing their channel counts and renamed identifiers.
void connectTalkbackRoutingToInputs();

} // namespace mivo
