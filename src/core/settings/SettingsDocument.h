#pragma once
// What the application and its menu call on the settings document.

#include <QString>

namespace mivo::SettingsDocument {

// Start-up: restores every store from the default document (or the legacy
// one). Creating the document also starts its 20-second autosave.
bool loadAtStartUp();
// Quit: saves once more and stops saving for the rest of the run.
void saveAtShutDown();

// Menu "Export…": writes the whole document to `path` (".miso" is added
// when the name has no suffix). Returns whether the file was written.
bool exportTo(const QString& path);
// Menu "Import…": reads a ".miso" (or older ".mosc") document.
bool importFrom(const QString& path);
// Menu "Clear settings": deletes the configuration and quits.
void clearSettingsAndQuit();

// File dialog name filters.
QString exportNameFilter();
QString importNameFilter();

} // namespace mivo::SettingsDocument
