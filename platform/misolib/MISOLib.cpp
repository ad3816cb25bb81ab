#include "misolib/MISOLib.h"

#include "core/Logging.h"

#include <QtGlobal>

#include <cstdarg>

namespace mivo {

MISOLib::~MISOLib() = default;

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
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        (*it)->prepareForShutdown();
}

void MISOLib::teardown()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ == MISOLibState::TornDown)
            return;
        state_ = MISOLibState::TornDown;
    }
    const auto components = componentsSnapshot();
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        (*it)->teardown();
}

MISOLibState MISOLib::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace mivo
