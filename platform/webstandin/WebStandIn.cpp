/*
 * Parses HTTP requests arriving on a loopback socket and answers each from a scripted queue or
 * from tables held in memory. onConnection wires up a socket, onReadable gathers bytes until one
 * whole request is there, handle records it and picks the answer, normalAnswer builds the
 * unscripted one, and send writes it and closes the connection. Issued codes, refused tokens,
 * queues and the request log are shared by these steps without a lock, because sockets and timers
 * call in through the Qt event loop. Nothing is received until start() has succeeded and that loop
 * runs, and origin() is useful only from then on.
 */
#include "WebStandIn.h"

#include "core/Clock.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <tuple>
#include <vector>

namespace mivo::webstandin {

namespace {

// Limits on what one connection may make the server hold. The header limit applies while the
// closing blank line is still missing, so 65536 bytes without one still wait and 65537 are
// refused. The body limit is compared with the announced length, before the body has arrived.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 1024 * 1024;
const char* const kAccessTokenPrefix = "mivo-at.";
// Fixed, not drawn at start-up: a different key would make isValidAccessToken turn down every
// token issued before the change.
const QByteArray kAccessTokenKey = "mivoiso-simulated-access-token-key";

// A script may ask for a status with no entry here. The default text keeps the status line well
// formed then, as in "429 Status", and clients go by the number.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Gives two lower-case hex digits per byte, so 12 bytes become 24 characters that need no escaping
// in a URL. The buffer starts uninitialised, so the loop has to write every byte of it.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (auto& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The JWT form of Base64: URL alphabet, no '=' at the end. verifyJwt compares signatures as
// encoded text, so signing and checking must both go through this function.
QByteArray b64url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QByteArray errorBody(const QString& text) { return json({{QStringLiteral("error"), text}}); }

// Matches the method together with the decoded, non-empty path segments. GET /authorize is
// therefore Unknown and ends as 404, while "/mak/" and "/mak" are the same. The segment counts
// checked here are what lets normalAnswer index segments[3] and segments[5] without a check of its
// own.
Endpoint classify(const QByteArray& method, const QStringList& seg)
{
    const bool get = method == "GET";
    const bool post = method == "POST";
    if (seg.size() == 2 && seg[0] == QLatin1String("oauth") && seg[1] == QLatin1String("authorize") && get)
        return Endpoint::AuthorizePage;
    if (seg.size() == 1) {
        if (seg[0] == QLatin1String("loginsuccess") && get) return Endpoint::LandingPage;
        if (seg[0] == QLatin1String("authorize") && post) return Endpoint::TokenExchange;
        if (seg[0] == QLatin1String("mak") && get) return Endpoint::MAK;
        if (seg[0] == QLatin1String("sdkjwt") && post) return Endpoint::SDKToken;
        if (seg[0] == QLatin1String("latestMivoISOVersion") && get) return Endpoint::LatestVersion;
        if (seg[0] == QLatin1String("mivoiso-v3") && get) return Endpoint::DownloadPage;
    }
    // From here on the request is a GET with at least three segments, so seg[1] and seg[2] exist.
    if (!get || seg.size() < 3 || seg[0] != QLatin1String("v2"))
        return Endpoint::Unknown;
    if (seg[1] == QLatin1String("users") && seg.size() == 3)
        return Endpoint::UserProfile;
    if (seg[1] != QLatin1String("mivo_events") || seg[2] != QLatin1String("events"))
        return Endpoint::Unknown;
    if (seg.size() == 3) return Endpoint::Events;
    // In v2/mivo_events/events/ev-100/sessions the event id is seg[3]. It is not looked up here,
    // so an unknown id still classifies as Sessions and normalAnswer refuses it. Four or six
    // segments match nothing.
    if (seg.size() == 5 && seg[4] == QLatin1String("sessions")) return Endpoint::Sessions;
    if (seg.size() == 7 && seg[4] == QLatin1String("sessions") && seg[6] == QLatin1String("join_token"))
        return Endpoint::JoinToken;
    return Endpoint::Unknown;
}

// The times are kept as text and not compared with a clock, so the status stays "upcoming"
// whatever the date.
QJsonObject eventRecord(const QString& id, const QString& name, const QString& start, const QString& end)
{
    return {{QStringLiteral("event_id"), id},       {QStringLiteral("name"), name},
            {QStringLiteral("description"), name + QStringLiteral(" (simulated)")},
            {QStringLiteral("start_time"), start},  {QStringLiteral("end_time"), end},
            {QStringLiteral("status"), QStringLiteral("upcoming")}};
}

QJsonObject sessionRecord(const QString& id, const QString& name, const QString& start, const QString& end)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("session_id"), id},
            {QStringLiteral("description"), name + QStringLiteral(" (simulated)")},
            {QStringLiteral("start_time"), start},
            {QStringLiteral("end_time"), end}};
}

} // namespace

// The lookup relies on onReadable storing header names in lower case. The scheme must be spelt
// exactly "Bearer ", whose 7 characters are cut off. Anything else gives an empty string, which
// isValidAccessToken refuses because the token prefix is missing.
QString Request::bearer() const
{
    const QByteArray h = headers.value("authorization");
    if (!h.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(h.mid(7));
}

// The result is still valid JSON, so it tries a client's size limit and not its parser. The
// wrapping adds 10 bytes: oversized(100) gives a body of 110.
Answer Answer::oversized(int bytes)
{
    Answer a;
    a.body = QByteArray("{\"pad\":\"") + QByteArray(bytes, 'x') + QByteArray("\"}");
    return a;
}

// Fills the default tables but does not listen yet, so a test can replace data or queue answers
// before start(). The server is a child of this object and is deleted with it.
WebStandIn::WebStandIn(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &WebStandIn::onConnection);
    // The pmi needs qint64: 4155550123 is above 2147483647, the largest 32-bit int.
    profile_ = {{QStringLiteral("first_name"), QStringLiteral("Sim")},
                {QStringLiteral("last_name"), QStringLiteral("Operator")},
                {QStringLiteral("display_name"), QStringLiteral("Sim Operator")},
                {QStringLiteral("pic_url"), QJsonValue::Null},
                {QStringLiteral("pmi"), qint64(4155550123)}};
    // Events are grouped by role and sessions by event id. The two tables are joined by the id
    // alone, so an event added with setEvents has no sessions until setSessions is called with the
    // same id.
    events_[QStringLiteral("host")] = QJsonArray{
        eventRecord(QStringLiteral("ev-100"), QStringLiteral("Morning Show"), QStringLiteral("2026-03-02T08:00:00Z"),
              QStringLiteral("2026-03-02T10:00:00Z")),
        eventRecord(QStringLiteral("ev-101"), QStringLiteral("Evening News"), QStringLiteral("2026-03-02T18:00:00Z"),
              QStringLiteral("2026-03-02T19:00:00Z"))};
    events_[QStringLiteral("attendee")] = QJsonArray{
        eventRecord(QStringLiteral("ev-200"), QStringLiteral("Partner Summit"), QStringLiteral("2026-04-10T13:00:00Z"),
              QStringLiteral("2026-04-10T17:00:00Z"))};
    // Session ids are derived from the event id, as in "ev-100-s1", which keeps them unique across
    // events.
    for (const QString& id : {QStringLiteral("ev-100"), QStringLiteral("ev-101"), QStringLiteral("ev-200")})
        sessions_[id] = QJsonArray{sessionRecord(id + QStringLiteral("-s1"), QStringLiteral("Opening"),
                                           QStringLiteral("2026-03-02T08:00:00Z"), QStringLiteral("2026-03-02T08:30:00Z")),
                                   sessionRecord(id + QStringLiteral("-s2"), QStringLiteral("Main Session"),
                                           QStringLiteral("2026-03-02T08:30:00Z"), QStringLiteral("2026-03-02T09:30:00Z"))};
}

WebStandIn::~WebStandIn() = default;

// Returns false when listening fails, for example because the port is taken. With port 0 the
// system's choice can be read from port() afterwards.
bool WebStandIn::start(quint16 port) { return server_->listen(QHostAddress::LocalHost, port); }

quint16 WebStandIn::port() const { return server_->serverPort(); }

QString WebStandIn::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

// Appends behind answers already waiting for the endpoint. A count of zero or less queues nothing.
void WebStandIn::script(Endpoint endpoint, Answer answer, int times)
{
    for (int i = 0; i < times; ++i)
        scripts_[endpoint].push_back(answer);
}

void WebStandIn::clearScripts() { scripts_.clear(); }

// Works in two passes, so a bad item late in the text cannot leave earlier items queued.
// "sdkjwt=503*3,mak=500" is first read as (SDKToken, 503, 3) and (MAK, 500, 1), and only then
// queued. An empty text has no items and returns true.
bool WebStandIn::scriptFromText(const QString& text)
{
    // DownloadPage has no name here, so it can be scripted through script() only.
    static const std::map<QString, Endpoint> names = {
        {QStringLiteral("authorize-page"), Endpoint::AuthorizePage}, {QStringLiteral("landing"), Endpoint::LandingPage},
        {QStringLiteral("token"), Endpoint::TokenExchange},          {QStringLiteral("mak"), Endpoint::MAK},
        {QStringLiteral("sdkjwt"), Endpoint::SDKToken},              {QStringLiteral("profile"), Endpoint::UserProfile},
        {QStringLiteral("events"), Endpoint::Events},                {QStringLiteral("sessions"), Endpoint::Sessions},
        {QStringLiteral("join-token"), Endpoint::JoinToken},         {QStringLiteral("version"), Endpoint::LatestVersion}};
    std::vector<std::tuple<Endpoint, int, int>> parsed;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = item.trimmed().split(QLatin1Char('='));
        // Spaces are trimmed around the whole item, not around '=', so "mak =500" fails as an
        // unknown name. An item with two '=' fails as well.
        if (kv.size() != 2 || !names.count(kv[0]))
            return false;
        const QStringList st = kv[1].split(QLatin1Char('*'));
        bool okStatus = false, okTimes = true;
        const int status = st[0].toInt(&okStatus);
        // Without '*' the answer is used once. "503*" leaves an empty count, which does not
        // convert and fails the test below.
        const int times = st.size() > 1 ? st[1].toInt(&okTimes) : 1;
        if (st.size() > 2 || !okStatus || !okTimes || status < 100 || status > 599 || times < 1 || times > 1000)
            return false;
        parsed.emplace_back(names.at(kv[0]), status, times);
    }
    for (const auto& [endpoint, status, times] : parsed)
        script(endpoint, Answer::withStatus(status), times);
    return true;
}

// Returns copies in order of arrival, so the list a test holds does not change when more requests
// come in.
QList<Request> WebStandIn::requests(Endpoint endpoint) const
{
    QList<Request> out;
    for (const auto& r : requests_)
        if (r.endpoint == endpoint)
            out.push_back(r);
    return out;
}

// The code stays in issuedCodes_ until a token exchange uses it up.
QString WebStandIn::issueCode()
{
    const QString code = randomHex(12);
    issuedCodes_.insert(code);
    return code;
}

// A token is the prefix, 32 hex digits of nonce, a dot and the 64 hex digits of an HMAC-SHA256
// over the nonce. Nothing is stored, as the token can be checked from its own text.
QString WebStandIn::issueAccessToken()
{
    const QString nonce = randomHex(16);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(nonce.toLatin1(), kAccessTokenKey, QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(kAccessTokenPrefix) + nonce + QLatin1Char('.') + QString::fromLatin1(mac);
}

// Refusals are tested first, so a correctly signed token still fails once it is in refused_ or
// while refuseAll_ is set.
bool WebStandIn::isValidAccessToken(const QString& token) const
{
    if (refuseAll_ || refused_.count(token) || !token.startsWith(QLatin1String(kAccessTokenPrefix)))
        return false;
    // The prefix ends in a dot itself, so it has to be removed before the split. What remains must
    // be exactly nonce and signature.
    const QStringList parts = token.mid(int(qstrlen(kAccessTokenPrefix))).split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    const QByteArray mac =
        QMessageAuthenticationCode::hash(parts[0].toLatin1(), kAccessTokenKey, QCryptographicHash::Sha256).toHex();
    return parts[1].toLatin1() == mac;
}

// The signature covers the encoded text "header.payload", not the JSON objects. Its 32 raw bytes
// become 43 characters without padding.
QByteArray WebStandIn::makeJwt(const QJsonObject& payload, const QByteArray& secret)
{
    const QByteArray header = b64url(json({{QStringLiteral("alg"), QStringLiteral("HS256")},
                                           {QStringLiteral("typ"), QStringLiteral("JWT")}}));
    const QByteArray signingInput = header + '.' + b64url(json(payload));
    const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256);
    return signingInput + '.' + b64url(signature);
}

// Recomputes the signature over the first two parts just as they were received, since serialising
// the JSON again could change the bytes. Only the signature and the algorithm decide the result;
// time claims such as exp are not looked at. The payload is written only on success.
bool WebStandIn::verifyJwt(const QByteArray& jwt, const QByteArray& secret, QJsonObject* payload)
{
    const QList<QByteArray> parts = jwt.split('.');
    if (parts.size() != 3)
        return false;
    const QByteArray expected =
        b64url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret, QCryptographicHash::Sha256));
    if (expected != parts[2])
        return false;
    // The header is decoded only after the signature matched. The algorithm must then be HS256,
    // the one this class computes.
    const QJsonObject header = QJsonDocument::fromJson(
        QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding)).object();
    if (header.value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return false;
    if (payload)
        *payload = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    return true;
}

// One newConnection signal can stand for several waiting connections, so the loop takes them until
// none is left.
void WebStandIn::onConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Each socket frees itself when its connection ends. deleteLater puts this off until
        // control is back in the event loop, because the signal is emitted from within the
        // socket's own code.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadable(socket); });
    }
}

// Runs for every chunk that arrives, and a chunk can end anywhere in the request. What has been
// read so far is kept in properties of the socket, so it belongs to one connection and goes away
// with it. The header is parsed afresh on each call until the body is complete too.
void WebStandIn::onReadable(QTcpSocket* socket)
{
    // One request is served per connection. Bytes that come later are read and dropped, so they
    // cannot start a second answer.
    if (socket->property("mivoHandled").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("mivoBuffer").toByteArray() + socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes) {
            socket->setProperty("mivoHandled", true);
            send(socket, 413, errorBody(QStringLiteral("headers too large")), "application/json");
        } else {
            socket->setProperty("mivoBuffer", buffer);
        }
        return;
    }
    Request request;
    // Splitting at '\n' leaves a '\r' on the lines, which the trimmed() calls below remove.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Only method and target are required; the HTTP version is not looked at.
    if (requestLine.size() < 2) {
        socket->setProperty("mivoHandled", true);
        send(socket, 400, errorBody(QStringLiteral("bad request line")), "application/json");
        return;
    }
    request.method = requestLine[0];
    for (int i = 1; i < lines.size(); ++i) {
        // Only the first colon separates, so "Host: localhost:8080" keeps its port. Lines without
        // a name before the colon are skipped, and when a name is repeated the last value wins.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing header counts as 0, as for a plain GET. The length is judged before waiting for
    // the body, so a client that announces too much is answered at once.
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (length < 0 || length > kMaxBodyBytes) {
        socket->setProperty("mivoHandled", true);
        send(socket, 413, errorBody(QStringLiteral("body too large")), "application/json");
        return;
    }
    // The 4 is the length of the blank-line marker. With headerEnd at 120 and a body of 30, the
    // buffer must hold 154 bytes; until then it is stored for the next call.
    if (buffer.size() - (headerEnd + 4) < length) {
        socket->setProperty("mivoBuffer", buffer);
        return;
    }
    // Set before the answer is made, because that may come late or not at all, and further bytes
    // must not start the request again.
    socket->setProperty("mivoHandled", true);
    request.body = buffer.mid(headerEnd + 4, length);
    const QUrl target = QUrl::fromEncoded(requestLine[1]);
    // Left encoded so that an escaped '&' inside redirect_uri does not split the query into extra
    // items.
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    const QByteArray rawPath = target.path(QUrl::FullyEncoded).toUtf8();
    // The path is split first and decoded after, so an escaped slash stays inside its segment:
    // "/v2/users/a%2Fb" gives three segments, the last being "a/b". Empty pieces from leading,
    // doubled or trailing slashes are dropped.
    for (const QByteArray& s : rawPath.split('/'))
        if (!s.isEmpty())
            request.segments.push_back(QUrl::fromPercentEncoding(s));
    request.path = QLatin1Char('/') + request.segments.join(QLatin1Char('/'));
    request.endpoint = classify(request.method, request.segments);
    handle(socket, std::move(request));
}

// Logs the request before choosing an answer, so requests that are delayed or left unanswered are
// counted as well.
void WebStandIn::handle(QTcpSocket* socket, Request request)
{
    requests_.push_back(request);
    Answer answer;
    QByteArray contentType = "application/json";
    QByteArray location;
    auto& queue = scripts_[request.endpoint];
    if (!queue.empty()) {
        answer = queue.front();
        queue.pop_front();
        // A scripted 200 without a body still runs normalAnswer with its side effects, so a
        // delayed token exchange uses up its code, and so does one that is left unanswered. Other
        // statuses and malformed answers skip that call and leave the code usable.
        if (!answer.body && !answer.malformed) {
            if (answer.status == 200)
                answer.body = normalAnswer(request, &contentType, &location).body;
            else
                answer.body = errorBody(QStringLiteral("scripted status"));
        }
    } else {
        answer = normalAnswer(request, &contentType, &location);
    }
    if (answer.never)
        return; // the connection stays open until the client gives up
    // Replaces any scripted body, but status and content type stay as they are: the client is told
    // it gets JSON and receives text cut off in the middle.
    if (answer.malformed)
        answer.body = QByteArray("{\"truncated\": [1, 2,");
    const QByteArray body = answer.body.value_or(QByteArray());
    const int status = answer.status;
    if (answer.delayMs <= 0) {
        send(socket, status, body, contentType, location);
        return;
    }
    // The client may hang up during the delay and the socket then deletes itself, which turns the
    // guard null. Status and body were fixed when the request came in, so a token refused during
    // the delay does not change them. With `this` as context, the timer does not fire after the
    // server object is gone.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(answer.delayMs, this, [this, guard, status, body, contentType, location]() {
        if (guard)
            send(guard, status, body, contentType, location);
    });
}

// Searches the lists of all roles and returns the first match. An empty object means not found,
// which the caller tests with isEmpty().
QJsonObject WebStandIn::findEvent(const QString& eventId) const
{
    for (const auto& [role, list] : events_)
        for (const auto& e : list)
            if (e.toObject().value(QStringLiteral("event_id")).toString() == eventId)
                return e.toObject();
    return {};
}

// Writes contentType and location only where they differ from the caller's presets, JSON and no
// redirect. It is not const because it issues and uses up codes. The token check is made once for
// all endpoints, but only the cases that test `authorised` depend on it.
Answer WebStandIn::normalAnswer(const Request& r, QByteArray* contentType, QByteArray* location)
{
    const bool authorised = isValidAccessToken(r.bearer());
    switch (r.endpoint) {
    case Endpoint::AuthorizePage: {
        // Decoded in full because the value is used as the target of the Location header.
        const QString redirect = r.query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        if (r.query.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code") || redirect.isEmpty() ||
            r.query.queryItemValue(QStringLiteral("client_id")).isEmpty())
            return Answer::withBody(errorBody(QStringLiteral("invalid authorisation request")), 400);
        // No code is issued on this path. A test that plays the person approving can get one from
        // issueCode().
        if (!autoApprove_) {
            *contentType = "text/html; charset=utf-8";
            return Answer::withBody("<html><body><h1>Sign in to Mivo</h1><p>Waiting for approval.</p></body></html>");
        }
        // The redirect address may carry a query already: one ending in "?app=OSCV5" gets
        // "&code=...", one without gets "?code=...".
        const QString sep = redirect.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
        *location = (redirect + sep + QStringLiteral("code=") + issueCode()).toUtf8();
        return Answer::withBody({}, 302);
    }
    case Endpoint::LandingPage: {
        const QString code = r.query.queryItemValue(QStringLiteral("code"));
        const QString app = r.query.queryItemValue(QStringLiteral("app"));
        // The scheme decides which application the browser opens. Any value other than OSCV5, or
        // none, selects mivoisov3.
        const QString scheme = app == QLatin1String("OSCV5") ? QStringLiteral("mivooscv5") : QStringLiteral("mivoisov3");
        if (code.isEmpty()) {
            *contentType = "text/html; charset=utf-8";
            return Answer::withBody("<html><body><p>You may close this window.</p></body></html>");
        }
        *location = (scheme + QStringLiteral("://signin?code=") + QString::fromLatin1(QUrl::toPercentEncoding(code))).toUtf8();
        return Answer::withBody({}, 302);
    }
    case Endpoint::TokenExchange: {
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        // A body that is not a JSON object gives an undefined value here, so it fails the string
        // test below and is answered 400 like a missing code.
        const QJsonValue code = doc.object().value(QStringLiteral("code"));
        if (!code.isString() || code.toString().isEmpty() ||
            (!acceptAnyCode_ && !issuedCodes_.count(code.toString())))
            return Answer::withBody(errorBody(QStringLiteral("invalid_grant")), 400);
        // Makes an issued code good for one exchange while acceptAnyCode_ is off. With it on, the
        // code may not be in the set, and erasing it then does nothing.
        issuedCodes_.erase(code.toString());
        return Answer::withBody(json({{QStringLiteral("access_token"), issueAccessToken()}}));
    }
    case Endpoint::MAK:
        if (!authorised)
            return Answer::withBody(errorBody(QStringLiteral("invalid token")), 401);
        // The reply also brings a new access token. The one presented stays valid, since issuing
        // does not revoke anything.
        return Answer::withBody(json({{QStringLiteral("mak"), QStringLiteral("mak.") + randomHex(16)},
                                      {QStringLiteral("access_token"), issueAccessToken()}}));
    case Endpoint::SDKToken: {
        // The times come from the shared clock, in seconds, and both expiry fields lie 7200
        // seconds after it.
        const qint64 now = Clock::shared().currentDateTime().toSecsSinceEpoch();
        const QJsonObject payload{{QStringLiteral("appKey"), QStringLiteral("mivoiso-simulated")},
                                  {QStringLiteral("role"), 0},
                                  {QStringLiteral("iat"), now},
                                  {QStringLiteral("exp"), now + 2 * 3600},
                                  {QStringLiteral("tokenExp"), now + 2 * 3600}};
        return Answer::withBody(json({{QStringLiteral("sdk_jwt"), QString::fromLatin1(makeJwt(payload, sdkSecret_))}}));
    }
    case Endpoint::UserProfile:
        if (!authorised)
            return Answer::withBody(errorBody(QStringLiteral("invalid token")), 401);
        return Answer::withBody(json(profile_));
    case Endpoint::Events: {
        if (!authorised)
            return Answer::withBody(errorBody(QStringLiteral("invalid token")), 401);
        const QString role = r.query.queryItemValue(QStringLiteral("role_type"));
        // Tested before the lookup because events_[role] would add an empty list for an unknown
        // role. It also means that lists set for other roles are not served.
        if (role != QLatin1String("host") && role != QLatin1String("attendee"))
            return Answer::withBody(errorBody(QStringLiteral("unknown role")), 400);
        const QJsonArray list = events_[role];
        return Answer::withBody(json({{QStringLiteral("total_records"), list.size()}, {QStringLiteral("events"), list}}));
    }
    case Endpoint::Sessions: {
        if (!authorised)
            return Answer::withBody(errorBody(QStringLiteral("invalid token")), 401);
        auto it = sessions_.find(r.segments[3]);
        // Both tables must know the event. After setEvents has removed ev-100 its sessions are
        // still stored, but the answer is 400.
        if (it == sessions_.end() || findEvent(r.segments[3]).isEmpty())
            return Answer::withBody(errorBody(QStringLiteral("event not found")), 400);
        return Answer::withBody(
            json({{QStringLiteral("total_records"), it->second.size()}, {QStringLiteral("sessions"), it->second}}));
    }
    case Endpoint::JoinToken: {
        if (!authorised)
            return Answer::withBody(errorBody(QStringLiteral("invalid token")), 401);
        auto it = sessions_.find(r.segments[3]);
        bool found = false;
        if (it != sessions_.end())
            for (const auto& s : it->second)
                found = found || s.toObject().value(QStringLiteral("session_id")).toString() == r.segments[5];
        if (!found)
            return Answer::withBody(errorBody(QStringLiteral("event not found")), 400);
        // Built from the two ids, so a test can predict it: "jt.ev-100.ev-100-s1".
        return Answer::withBody(json({{QStringLiteral("join_token"),
                                       QStringLiteral("jt.") + r.segments[3] + QLatin1Char('.') + r.segments[5]}}));
    }
    case Endpoint::LatestVersion:
        return Answer::withBody(json({{QStringLiteral("version"), latestVersion_}}));
    case Endpoint::DownloadPage:
        *contentType = "text/html; charset=utf-8";
        return Answer::withBody("<html><body><h1>MivoISO downloads</h1></body></html>");
    // Falls through to the common 404. As the switch has no default label, a compiler can warn
    // when a new Endpoint value is not handled.
    case Endpoint::Unknown:
        break;
    }
    return Answer::withBody(errorBody(QStringLiteral("not found")), 404);
}

void WebStandIn::send(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType,
                      const QByteArray& location)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    if (!location.isEmpty())
        out += "Location: " + location + "\r\n";
    // The length counts bytes, not characters. "Connection: close" tells the client not to reuse
    // the connection, which matches onReadable serving one request on each.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    socket->write(out);
    // Closes only after the written bytes have gone out, so the answer is not cut short. The
    // disconnected signal then frees the socket.
    socket->disconnectFromHost();
}

} // namespace mivo::webstandin
