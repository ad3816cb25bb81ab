#pragma once
// The library's SRT channels, in the operator's order, and the caller
// auto-accept switch. Main thread. Views observe `outputs`: every write,
// also of an unchanged list, publishes a change. The channels are
// destinations of the library: every write also tells the library that its
// destinations changed, so each output's destination list follows at once.

#include "misolib/SRTOutput.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>

#include <memory>
#include <vector>

namespace mivo {

using MISOLibSRTOutputPtr = std::shared_ptr<MISOLibSRTOutput>;
using MISOLibSRTOutputList = std::vector<MISOLibSRTOutputPtr>;

class MISOLibSRTManager : public SharedInstance<MISOLibSRTManager> {
public:
    MISOLibSRTManager();
    ~MISOLibSRTManager();

    static MISOLibSRTManager& sharedManager() { return shared(); }

    Observable<MISOLibSRTOutputList> outputs{{}, NotifyPolicy::OnEveryAssignment};
    Observable<bool> autoAcceptCallerConnections{false};

    // Appends a channel (null is ignored).
    void addOutput(MISOLibSRTOutputPtr output);
    // Removes the channel and destroys it; unknown channels are ignored.
    void removeOutput(MISOLibSRTOutputPtr output);
    // Gives a channel a new name; the destination lists show it at once.
    void renameOutput(const MISOLibSRTOutputPtr& output, const QString& deviceName);
    // Destroys every channel and empties the list (quit sequence).
    void destroyAllOutputs();

    // Store entries this program could not read (a newer archive, one too
    // large), kept as stored so that the next save writes them back.
    std::vector<QString> unreadableStoreEntries;

    // The first channel with exactly this name, or null.
    MISOLibSRTOutputPtr firstOutputWithDeviceName(const QString& deviceName) const;

private:
    Subscription destinationsReport_;
};

} // namespace mivo
