/*
 * Destroying a record delegate does not detach it; call setDelegate(nullptr) first.
 */
#include "mivosdk/MivoSDKMeetingRecordController.h"

MivoSDKMeetingRecordDelegate::~MivoSDKMeetingRecordDelegate() = default;
MivoSDKMeetingRecordController::~MivoSDKMeetingRecordController() = default;
