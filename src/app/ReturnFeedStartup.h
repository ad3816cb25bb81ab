#pragma once

namespace mivo {

// Places the meeting's return feed at the leading end of the bottom bar.
// Start-up, before the control window is made.
void installReturnFeed();

} // namespace mivo
