#pragma once
// The SRT store of the settings document ("srtStore"): the SRT manager's
// caller auto-accept switch and its channels, each as the Base64 text of
// its archive, in the manager's order. The SRT manager owns the store and
// registers it with the document like every other owner.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace mivo {

class MISOLibSRTManager;

inline constexpr int kMaxStoredSRTOutputs = 1024;

// The store; none with `error` set when a channel cannot be archived.
std::optional<QJsonObject> encodeSRTStore(const MISOLibSRTManager& manager, QString* error);

// Applies the store to the manager, logging its failures. A channel whose
// name the manager already holds is not added again, so importing the same
// document twice gives each channel once. Channels already held stay.
void loadSRTStore(const QJsonObject& store, MISOLibSRTManager& manager);

// Names the shared SRT manager as the owner of "srtStore" (before the
// document loads). A failure inside the store is logged by the store itself.
bool registerSRTSettingsStore();

} // namespace mivo
