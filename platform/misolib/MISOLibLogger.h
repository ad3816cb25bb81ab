#pragma once
// The logger protocol of the output library. The program hands the library
// its logger at start-up; until then library lines go nowhere.

#include <QString>

namespace mivo {

class MISOLibLogger {
public:
    virtual ~MISOLibLogger() = default;
    // Both may be called from any thread.
    virtual void logMessageWithLevel(int level, const QString& message) = 0;
    virtual void logMessageWithLevelFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
};

// Serves the protocol through the program's logging facade (General group).
// Looks the facade up on every call, so a facade replaced later is used.
class MOSCLoggingLibraryLogger final : public MISOLibLogger {
public:
    void logMessageWithLevel(int level, const QString& message) override;
    void logMessageWithLevelFormat(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
};

} // namespace mivo
