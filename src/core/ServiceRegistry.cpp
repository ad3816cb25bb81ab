/*
 * Keeps mutex-guarded lists of live services, state resets and work stops, and runs the teardown
 * over them. Slots add and remove their own entries through noteInstalled and noteRemoved, while
 * resets and stops stay registered for good. resetAll copies each list under the lock and runs the
 * callbacks without it, since dropping a service comes back into noteRemoved, which takes the same
 * mutex.
 */
#include "core/ServiceRegistry.h"

#include "core/rt/ReleasePool.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace mivo {

ServiceRegistry& ServiceRegistry::instance()
{
    // Never destroyed: slots may report to it while statics go away at exit.
    static ServiceRegistry* r = new ServiceRegistry;
    return *r;
}

std::string ServiceRegistry::typeName(const std::type_info& type)
{
    // __cxa_demangle returns a malloc'd buffer, hence std::free; when it fails, the raw type name
    // is used.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // The longer prefix comes first: in the other order mivo::ui::Panel would give ui::Panel, not
    // Panel.
    for (const char* prefix : {"mivo::ui::", "mivo::"})
        if (name.rfind(prefix, 0) == 0)
            return name.substr(std::char_traits<char>::length(prefix));
    return name;
}

// SharedInstance calls this with its slot's mutex held, so the lock order is slot first, registry
// second.
void ServiceRegistry::noteInstalled(const void* key, const std::type_info& type, std::function<bool()> drop)
{
    auto& r = instance();
    std::lock_guard lock(r.mutex_);
    // A replaced instance counts as created now: it goes to the end.
    std::erase_if(r.services_, [key](const Service& s) { return s.key == key; });
    r.services_.push_back(Service{key, typeName(type), std::move(drop)});
}

void ServiceRegistry::noteRemoved(const void* key)
{
    auto& r = instance();
    std::lock_guard lock(r.mutex_);
    std::erase_if(r.services_, [key](const Service& s) { return s.key == key; });
}

bool ServiceRegistry::registerStateReset(std::string name, std::function<void()> reset)
{
    auto& r = instance();
    std::lock_guard lock(r.mutex_);
    r.states_.push_back(State{std::move(name), std::move(reset)});
    return true;
}

bool ServiceRegistry::registerWorkStop(std::string name, std::function<void()> stop)
{
    auto& r = instance();
    std::lock_guard lock(r.mutex_);
    r.workStops_.push_back(State{std::move(name), std::move(stop)});
    return true;
}

std::vector<std::string> ServiceRegistry::alive()
{
    auto& r = instance();
    std::lock_guard lock(r.mutex_);
    std::vector<std::string> names;
    for (const auto& s : r.services_)
        names.push_back(s.name);
    return names;
}

std::vector<std::string> ServiceRegistry::resetAll()
{
    auto& r = instance();
    std::vector<std::string> dropped;
    std::vector<State> stops;
    {
        std::lock_guard lock(r.mutex_);
        stops = r.workStops_;
    }
    for (const auto& s : stops)
        s.reset();
    // A destructor that reaches for a service already dropped makes it anew;
    // a few rounds take those down too without looping for ever.
    for (int round = 0; round < 4; ++round) {
        std::vector<Service> services;
        {
            std::lock_guard lock(r.mutex_);
            services = r.services_;
        }
        for (auto it = services.rbegin(); it != services.rend(); ++it) {
            // A slot that is already empty by now returns false and is not listed; a service made
            // anew is listed again in its later round.
            if (it->drop()) // the slot reports its removal
                dropped.push_back(it->name);
        }
        std::vector<State> states;
        {
            std::lock_guard lock(r.mutex_);
            states = r.states_;
        }
        // Resets run once per round, up to four times in one call, so each must bear being
        // repeated.
        for (const auto& s : states)
            s.reset();
        ReleasePool::shared().collect();
        // Checked after the collect, as destructors run there may install services again; the
        // fourth round is the last even if some remain.
        std::lock_guard lock(r.mutex_);
        if (r.services_.empty())
            break;
    }
    return dropped;
}

} // namespace mivo
