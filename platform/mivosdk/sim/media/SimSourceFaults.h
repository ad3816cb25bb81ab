#pragma once
// The faults a test scripts into the registrations of the program's
// external sources (its microphone and its camera): refusals with a code,
// registrations answered 4 with no sender handed over, and senders that are
// never asked for media. Each count is used up one registration at a time.
// Main thread.

#include "mivosdk/MivoSDKDef.h"

#include <algorithm>
#include <optional>

namespace mivosdk::sim {

class SimSourceFaults {
public:
    void refuse(int count, MivoSDKError code)
    {
        refusals_ = std::max(0, count);
        code_ = code;
    }
    void answerRegisteredWithoutSender(int count) { wrongUsage_ = std::max(0, count); }
    void withholdStartSend(int count) { withhold_ = std::max(0, count); }

    // The scripted answer of the next registration, if one is left.
    std::optional<MivoSDKError> takeRefusal() { return take(refusals_) ? std::optional(code_) : std::nullopt; }
    bool takeWrongUsage() { return take(wrongUsage_); }
    bool takeWithhold() { return take(withhold_); }

private:
    static bool take(int& count)
    {
        if (count <= 0)
            return false;
        --count;
        return true;
    }

    int refusals_ = 0;
    MivoSDKError code_ = MivoSDKError_Failed;
    int wrongUsage_ = 0;
    int withhold_ = 0;
};

} // namespace mivosdk::sim
