#pragma once

namespace mivo {

// When ducking starts: while a channel is open, or while voice is detected.
enum class DuckingTrigger : int { channelOpen = 0, audioDetected = 1 };

} // namespace mivo
