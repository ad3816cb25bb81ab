/*
 * Defines the window interface's virtual destructor out of line, as defaulted.
 */
#include "mivosdk/MivoSDKWindow.h"

MivoSDKWindow::~MivoSDKWindow() = default;
