/*
 * Walks a meeting link's redirects one request at a time and reports the end of the walk through a
 * single callback. A Follow sends a request, reads the answer in onFinished, and either requests
 * the next hop or ends in finish. It keeps the link's own URLs in current, and requestUrlFor
 * translates one into the address contacted just before sending. The shared pointers in the timer
 * and the reply connection keep the Follow alive between steps.
 */
#include "LinkRedirects.h"

#include "MeetingService.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace mivo {

namespace {

QPointer<QNetworkAccessManager> gNetwork;

// Requests still in flight at exit are aborted while the application object
// is whole: as its child the manager would go after it, and its request
// thread could still be delivering events to an application that is gone.
void deleteNetwork() { delete gNetwork.data(); }

QNetworkAccessManager& network()
{
    // The QPointer goes null when the manager is deleted, so a later call builds a new one and
    // registers its clean-up again.
    if (!gNetwork) {
        gNetwork = new QNetworkAccessManager(QCoreApplication::instance());
        // Redirects are handed back rather than followed by Qt, so onFinished can check the target
        // and the hop count before each one.
        gNetwork->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        qAddPostRoutine(deleteNetwork);
    }
    return *gNetwork;
}

bool isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           MeetingLinks::hostInMeetingDomain(url.host());
}

struct Follow : std::enable_shared_from_this<Follow> {
    QUrl current;
    int hopsLeft = 0;
    std::function<void(Outcome<QUrl>)> done;
    QPointer<QNetworkReply> reply; // gone with its manager at exit
    Clock::TimerId timeout = 0;
    bool finished = false;

    // The first result wins. The flag is set and the reply disconnected before abort, because
    // abort makes the reply emit finished, which would otherwise lead back into onFinished.
    void finish(Outcome<QUrl> result)
    {
        if (finished)
            return;
        finished = true;
        if (timeout)
            Clock::shared().cancel(timeout);
        timeout = 0;
        if (reply) {
            QNetworkReply* r = std::exchange(reply, nullptr).data();
            r->disconnect();
            r->abort();
            r->deleteLater();
        }
        auto cb = std::move(done);
        cb(std::move(result));
    }

    void request()
    {
        QNetworkRequest req(requestUrlFor(current));
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setTransferTimeout(0); // the time-out below runs on the program's clock
        reply = network().get(req);
        auto self = shared_from_this();
        timeout = Clock::shared().schedule(secondsF(MeetingService::kRedirectTimeoutSeconds), Duration::zero(), [self] {
            // The timer has already fired, so its id is cleared to keep finish from cancelling it.
            self->timeout = 0;
            self->finish(MeetingFailure::other(QStringLiteral("The request timed out.")));
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->onFinished(); });
    }

    void onFinished()
    {
        if (finished || !reply)
            return;
        // Taking the reply out of the member keeps a finish call below from aborting it and
        // scheduling its deletion a second time.
        QNetworkReply* r = std::exchange(reply, nullptr).data();
        r->deleteLater();
        if (timeout)
            Clock::shared().cancel(timeout);
        timeout = 0;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QVariant location = r->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // No status means that no HTTP answer came, as with a refused connection. A 404 does have
        // a status and counts as an answer below.
        if (!status.isValid()) {
            finish(MeetingFailure::other(r->errorString()));
            return;
        }
        const int code = status.toInt();
        if (code < 300 || code >= 400 || !location.isValid()) {
            finish(current); // any HTTP answer that is not a redirect ends the walk here
            return;
        }
        // A relative target is resolved against the link's own URL, not the address contacted, so
        // a configured origin does not leak into the result. A target of /b from page /a stays on
        // the link's host.
        const QUrl next = current.resolved(location.toUrl());
        if (!isFetchable(next)) {
            finish(next);
            return;
        }
        // Tested after isFetchable, so a redirect that leaves the meeting domain still succeeds
        // with no hops left. With maxHops 2 the count goes 2, 1, 0 over two followed redirects,
        // and a third fetchable one fails.
        if (hopsLeft <= 0) {
            logMessage(2, QStringLiteral("Meeting link redirected too many times; giving up"));
            finish(MeetingFailure::service(MeetingServiceErrors::invalidMeetingURL));
            return;
        }
        --hopsLeft;
        current = next;
        // Each hop gets a fresh time-out, so a walk can last up to maxHops + 1 times that limit.
        request();
    }
};

} // namespace

QUrl requestUrlFor(const QUrl& logical)
{
    QUrl actual = logical;
    // A link of the program's own scheme names the same page over HTTPS.
    const QString scheme = logical.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        actual.setScheme(QStringLiteral("https"));
    const QUrl origin = MeetingService::linkServiceOrigin();
    if (origin.isEmpty() || !MeetingLinks::hostInMeetingDomain(logical.host()))
        return actual;
    // Path and query stay as they were, so the origin receives the same page request. An origin
    // without a port yields -1, which also clears a port the link carried.
    actual.setScheme(origin.scheme());
    actual.setHost(origin.host());
    actual.setPort(origin.port());
    return actual;
}

void followLinkRedirects(const QUrl& url, int maxHops, std::function<void(Outcome<QUrl>)> done)
{
    auto f = std::make_shared<Follow>();
    f->current = url;
    f->hopsLeft = maxHops;
    f->done = std::move(done);
    // Only the host is tested here, because the first link may use the program's own scheme, which
    // isFetchable would refuse. For a foreign host, done runs before this function returns.
    if (!MeetingLinks::hostInMeetingDomain(url.host())) {
        f->finish(url);
        return;
    }
    f->request();
}

} // namespace mivo
