/*
 * Sends HTTP requests through one network manager, created on the main thread by the first send,
 * and reports each outcome through a callback. The reply's signals and a timer share one state
 * object per request: data gathers in it, and either a time-out or too large a body sets a flag
 * there and aborts the reply. Normal ends and aborts alike arrive at the finished handler, which
 * sorts them into one response.
 */
#include "HttpClient.h"

#include "core/Clock.h"
#include "core/MainThread.h"
#include "system/Workspace.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace mivo {

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

// Every reply is a child of the manager until it is deleted after finishing.
int HttpClient::requestsInFlight() const
{
    if (!nam_)
        return 0;
    int n = 0;
    for (auto* reply : nam_->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        if (!reply->isFinished())
            ++n;
    return n;
}

void HttpClient::abortAll()
{
    if (!nam_)
        return;
    // abort() emits finished at once, so the callbacks run inside this loop. The list is a copy: a
    // request started by such a callback is not aborted. Replies stay valid meanwhile because the
    // finished handler defers their deletion.
    for (auto* reply : nam_->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        if (!reply->isFinished())
            reply->abort();
}

void HttpClient::send(HttpRequest request, std::function<void(const HttpResponse&)> done)
{
    runOnMainThreadOrNow([this, request = std::move(request), done = std::move(done)]() mutable {
        if (!nam_) {
            bypassProxyForLoopback();
            nam_ = std::make_unique<QNetworkAccessManager>();
        }
        ++sent_;
        QNetworkRequest r(request.url);
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        // A redirect is handed to the caller as its 3xx status, and the request's headers are not
        // sent on to another address.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto& [name, value] : request.headers)
            r.setRawHeader(name, value);
        QNetworkReply* reply = nullptr;
        if (request.method == "GET" && !request.body)
            reply = nam_->get(r);
        else if (request.method == "POST")
            reply = nam_->post(r, request.body.value_or(QByteArray()));
        else
            reply = request.body ? nam_->sendCustomRequest(r, request.method, *request.body)
                                 : nam_->sendCustomRequest(r, request.method);

        struct State {
            std::function<void(const HttpResponse&)> done;
            QByteArray body;
            bool oversized = false;
            bool timedOut = false;
            bool finished = false;
            Clock::TimerId timer = 0;
        };
        auto state = std::make_shared<State>();
        state->done = std::move(done);

        QPointer<QNetworkReply> guard(reply);
        // One-shot limit on the whole exchange, not on idle time: with 10 seconds, a body still
        // arriving then is cut off. The guard is null once the reply has been deleted.
        state->timer = Clock::shared().schedule(secondsF(request.timeoutSeconds), Duration::zero(), [state, guard]() {
            state->timer = 0;
            if (state->finished || !guard)
                return;
            state->timedOut = true;
            guard->abort();
        });

        QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply]() {
            if (state->oversized) {
                reply->readAll();
                return;
            }
            state->body += reply->readAll();
            if (state->body.size() > kMaxResponseBodyBytes) {
                // The flag must be set before abort(), which runs the finished handler before
                // returning. A body of exactly the limit is still accepted.
                state->oversized = true;
                state->body.clear();
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply]() {
            if (state->finished)
                return;
            state->finished = true;
            if (state->timer)
                Clock::shared().cancel(state->timer);
            reply->deleteLater();
            // Collects bytes that came after the last readyRead. An aborted reply is already
            // closed, hence the isOpen() check.
            if (!state->oversized && !state->timedOut && reply->isOpen())
                state->body += reply->readAll();
            HttpResponse response;
            // Only an http(s) exchange has an HTTP status; other schemes answer without one.
            const QString scheme = reply->url().scheme().toLower();
            const bool http = scheme == QLatin1String("http") || scheme == QLatin1String("https");
            const QVariant status = http ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
            // Our own aborts are tested first, because an aborted reply may already have a status
            // and would pass for a complete answer.
            if (state->timedOut) {
                response.transportFailed = true;
                response.transportError = QStringLiteral("The request timed out.");
            } else if (state->oversized) {
                response.isHttp = status.isValid();
                response.status = status.toInt();
                response.oversized = true;
            } else if (status.isValid()) {
                // The status is looked at before error(), since Qt also reports statuses such as
                // 404 as errors; this way a 404 reaches the caller with its body.
                response.isHttp = true;
                response.status = status.toInt();
                response.body = state->body;
            } else if (reply->error() != QNetworkReply::NoError) {
                response.transportFailed = true;
                response.transportError = reply->errorString();
            } else {
                response.body = state->body; // answered, but not over HTTP
            }
            // Runs on the main thread, once per request; the callback must not be empty, as
            // calling an empty std::function throws.
            state->done(response);
        });
    });
}

} // namespace mivo
