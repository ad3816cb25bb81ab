#pragma once

namespace mivo::ui {

// Registers the Participants tab as the main window's participantManagement
// screen, over the participant registry's model and the stream manager's
// model.
void installParticipantsViews();

} // namespace mivo::ui
