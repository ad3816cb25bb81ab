#pragma once
// The command browser's one door into the OSC engine and the settings
// document: the program's `CommandEngine`, and the catalogue's product filter.

#include "CommandEngine.h"

#include <memory>

namespace mivo::oscbrowser {

// The shared OSC engine and settings document, behind `CommandEngine`.
std::shared_ptr<CommandEngine> makeEngineAdapter();

// The engine's reading of a catalogue row's App cell: empty, or one of its
// white-space separated codes is "ISO" in any letter case.
bool includesCurrentProduct(const QString& app);

} // namespace mivo::oscbrowser
