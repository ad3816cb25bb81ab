#pragma once
// Talkback's places in the program's start-up and quit (src/app calls them
// in its fixed order).

namespace mivo {

// Makes the talkback model and installs it as the shared talkback model
// (before the settings document loads, so that its store finds its owner).
void installTalkback();
// Names the owner of "talkbackStore" (before the settings document loads).
void registerTalkbackStore();
// The start-up step "TalkbackViewModel": the nine talkback commands.
void registerTalkbackMessages();
// The quit sequence's first step: every talkback session ends.
void endTalkbackForQuit();

} // namespace mivo
