/*
 * Defines the polling interfaces' destructors here, so under the Itanium C++ ABI their vtables are
 * emitted once, in this unit.
 */
#include "mivosdk/MivoSDKMeetingPollingController.h"

MivoSDKPollingItem::~MivoSDKPollingItem() = default;
MivoSDKPollingQuestionItem::~MivoSDKPollingQuestionItem() = default;
MivoSDKPollingAnswerResultItem::~MivoSDKPollingAnswerResultItem() = default;
MivoSDKMeetingPollingControllerDelegate::~MivoSDKMeetingPollingControllerDelegate() = default;
MivoSDKMeetingPollingController::~MivoSDKMeetingPollingController() = default;
