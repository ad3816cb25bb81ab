/*
 * Gives the breakout-room interfaces their out-of-line virtual destructors, all without any
 * cleanup of their own.
 */
#include "mivosdk/MivoSDKNewBreakoutRoomController.h"

MivoSDKBOMeetingAttendee::~MivoSDKBOMeetingAttendee() = default;
MivoSDKBOMeetingInfo::~MivoSDKBOMeetingInfo() = default;
// None of these three delegate destructors detaches its object, so replace or null it in its
// helper before destroying it.
MivoSDKBOMeetingDataHelpDelegate::~MivoSDKBOMeetingDataHelpDelegate() = default;
MivoSDKBOMeetingCreatorDelegate::~MivoSDKBOMeetingCreatorDelegate() = default;
MivoSDKBOMeetingAdminDelegate::~MivoSDKBOMeetingAdminDelegate() = default;
MivoSDKBOMeetingDataHelp::~MivoSDKBOMeetingDataHelp() = default;
MivoSDKBOMeetingCreator::~MivoSDKBOMeetingCreator() = default;
MivoSDKBOMeetingAdmin::~MivoSDKBOMeetingAdmin() = default;
MivoSDKBOMeetingAssistant::~MivoSDKBOMeetingAssistant() = default;
MivoSDKNewBreakoutRoomController::~MivoSDKNewBreakoutRoomController() = default;
