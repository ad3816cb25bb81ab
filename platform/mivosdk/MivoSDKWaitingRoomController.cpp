/*
 * Defines the destructors of both waiting-room interfaces out of line, as defaulted.
 */
#include "mivosdk/MivoSDKWaitingRoomController.h"

MivoSDKWaitingRoomControllerDelegate::~MivoSDKWaitingRoomControllerDelegate() = default;
MivoSDKWaitingRoomController::~MivoSDKWaitingRoomController() = default;
