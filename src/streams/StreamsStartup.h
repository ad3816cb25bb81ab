#pragma once
// The streams' place in the program: the owner of "streamStore" and the
// settings document's steps around a load that concern the outputs.

#include <QString>

namespace mivo {

struct SettingsDocumentHooks;
class StreamManagerModel;

// Names the program's stream model (StreamManagerModel::shared()) as the
// owner of "streamStore". Before the document loads.
void registerStreamSettingsStore();
// Fills the document's hooks "ensure one stream" and "relink outputs", and
// gives the model its default way to grow the list when no stream manager
// has set one.
void installStreamDocumentHooks(SettingsDocumentHooks& hooks);

// Appends default outputs ("MivoISO <n>") until the list holds `count`
// (at most the model's maximum). Main thread.
void addDefaultStreamsUpTo(StreamManagerModel& model, int count);
// After a load: every stream on an SRT output takes the SRT manager's
// channel of the same name (its own change handling runs).
void relinkSRTOutputs(StreamManagerModel& model);

} // namespace mivo
