#pragma once
// The state behind the events sheet: hosted and attended events, the
// sessions of one event, busy and empty flags, and joining a session.

#include "MivoEventsService.h"

#include "core/Observable.h"

#include <QList>
#include <QTimeZone>

#include <functional>
#include <memory>

namespace mivo {

class MivoEventsViewModel {
public:
    MivoEventsViewModel();
    virtual ~MivoEventsViewModel();

    Observable<QList<MivoEventItem>> mivoEventsHost;
    Observable<QList<MivoEventItem>> mivoEventsNoHost;
    Observable<QList<MivoEventSession>> sessions;
    Observable<bool> fetching{false};
    Observable<bool> noEvents{false};
    Observable<bool> noSessions{false};
    // Why the last events fetch failed ("" while it did not): the sheet shows
    // it instead of an account that merely looks empty.
    Observable<QString> fetchError;
    // True from a session's Join until its request is handed on; a second
    // Join meanwhile is ignored.
    Observable<bool> joining{false};

    // `done` runs when the lists and flags are final (views need not wait).
    virtual void getEvents(std::function<void()> done = {});
    virtual void getSessions(const QString& eventId, std::function<void()> done = {});
    virtual void joinMeeting(const QString& eventId, const QString& sessionId, std::function<void()> done = {});
    // Display text of a service time in the user's locale: the short date for
    // the kind "event", the short time (hours and minutes, never seconds)
    // otherwise, "Unknown date" when it does not parse.
    virtual QString dateTimeStatus(const QString& date, const QString& kind) const;

    // The zone the display texts are given in (the system's by default).
    void setTimeZone(QTimeZone zone) { timeZone_ = std::move(zone); }

    // The meeting join of an events session (filled by the meeting service):
    // joins with the session's join token.
    using SessionJoiner = std::function<void(const QString& joinToken)>;
    static void setSessionJoiner(SessionJoiner joiner);
    // Told why a session's join could not even be asked for (its join token
    // did not come); filled by the meeting service, which shows the alert.
    using JoinFailureReporter = std::function<void(const QString& reason)>;
    static void setJoinFailureReporter(JoinFailureReporter reporter);

    // The notice for a failed events fetch.
    static QString fetchErrorText(const QString& reason);

private:
    QTimeZone timeZone_ = QTimeZone::systemTimeZone();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
