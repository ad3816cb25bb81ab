#include "mivosdk/MivoSDKNewBreakoutRoomController.h"

MivoSDKBOMeetingAttendee::~MivoSDKBOMeetingAttendee() = default;
MivoSDKNewBreakoutRoomController::~MivoSDKNewBreakoutRoomController() = default;
