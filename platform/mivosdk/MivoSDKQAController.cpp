/*
 * Supplies out-of-line destructors for the question-and-answer types; a delegate must be detached
 * before its runs.
 */
#include "mivosdk/MivoSDKQAController.h"

MivoSDKQuestionInfo::~MivoSDKQuestionInfo() = default;
MivoSDKAnswerInfo::~MivoSDKAnswerInfo() = default;
MivoSDKQAControllerDelegate::~MivoSDKQAControllerDelegate() = default;
MivoSDKQAController::~MivoSDKQAController() = default;
