#pragma once
// The program's shared HTTP client for the maker's web services.
//
// One request, one answer: a body with its HTTP status, a non-HTTP answer, or
// a transport failure (no connection, connection lost, time-out). The
// time-out runs on the program's clock. Bodies above a bound are not read
// further and are flagged, so that callers refuse them like a malformed body.

#include "core/SharedInstance.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace mivo {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    double timeoutSeconds = 10.0;
};

struct HttpResponse {
    bool transportFailed = false;
    QString transportError; // the failure's description
    bool isHttp = false;    // an HTTP status came back
    int status = 0;
    QByteArray body;
    bool oversized = false; // the body passed the bound and was cut off
};

inline constexpr qint64 kMaxResponseBodyBytes = 1024 * 1024;

class HttpClient : public SharedInstance<HttpClient> {
public:
    HttpClient();
    ~HttpClient();

    // Sends on the main thread; `done` runs there exactly once.
    void send(HttpRequest request, std::function<void(const HttpResponse&)> done);

    // Requests sent so far (tests).
    int requestsSent() const { return sent_; }

    // Requests not answered yet. Main thread.
    int requestsInFlight() const;
    // Ends every request not answered yet; each completion then reports a
    // transport failure (the quit sequence, once its wait is over). Main thread.
    void abortAll();

private:
    std::unique_ptr<QNetworkAccessManager> nam_;
    int sent_ = 0;
};

} // namespace mivo
