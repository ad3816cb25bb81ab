#pragma once
// The logger protocol of the output library. The program hands the library
// its logger at start-up (the composition root's adapter to the program's
// log); until then library lines go nowhere.

#include <QString>

namespace mivo {

class MISOLibLogger {
public:
    virtual ~MISOLibLogger() = default;
    // Both may be called from any thread.
    virtual void logMessageWithLevel(int level, const QString& message) = 0;
    virtual void logMessageWithLevelFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
};

} // namespace mivo
