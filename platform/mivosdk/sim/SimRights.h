#pragma once
// The rights part of the simulated meeting: who may act as host, and the
// host rights the action controller hands over or takes back.

#include "mivosdk/sim/SimCore.h"

namespace mivosdk::sim {

class SimRights final : public SimPart {
public:
    using SimPart::SimPart;

    MivoSDKError makeHost(MivoSDKUserID userID);
    MivoSDKError assignCoHost(MivoSDKUserID userID);
    MivoSDKError revokeCoHost(MivoSDKUserID userID);
    bool canReclaimHost();
    MivoSDKError reclaimHost();
    MivoSDKError expelUser(MivoSDKUserID userID);

    // The local user started the meeting (or joined with the host's role)
    // and may reclaim the host role.
    void setStartedByMe(bool v) { startedByMe_ = v; }

private:
    bool startedByMe_ = false;
};

} // namespace mivosdk::sim
