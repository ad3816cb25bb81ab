/*
 * Holds the one set of defaults in use behind a mutex, with a standard set when none is installed.
 * The shorthands fetch the current set and call it after the lock is released, so a callback may
 * come back here.
 */
#include "misolib/OutputDefaults.h"

#include <mutex>

namespace mivo {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<const MISOLibOutputDefaults> defaults;
    const void* owner = nullptr;
};

// Never destroyed: the library's shared instance uninstalls its defaults
// when it goes, which may be among the process's exit handlers.
Installed& installed()
{
    static auto* i = new Installed;
    return *i;
}

std::shared_ptr<const MISOLibOutputDefaults> standard()
{
    // Never destroyed either, for the same reason.
    static const auto* s = new std::shared_ptr<const MISOLibOutputDefaults>([] {
        // Callers invoke these functions unchecked, and an empty std::function throws, so each one
        // gets a body. An installed set must fill them too.
        auto d = std::make_shared<MISOLibOutputDefaults>();
        d->resolution = [] { return standardDefaultResolution(); };
        d->kind = [](const QString&) -> const MISOLibOutputKind* { return nullptr; };
        d->destinationsChanged = [] {};
        d->destinationDetailsChanged = [] {};
        d->log = [](int, const QString&) {};
        return std::shared_ptr<const MISOLibOutputDefaults>(std::move(d));
    }());
    return *s;
}

} // namespace

std::shared_ptr<const MISOLibOutputDefaults> MISOLibOutputDefaults::current()
{
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    return i.defaults ? i.defaults : standard();
}

void MISOLibOutputDefaults::install(std::shared_ptr<const MISOLibOutputDefaults> defaults, const void* owner)
{
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    i.defaults = std::move(defaults);
    i.owner = owner;
}

void MISOLibOutputDefaults::uninstall(const void* owner)
{
    Installed& i = installed();
    // Declared before the lock and so destroyed after it: whatever the old callbacks release runs
    // with the mutex free.
    std::shared_ptr<const MISOLibOutputDefaults> dropped;
    std::lock_guard lock(i.mutex);
    // If a second owner has installed since, the first one's late uninstall leaves the newer
    // defaults alone.
    if (i.owner != owner)
        return;
    dropped = std::move(i.defaults);
    i.owner = nullptr;
}

MISOLibStreamResolution MISOLibOutputDefaults::newOutputResolution()
{
    const MISOLibStreamResolution r = current()->resolution();
    // An unusable format from the installed callback is replaced by the standard one.
    return r.isUsable() ? r : standardDefaultResolution();
}

void MISOLibOutputDefaults::reportDestinationsChanged() { current()->destinationsChanged(); }

void MISOLibOutputDefaults::reportDestinationDetailsChanged() { current()->destinationDetailsChanged(); }

void MISOLibOutputDefaults::logLine(int level, const QString& message) { current()->log(level, message); }

} // namespace mivo
