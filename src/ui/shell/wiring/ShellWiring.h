#pragma once
// Connects the shell to the rest of the program: the sign-in service's state
// and actions, the web-service origins, the meeting state and the settings
// document's "interfaceSettingsStore". Called by the composition root.

namespace mivo::ui {

struct ShellWiringOptions {
    // True when the control window's gate is to start SDK authorisation and
    // the sign-in from stored credentials itself; false when the program's
    // start-up already runs them (the sign-in side's own start).
    bool gateStartsAuthorisation = false;
};

// The sign-in state, actions and web addresses the views use (with windows).
void installShellServices(const ShellWiringOptions& options = {});
// Makes InterfaceSettings the owner of "interfaceSettingsStore"; call before
// the settings document loads (also without windows). False when the
// settings document is not part of the build.
bool registerShellSettingsStore();
// Drops the connections (tests, shut-down).
void removeShellServices();

} // namespace mivo::ui
