#pragma once
// The logger the composition root hands to the output library: library
// lines go to the program's log (General group).

#include "misolib/MISOLibLogger.h"

namespace mivo {

// Any thread. The facade is looked up and held on every call, so a facade
// replaced later is the one used, and a replaced one is never freed while a
// library thread is logging through it.
class MOSCLoggingLibraryLogger final : public MISOLibLogger {
public:
    void logMessageWithLevel(int level, const QString& message) override;
    void logMessageWithLevelFormat(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
};

} // namespace mivo
