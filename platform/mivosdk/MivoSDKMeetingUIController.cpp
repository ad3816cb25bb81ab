/*
 * Defines the virtual destructor that lets an implementation be deleted through its base.
 */
#include "mivosdk/MivoSDKMeetingUIController.h"

MivoSDKMeetingUIController::~MivoSDKMeetingUIController() = default;
