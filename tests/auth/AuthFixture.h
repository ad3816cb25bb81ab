/*
 * Gives each sign-in test its own set of shared services, all pointed at a web server started for
 * that test, and collects the log lines written meanwhile. SetUp replaces the shared instances
 * before it starts the server, because the configuration needs the server's origin; TearDown
 * undoes this in reverse. Tests wait with until or settle, which also drain the log model, and
 * then search the collected lines.
 */
#pragma once
// Sign-in tests run against the real local stand-in on 127.0.0.1 with an
// in-memory keychain, virtual time and a fresh sign-in service.

#include "meeting/auth/AuthService.h"
#include "meeting/auth/HttpClient.h"
#include "meeting/auth/ServiceConfig.h"
#include "meeting/auth/UserInformationService.h"
#include "support/TestSupport.h"
#include "system/Keychain.h"
#include "webstandin/WebStandIn.h"

#include "core/Logging.h"

#include <QJsonDocument>
#include <QList>
#include <QRegularExpression>
#include <QPair>
#include <QStringList>

#include <memory>

namespace mivo::test {

using webstandin::Answer;
using webstandin::Endpoint;

class AuthFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        KeychainWrapper::setShared(std::make_shared<KeychainWrapper>(std::make_unique<MemoryKeychainBackend>()));
        HttpClient::setShared(std::make_shared<HttpClient>());
        AuthService::setShared(std::make_shared<AuthService>());
        UserInformationService::setShared(std::make_shared<UserInformationService>());
        standIn = std::make_unique<webstandin::WebStandIn>();
        // If this fails, the rest of SetUp and the test body are skipped but TearDown still runs,
        // with logHook not yet set.
        ASSERT_TRUE(standIn->start());
        ServiceConfig::setCurrent(ServiceConfig::allAt(standIn->origin()));
        logHook = MOSCLogging::sharedManager().model().onAppend(
            [this](const MOSCLoggingMessage& m) { lines.push_back({m.level, m.message}); });
    }
    void TearDown() override
    {
        // First, because the callback writes to this fixture's lines and the shutdown below may
        // still log.
        logHook.reset();
        // The services go before the stand-in they talk to.
        resetAllServices();
        standIn.reset();
        CoreFixture::TearDown();
    }

    AuthService& auth() { return AuthService::shared(); }

    // Serves the event loop until `pred` holds (real I/O with the stand-in).
    bool until(const std::function<bool()>& pred)
    {
        // Pending log messages are drained on each try, so a predicate may itself look for a
        // logged line.
        return waitUntil([&]() {
            MOSCLogging::sharedManager().model().drainPending();
            return pred();
        });
    }
    void settle()
    {
        drainMainThread();
        MOSCLogging::sharedManager().model().drainPending();
    }

    // Level 0 stands for all levels; another value keeps lines of exactly that level.
    QStringList texts(int level = 0) const
    {
        QStringList out;
        for (const auto& [l, t] : lines)
            if (level == 0 || l == level)
                out << t;
        return out;
    }
    // The prefix is escaped, so a dot or bracket in it is matched literally.
    QStringList textsStartingWith(const QString& prefix) const { return texts().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix))); }
    bool logged(int level, const QString& text) const { return lines.contains(qMakePair(level, text)); }

    std::optional<QString> storedToken()
    {
        return KeychainWrapper::shared().get(accessTokenKey(), keychainAccount());
    }
    void storeToken(const QString& t) { KeychainWrapper::shared().save(t, accessTokenKey(), keychainAccount()); }

    std::unique_ptr<webstandin::WebStandIn> standIn;
    QList<QPair<int, QString>> lines;
    // Declared after lines and so destroyed before it, which keeps the callback from outliving the
    // list it fills.
    Subscription logHook;
};

} // namespace mivo::test
