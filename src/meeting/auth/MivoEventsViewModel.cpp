/*
 * Fetches events and sessions through MivoEventsService and publishes them as observables, with
 * their times turned into display text once a fetch is complete. getEvents() sends two requests in
 * a row, hosted then attended, and succeeds only when both do. Callbacks hold a weak reference to
 * `alive_` and test it before touching the object, since a request can outlive it. Joining goes
 * through process-wide handlers, so a join token is still handed on after the view model is gone.
 */
#include "MivoEventsViewModel.h"

#include "core/ServiceRegistry.h"

#include "core/MainThread.h"

#include <QDateTime>
#include <QLocale>

namespace mivo {

namespace {
// Used for the events and sessions fetches as well as the join. The first attempt counts, so an
// answer 500 is followed by one more request at most.
constexpr int kJoinRetries = 2;

// `format` without its seconds and fractions of a second, each with the
// separator before it ("HH:mm:ss" gives "HH:mm", "h:mm:ss AP" "h:mm AP");
// quoted text stays as it is.
QString withoutSeconds(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || (c != u's' && c != u'z')) {
            out += c;
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == c)
            ++i;
        // Drops the separator left dangling: in "HH:mm:ss.zzz" the seconds take the ":" with them
        // and the fraction the ".", leaving "HH:mm". Letters, quotes and spaces stay, so a field
        // or quoted text before the seconds is not cut.
        if (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'' && !out.back().isSpace())
            out.chop(1);
    }
    return out;
}
MivoEventsViewModel::SessionJoiner& joiner()
{
    static MivoEventsViewModel::SessionJoiner j;
    return j;
}
MivoEventsViewModel::JoinFailureReporter& failureReporter()
{
    static MivoEventsViewModel::JoinFailureReporter r;
    return r;
}
} // namespace

MivoEventsViewModel::MivoEventsViewModel() = default;
// Destroying `alive_` expires the weak pointers held by pending callbacks. Requests under way are
// not aborted; their answers just find the object gone.
MivoEventsViewModel::~MivoEventsViewModel() = default;

void MivoEventsViewModel::setSessionJoiner(SessionJoiner j) { joiner() = std::move(j); }
void MivoEventsViewModel::setJoinFailureReporter(JoinFailureReporter r) { failureReporter() = std::move(r); }

QString MivoEventsViewModel::fetchErrorText(const QString& reason)
{
    return QStringLiteral("Your events could not be loaded. ") + reason;
}

namespace {
// The registration happens during static initialisation; the constant exists only to make the
// call.
[[maybe_unused]] const bool kJoinerReset = ServiceRegistry::registerStateReset("events session joiner", [] {
    MivoEventsViewModel::setSessionJoiner({});
    MivoEventsViewModel::setJoinFailureReporter({});
});
} // namespace

void MivoEventsViewModel::getEvents(std::function<void()> done)
{
    noEvents = false;
    fetchError = QString();
    fetching = true;
    std::weak_ptr<bool> alive = alive_;
    // Clears both lists, even when the hosted events had already arrived, so an error never stands
    // beside half a result. `noEvents` stays false, which keeps a failure distinct from an empty
    // account.
    auto failed = [this, done](const APIError& error) {
        fetching = false;
        mivoEventsHost.set(QList<MivoEventItem>());
        mivoEventsNoHost.set(QList<MivoEventItem>());
        fetchError = fetchErrorText(error.description());
        if (done)
            done();
    };
    MivoEventsService::fetchEventsInfo(QStringLiteral("host"), kJoinRetries, [=, this](const auto& hosted) {
        // Must come before any use of `this`. `done` is not run in this case.
        if (alive.expired())
            return;
        if (!hosted.ok()) {
            failed(hosted.error());
            return;
        }
        mivoEventsHost = hosted.value();
        MivoEventsService::fetchEventsInfo(QStringLiteral("attendee"), kJoinRetries, [=, this](const auto& attended) {
            if (alive.expired())
                return;
            if (!attended.ok()) {
                failed(attended.error());
                return;
            }
            mivoEventsNoHost = attended.value();
            // Times are converted only now, once for each list: dateTimeStatus() cannot parse its
            // own output and would turn a converted time into "Unknown date".
            for (Observable<QList<MivoEventItem>>* list : {&mivoEventsHost, &mivoEventsNoHost}) {
                QList<MivoEventItem> items = list->get();
                for (auto& e : items) {
                    e.start_time = dateTimeStatus(e.start_time, QStringLiteral("event"));
                    e.end_time = dateTimeStatus(e.end_time, QStringLiteral("event"));
                }
                *list = items;
            }
            if (mivoEventsHost.get().isEmpty() && mivoEventsNoHost.get().isEmpty())
                noEvents = true;
            fetching = false;
            if (done)
                done();
        });
    });
}

void MivoEventsViewModel::getSessions(const QString& eventId, std::function<void()> done)
{
    noSessions = false;
    fetching = true;
    std::weak_ptr<bool> alive = alive_;
    MivoEventsService::fetchSessions(eventId, kJoinRetries, [=, this](const auto& r) {
        if (alive.expired())
            return;
        if (!r.ok()) {
            // A failed fetch ends in the same state as an empty answer: no sessions and the flag
            // set.
            noSessions = true;
            fetching = false;
            sessions.set(QList<MivoEventSession>());
        } else {
            QList<MivoEventSession> list = r.value();
            for (auto& s : list) {
                s.start_time = dateTimeStatus(s.start_time, QStringLiteral("session"));
                s.end_time = dateTimeStatus(s.end_time, QStringLiteral("session"));
            }
            sessions = list;
            if (list.isEmpty())
                noSessions = true;
            fetching = false;
        }
        if (done)
            done();
    });
}

void MivoEventsViewModel::joinMeeting(const QString& eventId, const QString& sessionId, std::function<void()> done)
{
    if (joining.get())
        return; // the first click's request is still on its way
    joining = true;
    std::weak_ptr<bool> alive = alive_;
    MivoEventsService::getJoinToken(eventId, sessionId, kJoinRetries, [this, alive, done](const Result<QString, APIError>& r) {
        if (!r.ok()) {
            printLine(qUtf8Printable(QStringLiteral("MivoEventsViewModel: joinMeeting failed: ") + r.error().description()));
            if (failureReporter())
                failureReporter()(r.error().description());
        } else if (joiner()) {
            joiner()(r.value());
        } else {
            printLine("MivoEventsViewModel: joinMeeting failed: the meeting service is not available");
        }
        // Tested after the handlers have run, because they or the time waited may have ended the
        // view model. Unlike in the fetches, the handlers and `done` run even then.
        if (!alive.expired())
            joining = false;
        if (done)
            done();
    });
}

QString MivoEventsViewModel::dateTimeStatus(const QString& date, const QString& kind) const
{
    QDateTime dt = QLocale::c().toDateTime(date, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    if (!dt.isValid())
        return QStringLiteral("Unknown date");
    // The "Z" was matched as plain text, so the parsed time is not yet marked as UTC. This sets
    // the zone without moving the clock; the next line does the shift: 18:30 becomes 20:30 in a
    // zone two hours ahead, and 23:30 falls on the next day.
    dt.setTimeZone(QTimeZone::utc());
    const QDateTime local = dt.toTimeZone(timeZone_);
    const QLocale locale;
    if (kind == QLatin1String("event"))
        return locale.toString(local.date(), QLocale::ShortFormat);
    // Hours and minutes: the short form of some locales (the "C" locale's
    // "HH:mm:ss", which a machine without a language setting uses) has seconds.
    return locale.toString(local.time(), withoutSeconds(locale.timeFormat(QLocale::ShortFormat)));
}

} // namespace mivo
