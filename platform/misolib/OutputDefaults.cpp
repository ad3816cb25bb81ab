#include "misolib/OutputDefaults.h"

#include <mutex>

namespace mivo {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<const MISOLibOutputDefaults> defaults;
    const void* owner = nullptr;
};

Installed& installed()
{
    static Installed i;
    return i;
}

std::shared_ptr<const MISOLibOutputDefaults> standard()
{
    static const auto s = [] {
        auto d = std::make_shared<MISOLibOutputDefaults>();
        d->resolution = [] { return standardDefaultResolution(); };
        d->kind = [](const QString&) -> const MISOLibOutputKind* { return nullptr; };
        d->destinationsChanged = [] {};
        d->destinationDetailsChanged = [] {};
        return std::shared_ptr<const MISOLibOutputDefaults>(std::move(d));
    }();
    return s;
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
    std::shared_ptr<const MISOLibOutputDefaults> dropped;
    std::lock_guard lock(i.mutex);
    if (i.owner != owner)
        return;
    dropped = std::move(i.defaults);
    i.owner = nullptr;
}

MISOLibStreamResolution MISOLibOutputDefaults::newOutputResolution()
{
    const MISOLibStreamResolution r = current()->resolution();
    return r.isUsable() ? r : standardDefaultResolution();
}

void MISOLibOutputDefaults::reportDestinationsChanged() { current()->destinationsChanged(); }

void MISOLibOutputDefaults::reportDestinationDetailsChanged() { current()->destinationDetailsChanged(); }

} // namespace mivo
