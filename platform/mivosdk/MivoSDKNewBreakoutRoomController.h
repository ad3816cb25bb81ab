#pragma once
// Breakout rooms, as far as the local user's place in them goes.

#include "mivosdk/MivoSDKDef.h"

class MivoSDKBOMeetingAttendee {
public:
    virtual ~MivoSDKBOMeetingAttendee();
    virtual bool isCanReturnMainSession() const = 0;
};

class MivoSDKNewBreakoutRoomController {
public:
    virtual ~MivoSDKNewBreakoutRoomController();
    // The local user is in a breakout room.
    virtual bool isInBOMeeting() const = 0;
    // Null while the local user is no breakout-room attendee.
    virtual MivoSDKBOMeetingAttendee* getBOMeetingAttendee() = 0;
};
