#pragma once
// The SRT store of the settings document ("srtStore"): the SRT manager's
// caller auto-accept switch and its channels, each as the Base64 text of
// its archive, in the manager's order.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace mivo {

class MISOLibSRTManager;

inline constexpr int kMaxStoredSRTOutputs = 1024;

// The store's compact JSON text (keys sorted); none with `error` set when a
// channel cannot be archived.
std::optional<QString> encodeSRTStore(const MISOLibSRTManager& manager, QString* error);

// Applies the store to the manager, logging its failures. A channel whose
// name the manager already holds is not added again, so importing the same
// document twice gives each channel once. Channels already held stay.
void loadSRTStore(const QJsonObject& store, MISOLibSRTManager& manager);

} // namespace mivo
