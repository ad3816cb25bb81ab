#include "mivosdk/MivoSDKQAController.h"

MivoSDKQAControllerDelegate::~MivoSDKQAControllerDelegate() = default;
MivoSDKQAController::~MivoSDKQAController() = default;
