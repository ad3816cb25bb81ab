#pragma once
// Virtual time, fresh meeting-session singletons, a chosen meeting SDK, an
// access key that is always there, and the log lines as they are appended.

#include "meeting/session/MeetingService.h"

#include "support/TestSupport.h"

#include "core/Observable.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class MivoSDK;

namespace mivo::test {

class SessionFixture : public CoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void installSdk(std::shared_ptr<MivoSDK> sdk);
    // The key handed out to joins and starts; none means "not signed in".
    std::optional<QString> mak = QStringLiteral("MAK-OF-OPERATOR");
    int makFetches = 0;

    // Log lines appended so far (drains the log first).
    QStringList logLines();
    bool logContains(const QString& text) { return logLines().join(QLatin1Char('\n')).contains(text); }
    // Serves the main thread until every background request has finished.
    bool waitForRequests();
    // Serves the main thread (real time, bounded generously for loaded machines) until `pred` holds.
    bool waitFor(const std::function<bool()>& pred) { return waitUntil(pred, std::chrono::seconds(30)); }

private:
    QStringList lines_;
    Subscription logHook_;
};

} // namespace mivo::test
