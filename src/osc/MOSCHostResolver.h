#pragma once
// The address of the OSC destination host. A literal address is used as it
// is; a name is looked up away from the main thread (the system's resolver
// on a thread of its own unless replaced), one lookup at a time, and the
// answer kept: an address found serves for kHostRefreshInterval and is then
// looked up again in the background while it goes on serving; a name that
// could not be looked up is asked again after kHostRetryInterval, and sends
// to it are dropped meanwhile. Main thread only.

#include "core/Clock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mivo {

// Looks a host name up away from the main thread. `done` must be called on
// the main thread, once, with the address as text or with the reason it failed.
using MOSCHostLookupDone = std::function<void(std::optional<QString> address, const QString& error)>;
using MOSCHostLookup = std::function<void(const QString& name, MOSCHostLookupDone done)>;

class MOSCHostResolver {
public:
    // `answered` runs when a lookup's answer arrives after the call that asked
    // for it returned (the sender then sends what waited for the address).
    explicit MOSCHostResolver(std::function<void()> answered = {});
    ~MOSCHostResolver();
    MOSCHostResolver(const MOSCHostResolver&) = delete;
    MOSCHostResolver& operator=(const MOSCHostResolver&) = delete;

    static constexpr Duration kHostRetryInterval = std::chrono::seconds(5);
    static constexpr Duration kHostRefreshInterval = std::chrono::seconds(60);

    enum class Destination { known, pending, failed };
    // Where messages for `host` go now: `known` (the address in `address`),
    // `pending` (a lookup is on its way) or `failed` (no address; drop them).
    Destination destination(const QString& host, QString& address);
    // The name of the last lookup's answer (for the failure line).
    const QString& resolvedName() const { return resolvedName_; }

    // Replaces the lookup; answers of the previous one no longer count.
    void setLookup(MOSCHostLookup lookup);

private:
    void lookUp(const QString& name);
    void lookedUp(const QString& name, std::optional<QString> address, const QString& error);

    std::function<void()> answered_;
    QString checkedHost_;          // the host last asked about,
    bool checkedIsLiteral_ = false; // and whether it is an address as it stands
    MOSCHostLookup lookup_;
    std::optional<QString> lookupInFlight_; // the name being looked up
    QString resolvedName_;                  // the name `resolvedAddress_` or the failure is for
    std::optional<QString> resolvedAddress_;
    std::optional<TimePoint> resolvedAt_;
    bool resolveFailed_ = false;
    std::uint64_t lookupSerial_ = 0;
    bool insideLookup_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0); // late answers check that the resolver still exists
};

} // namespace mivo
