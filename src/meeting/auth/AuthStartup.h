#pragma once
// The program's start of the sign-in side: where the maker's services are
// (the environment, or the in-process stand-in of the simulated set-up),
// URL handling (command line, second starts, the browser callback), SDK
// authorisation and the sign-in from the stored token.
//
// Environment:
//   MIVO_STANDIN_PORT=<n>   port of the in-process stand-in (default: a free one)
//   MIVO_STANDIN_SCRIPT=... answers the stand-in gives first, e.g. "sdkjwt=503*3"
//   MIVO_AUTO_SIGN_IN=0     the simulated set-up does not start the browser
//                           sign-in by itself when no token is stored

#include "core/SharedInstance.h"

#include <QObject>
#include <QThread>
#include <QString>

#include <memory>

namespace mivo {

namespace webstandin {
class WebStandIn;
}
class SingleInstance;

class AuthStartup : public SharedInstance<AuthStartup> {
public:
    AuthStartup();
    ~AuthStartup();
    AuthStartup(const AuthStartup&) = delete;
    AuthStartup& operator=(const AuthStartup&) = delete;

    // Points the service origins at the environment's or at a stand-in started
    // here. False when the stand-in cannot listen: the program runs on without
    // sign-in (logged, and reported to the sign-in screen by startAuthorisation).
    bool configureServices();
    bool simulated() const { return bool(standIn_); }
    bool servicesUnavailable() const { return servicesUnavailable_; }
    // The stand-in lives on a thread of its own.
    webstandin::WebStandIn* standIn() const { return standIn_.get(); }

    // URLs from the system, later starts and the simulated browser go to the
    // URL router; returns false when another running program holds the
    // single-instance socket.
    bool installURLHandling();

    // SDK authorisation and the sign-in from the stored token, side by side;
    // in the simulated set-up, with nothing stored and no sign-in link given,
    // the browser sign-in starts by itself. Without web services neither
    // runs: the sign-in failure alert says why.
    void startAuthorisation(const QString& commandLineURL);

    // Lets queued keychain writes finish and stops the URL socket and the
    // stand-in (quit; call it while the application object exists).
    void shutDown();

private:
    void stopStandIn();

    std::unique_ptr<webstandin::WebStandIn> standIn_;
    std::unique_ptr<QThread> standInThread_;
    std::unique_ptr<SingleInstance> instance_;
    bool servicesUnavailable_ = false;
};

} // namespace mivo
