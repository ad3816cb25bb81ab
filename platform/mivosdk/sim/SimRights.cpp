#include "mivosdk/sim/SimRights.h"

#include "mivosdk/sim/SimRoster.h"

namespace mivosdk::sim {

using Right = SimCore::Right;

MivoSDKError SimRights::makeHost(MivoSDKUserID userID)
{
    if (auto err = core_.enter("makeHost", Right::Host))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == core_.me)
        return MivoSDKError_Success;
    roster().setRole(target->userID, UserRole_Host);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::assignCoHost(MivoSDKUserID userID)
{
    if (auto err = core_.enter("assignCoHost", Right::Host))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == core_.me || target->role == UserRole_Host)
        return MivoSDKError_WrongUsage;
    roster().setRole(target->userID, UserRole_CoHost);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::revokeCoHost(MivoSDKUserID userID)
{
    if (auto err = core_.enter("revokeCoHost", Right::Host))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target->role != UserRole_CoHost)
        return MivoSDKError_WrongUsage;
    roster().setRole(target->userID, UserRole_Attendee);
    return MivoSDKError_Success;
}

bool SimRights::canReclaimHost()
{
    return core_.live() && core_.me->role != UserRole_Host && startedByMe_;
}

MivoSDKError SimRights::reclaimHost()
{
    if (auto err = core_.enter("reclaimHost"))
        return *err;
    if (!canReclaimHost())
        return MivoSDKError_NoPermission;
    roster().setRole(core_.me->userID, UserRole_Host);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::expelUser(MivoSDKUserID userID)
{
    if (auto err = core_.enter("expelUser", Right::HostOrCoHost))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == core_.me)
        return MivoSDKError_WrongUsage;
    if (target->role == UserRole_Host)
        return MivoSDKError_NoPermission;
    roster().removeUser(target->userID);
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim
