/*
 * Both overrides end in logMessage; the printf-style one first formats its arguments into a
 * QString.
 */
#include "LibraryLogger.h"

#include "core/Logging.h"

#include <cstdarg>

namespace mivo {

void MOSCLoggingLibraryLogger::logMessageWithLevel(int level, const QString& message) { logMessage(level, message); }

void MOSCLoggingLibraryLogger::logMessageWithLevelFormat(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Text passed for %s is read as UTF-8.
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    logMessage(level, text);
}

} // namespace mivo
