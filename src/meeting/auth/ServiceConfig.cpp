/*
 * Holds one process-wide set of service origins, starting at the loopback address without a port,
 * and swaps it as a whole under a mutex. Origins given through allAt() or the environment lose
 * their trailing slashes, since callers append paths that begin with one.
 */
#include "ServiceConfig.h"

#include "core/ServiceRegistry.h"

#include <mutex>

namespace mivo {

namespace {
std::mutex& configMutex()
{
    static std::mutex m;
    return m;
}
ServiceConfig& stored()
{
    static ServiceConfig c = ServiceConfig::allAt(QStringLiteral("http://127.0.0.1"));
    return c;
}
QString trimmedOrigin(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}
} // namespace

ServiceConfig ServiceConfig::allAt(const QString& origin)
{
    ServiceConfig c;
    const QString o = trimmedOrigin(origin);
    c.webDomain = c.signInOrigin = c.restApiOrigin = c.versionOrigin = c.webSite = o;
    return c;
}

// Starts from the current values, so a variable that is unset or empty leaves its field alone. The
// result is only returned; it takes effect once passed to setCurrent().
ServiceConfig ServiceConfig::fromEnvironment(bool* anySet)
{
    ServiceConfig c = current();
    bool any = false;
    auto take = [&any](const char* name, QString& field) {
        const QString v = qEnvironmentVariable(name);
        if (!v.isEmpty()) {
            field = trimmedOrigin(v);
            any = true;
        }
    };
    take("MIVO_WEB_DOMAIN", c.webDomain);
    take("MIVO_SIGNIN_ORIGIN", c.signInOrigin);
    take("MIVO_API_ORIGIN", c.restApiOrigin);
    take("MIVO_VERSION_ORIGIN", c.versionOrigin);
    take("MIVO_WEB_SITE", c.webSite);
    // The caller may pass null when it does not need the answer.
    if (anySet)
        *anySet = any;
    return c;
}

const ServiceConfig& ServiceConfig::current()
{
    std::lock_guard lock(configMutex());
    return stored();
}

void ServiceConfig::setCurrent(const ServiceConfig& config)
{
    std::lock_guard lock(configMutex());
    stored() = config;
}

namespace {
[[maybe_unused]] const bool kConfigReset = ServiceRegistry::registerStateReset(
    "service origins", [] { ServiceConfig::setCurrent(ServiceConfig::allAt(QStringLiteral("http://127.0.0.1"))); });
} // namespace

} // namespace mivo
