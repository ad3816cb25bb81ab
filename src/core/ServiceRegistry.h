#pragma once
// Every process-wide service and every piece of process-wide state, in one list.
//
// A service slot (SharedInstance) enters the list when an instance is
// installed in it, at the end: the list is the order of creation. The
// composition root drops the services in reverse order at quit, while the
// event loop and the clock still exist, and tests drop them all between
// cases, through the same call. State that is not a service (a cache, a
// handler slot) registers a reset so that the same call clears it:
//
//   QHash<QString, QString>& cache()
//   {
//       static QHash<QString, QString> c;
//       static const bool reset = ServiceRegistry::registerStateReset("name cache", [] { c.clear(); });
//       (void)reset;
//       return c;
//   }
//
// Main thread only, except where a function says otherwise.

#include <functional>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace mivo {

class ServiceRegistry {
public:
    // ---- used by the service slots (any thread) ----
    // `key` identifies the slot; `drop` empties it (false when it was empty).
    static void noteInstalled(const void* key, const std::type_info& type, std::function<bool()> drop);
    static void noteRemoved(const void* key);

    // Registers a reset of process-wide state; returns true (for static initialisers).
    static bool registerStateReset(std::string name, std::function<void()> reset);
    // Registers a stop of work that other threads do with services (a pool
    // of background requests, say): resetAll runs every stop before it drops
    // the first service, so that no such work meets a service being freed.
    // Returns true (for static initialisers).
    static bool registerWorkStop(std::string name, std::function<void()> stop);

    // The services that exist now, in the order they were created.
    static std::vector<std::string> alive();

    // Stops the registered work of other threads, then drops every service in the reverse order of creation (a service that
    // a destructor makes anew is dropped in the next round), then resets the
    // registered state, then destroys what the release pool can. Returns the
    // names of the services dropped, in the order they were dropped.
    static std::vector<std::string> resetAll();

    // The readable name of a type ("mivo::Clock" gives "Clock").
    static std::string typeName(const std::type_info& type);

private:
    struct Service {
        const void* key;
        std::string name;
        std::function<bool()> drop;
    };
    struct State {
        std::string name;
        std::function<void()> reset;
    };
    static ServiceRegistry& instance();

    std::mutex mutex_;
    std::vector<Service> services_; // creation order
    std::vector<State> states_;
    std::vector<State> workStops_;
};

} // namespace mivo
