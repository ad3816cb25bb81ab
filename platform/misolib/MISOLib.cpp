/*
 * Keeps the list of components and of output kinds, and passes work on to them: components get
 * their lifecycle calls, kinds are asked for destinations and for new outputs. The state moves
 * forward from created through set up and preparing shutdown to torn down, and each step checks it
 * under the mutex so that repeating a call does nothing. Changes in destinations and network
 * interfaces are found by comparing against the last list seen, and are announced through the
 * notification center only when the lists differ.
 */
#include "misolib/MISOLib.h"
#include "misolib/NDIOutput.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputDefaults.h"
#include "misolib/SDIOutputs.h"
#include "misolib/StreamOutput.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdarg>

namespace mivo {

// Installs the hooks through which outputs reach this object. They may be called after it is gone,
// so those that use `this` first test a weak reference to `alive_`.
MISOLib::MISOLib()
{
    auto d = std::make_shared<MISOLibOutputDefaults>();
    d->properties = properties_.view();
    std::weak_ptr<bool> alive = alive_;
    d->resolution = [this, alive] {
        // Once the library is gone the standard resolution is given, so a caller gets a usable
        // value either way.
        return alive.lock() ? properties_.defaultResolution.get() : standardDefaultResolution();
    };
    d->kind = [this, alive](const QString& id) { return alive.lock() ? outputKind(id) : nullptr; };
    d->destinationsChanged = [this, alive] {
        if (alive.lock())
            devicesDidUpdate();
    };
    d->destinationDetailsChanged = [this, alive] {
        if (alive.lock())
            destinationDetailsChanged();
    };
    d->log = [](int level, const QString& message) { logIfShared(level, message); };
    MISOLibOutputDefaults::install(std::move(d), this);
}

MISOLib::~MISOLib()
{
    // The hooks are uninstalled before `alive_` is dropped; a copy of them still held elsewhere
    // then finds the weak reference expired and leaves this object alone.
    MISOLibOutputDefaults::uninstall(this);
    alive_.reset();
}

void MISOLib::setLogger(std::shared_ptr<MISOLibLogger> logger)
{
    std::lock_guard lock(mutex_);
    logger_ = std::move(logger);
}

std::shared_ptr<MISOLibLogger> MISOLib::logger() const
{
    std::lock_guard lock(mutex_);
    return logger_;
}

void MISOLib::log(int level, const QString& message) const
{
    // `logger()` hands out a shared copy, so the message is written with the mutex released and
    // the logger stays alive even if `setLogger` replaces it meanwhile.
    if (auto l = logger())
        l->logMessageWithLevel(level, message);
}

void MISOLib::registerComponent(std::shared_ptr<MISOLibComponent> component)
{
    if (!component)
        return;
    bool setUpNow = false;
    {
        std::lock_guard lock(mutex_);
        components_.push_back(component);
        setUpNow = state_ == MISOLibState::SetUp;
    }
    // Called outside the lock, because a component's setup may log or ask for the state, and both
    // take the mutex. A component registered before `setup()` is set up there instead.
    if (setUpNow)
        component->setup();
}

std::vector<std::shared_ptr<MISOLibComponent>> MISOLib::componentsSnapshot() const
{
    std::lock_guard lock(mutex_);
    return components_;
}

void MISOLib::setup()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ != MISOLibState::Created)
            return;
        state_ = MISOLibState::SetUp;
    }
    // The first list is taken before the timer starts, so the first check announces only a real
    // change, not the interfaces present from the beginning.
    lastInterfaces_ = availableNetworkInterfaces();
    interfaceTimer_.start(kNetworkInterfaceCheckInterval, true, [this] { networkInterfacesDidUpdate(); });
    for (const auto& c : componentsSnapshot())
        c->setup();
}

void MISOLib::logVersions() const
{
    log(MISOLibLogLevelVerbose, QStringLiteral("MISOLib Version %1").arg(QLatin1String(kMISOLibVersion)));
    log(MISOLibLogLevelVerbose, QStringLiteral("MISOLib Qt Version %1").arg(QLatin1String(qVersion())));
    for (const auto& c : componentsSnapshot())
        for (const QString& line : c->versionLines())
            log(MISOLibLogLevelVerbose, line);
}

void MISOLib::prepareForShutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ == MISOLibState::PreparingShutdown || state_ == MISOLibState::TornDown)
            return;
        state_ = MISOLibState::PreparingShutdown;
    }
    const auto components = componentsSnapshot();
    // Last registered goes first, so a component is told to stop before the ones registered ahead
    // of it.
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        (*it)->prepareForShutdown();
}

// Works from any earlier state, even without `prepareForShutdown()`, which does nothing once this
// has run.
void MISOLib::teardown()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ == MISOLibState::TornDown)
            return;
        state_ = MISOLibState::TornDown;
    }
    interfaceTimer_.stop();
    const auto components = componentsSnapshot();
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        (*it)->teardown();
    // Outputs let go earlier may still be joining their threads.
    if (const std::size_t left = MISOLibOutputRetirement::waitForRetirements(kRetirementBound))
        log(MISOLibLogLevelError, QStringLiteral("Teardown: %1 retired output(s) still stopping").arg(left));
}

MISOLibState MISOLib::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void MISOLib::logIfShared(int level, const QString& message)
{
    // With no shared library the message is dropped; none is created just to log it.
    if (hasShared())
        sharedManager().log(level, message);
}

bool MISOLib::registerOutputKind(MISOLibOutputKind kind)
{
    // Ids must be unique because `outputKind` finds a kind by id alone; the first registered keeps
    // it.
    if (kind.id.isEmpty() || outputKind(kind.id)) {
        log(MISOLibLogLevelError, QStringLiteral("Output kind \"%1\" (%2) refused: %3")
                                      .arg(kind.id, kind.name,
                                           kind.id.isEmpty() ? QStringLiteral("it has no id")
                                                             : QStringLiteral("a kind with that id is registered")));
        return false;
    }
    kinds_.push_back(std::move(kind));
    return true;
}

bool outputHasDestination(const MISOLibStreamOutput& output)
{
    return output.kindId() != QLatin1String(MISOLibStreamOutput::kGenericKind);
}

bool outputsShareKind(const MISOLibStreamOutput& a, const MISOLibStreamOutput& b) { return a.kindId() == b.kindId(); }

bool MISOLib::outputHasCapability(const MISOLibStreamOutput& output, unsigned capability) const
{
    const MISOLibOutputKind* kind = outputKind(output.kindId());
    return kind && kind->has(capability);
}

// The pointer is to the entry in `kinds_` itself, not a copy, so it is good only while that entry
// stays in place.
const MISOLibOutputKind* MISOLib::outputKind(const QString& id) const
{
    for (const auto& k : kinds_)
        if (k.id == id)
            return &k;
    return nullptr;
}

// Ordered by kind registration, then as each kind lists its own; null entries are left out, which
// `devicesDidUpdate` relies on.
std::vector<MISOLibStreamOutputPtr> MISOLib::availableDevices() const
{
    std::vector<MISOLibStreamOutputPtr> all;
    for (const auto& k : kinds_)
        if (k.destinations)
            for (auto& d : k.destinations())
                if (d)
                    all.push_back(std::move(d));
    return all;
}

void MISOLib::devicesDidUpdate()
{
    const std::vector<MISOLibStreamOutputPtr> now = availableDevices();
    // Compares identity and order: A, B becoming B, A counts as a change. An expired entry locks
    // to null and so matches nothing in the new list.
    const bool same = std::equal(now.begin(), now.end(), lastDevices_.begin(), lastDevices_.end(),
                                 [](const MISOLibStreamOutputPtr& a, const std::weak_ptr<MISOLibStreamOutput>& b) {
                                     return a == b.lock();
                                 });
    if (same)
        return;
    // Stored before posting, so an observer that triggers another check finds nothing new. Weak
    // references keep this list from holding outputs alive.
    lastDevices_.assign(now.begin(), now.end());
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibStreamOutputsChangedNotification));
}

void MISOLib::destinationDetailsChanged()
{
    // Posted without comparing, since a detail can change while the list of outputs stays the
    // same.
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibStreamDetailChangedNotification));
}

MISOLibStreamOutputPtr MISOLib::makeOutputWith(const MISOLibStreamOutputPtr& entry,
                                               const MISOLibStreamResolution& resolution, const QString& name)
{
    if (!entry)
        return nullptr;
    const MISOLibOutputKind* kind = outputKind(entry->kindId());
    // A kind may be registered without a maker; its entries then give null, as an unknown kind
    // does.
    if (!kind || !kind->make)
        return nullptr;
    return kind->make(entry, resolution, name);
}

void MISOLib::setSDIDevices(std::shared_ptr<MISOLibSimulatedSDI> sdi) { sdi_ = std::move(sdi); }

void MISOLib::removeUnreferencedBMDOrphansExcluding(const std::vector<MISOLibStreamOutputPtr>& inUse)
{
    if (sdi_)
        sdi_->removeUnreferencedOrphans(SDIMaker::BMD, inUse);
}

void MISOLib::removeUnreferencedAJAOrphansExcluding(const std::vector<MISOLibStreamOutputPtr>& inUse)
{
    if (sdi_)
        sdi_->removeUnreferencedOrphans(SDIMaker::AJA, inUse);
}

void MISOLib::resetBMDDeserializationClaims()
{
    if (sdi_)
        sdi_->resetClaims(SDIMaker::BMD);
}

void MISOLib::resetAJADeserializationClaims()
{
    if (sdi_)
        sdi_->resetClaims(SDIMaker::AJA);
}

std::optional<QString> MISOLib::getBMDDesktopVideoVersion() const
{
    // No value means no SDI devices were set.
    if (!sdi_)
        return std::nullopt;
    return sdi_->driverVersion(SDIMaker::BMD);
}

void MISOLib::rebuildNDIConfigJSON()
{
    // The new configuration is in place before the notification, so observers can read it at once.
    ndiConfig_ = buildNDIConfigJSON();
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibNDIConfigDidChangeNotification));
}

} // namespace mivo

namespace mivo {

MISOLibNetworkInterfaceList MISOLib::availableNetworkInterfaces() const
{
    return describeNetworkInterfaces(interfaceSource_ ? interfaceSource_() : hostNetworkInterfaces());
}

void MISOLib::networkInterfacesDidUpdate()
{
    MISOLibNetworkInterfaceList now = availableNetworkInterfaces();
    if (now == lastInterfaces_)
        return;
    lastInterfaces_ = std::move(now);
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibNetworkInterfacesDidChangeNotification));
}

// The new source's list becomes the baseline without a notification; only later differences are
// announced.
void MISOLib::setNetworkInterfaceSource(MISOLibHostInterfaceSource source)
{
    interfaceSource_ = std::move(source);
    lastInterfaces_ = availableNetworkInterfaces();
}

} // namespace mivo
