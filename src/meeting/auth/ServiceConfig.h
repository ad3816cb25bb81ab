#pragma once
// Where the maker's web services live: the one place that names their origins.
//
// By default every origin is the in-process stand-in (started by the program
// on a free 127.0.0.1 port, see SimulatedServices). Each can be set by the
// environment instead:
//   MIVO_WEB_DOMAIN      browser authorisation page, and the domain given to the SDK
//   MIVO_SIGNIN_ORIGIN   sign-in service: token exchange, meeting access key, SDK token, landing page
//   MIVO_API_ORIGIN      REST API: profile, events, sessions, join tokens
//   MIVO_VERSION_ORIGIN  the latest-version document
//   MIVO_WEB_SITE        the maker's web site (download page)
// Once any of them is set the stand-in is not started.

#include <QString>

namespace mivo {

struct ServiceConfig {
    QString webDomain;
    QString signInOrigin;
    QString restApiOrigin;
    QString versionOrigin;
    QString webSite;
    // The program's registration with the maker's authorisation service.
    QString clientId = QStringLiteral("Rk7wNd2LxVq9TbMe3HsZpA");

    // Every origin set to `origin` (the stand-in serves them all).
    static ServiceConfig allAt(const QString& origin);
    // The values given by the environment; `anySet` tells whether one was.
    static ServiceConfig fromEnvironment(bool* anySet);

    static const ServiceConfig& current();
    static void setCurrent(const ServiceConfig& config);
};

} // namespace mivo
