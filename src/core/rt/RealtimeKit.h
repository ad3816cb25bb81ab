#pragma once
// The desktop's RealtimeKit service on the system bus: it raises a thread of
// an unprivileged process, to a real-time class (media threads) or to a
// higher nice level (the main thread). Shared by both requests so that a
// missing bus or service is found out once per process, not once per thread.

#include <QString>

#include <atomic>

class QDBusConnection;

namespace mivo::rt {

struct RtkitAnswer;

class RealtimeKit {
public:
    // Reads an integer property of the service ("MaxRealtimePriority", "MinNiceLevel", ...).
    // False, with `answer` saying why, when it cannot.
    bool readProperty(const char* name, long long& value, RtkitAnswer& answer);
    // Calls `method` for the calling thread with `value` (the priority, or the
    // nice level when `signedValue`); fills `answer` with Granted (and `value`
    // as its priority) or why not.
    void callForThisThread(const char* method, int value, bool signedValue, RtkitAnswer& answer);

private:
    bool reachBus(QDBusConnection& bus, RtkitAnswer& answer);

    // Once the bus or the service is missing, later requests do not ask again.
    std::atomic<bool> unreachable_{false};
};

RealtimeKit& realtimeKit();

} // namespace mivo::rt
