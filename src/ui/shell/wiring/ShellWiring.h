#pragma once
// Connects the shell to the rest of the program: the sign-in service's state
// and actions, the web-service origins, the meeting state and the settings
// document's "interfaceSettingsStore". Called once by the composition root,
// before the control window is made.

namespace mivo::ui {

struct ShellWiringOptions {
    // True when the control window's gate is to start SDK authorisation and
    // the sign-in from stored credentials itself; false when the program's
    // start-up already runs them (the sign-in side's own start).
    bool gateStartsAuthorisation = false;
};

void installShellServices(const ShellWiringOptions& options = {});
// Drops the connections (tests, shut-down).
void removeShellServices();

} // namespace mivo::ui
