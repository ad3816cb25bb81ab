#pragma once
// A local stand-in for the maker's web services: the browser authorisation
// page and landing page, the sign-in service (token exchange, meeting access
// key, SDK token), the REST API (profile, events, sessions, join tokens) and
// the latest-version document. A real HTTP/1.1 server on 127.0.0.1.
//
// Tests script its answers (status codes, delays, malformed or oversized
// bodies, answers that never come) per endpoint; the program's simulated
// set-up runs it in-process and lets it approve the browser sign-in on its own.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <deque>
#include <map>
#include <optional>
#include <set>

class QTcpServer;
class QTcpSocket;

namespace mivo::webstandin {

// The secret the simulated SDK checks SDK tokens with, unless told otherwise.
inline constexpr const char* kDefaultSdkSecret = "mivoiso-simulated-sdk-secret";

enum class Endpoint {
    AuthorizePage, // GET /oauth/authorize
    LandingPage,   // GET /loginsuccess
    TokenExchange, // POST /authorize
    MAK,           // GET /mak
    SDKToken,      // POST /sdkjwt
    UserProfile,   // GET /v2/users/<id>
    Events,        // GET /v2/mivo_events/events
    Sessions,      // GET /v2/mivo_events/events/<event>/sessions
    JoinToken,     // GET /v2/mivo_events/events/<event>/sessions/<session>/join_token
    LatestVersion, // GET /latestMivoISOVersion
    DownloadPage,  // GET /mivoiso-v3
    Unknown,
};

struct Request {
    Endpoint endpoint = Endpoint::Unknown;
    QByteArray method;
    QString path; // decoded
    QStringList segments; // decoded path segments
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QString bearer() const;
};

// One scripted answer. Without a body the endpoint's normal body is used when
// the status is 200, an error object otherwise.
struct Answer {
    int status = 200;
    std::optional<QByteArray> body;
    int delayMs = 0;       // real time, as a slow server
    bool never = false;    // keep the connection open and never answer
    bool malformed = false; // a body that is not JSON

    static Answer withStatus(int s) { Answer a; a.status = s; return a; }
    static Answer withBody(QByteArray b, int s = 200) { Answer a; a.status = s; a.body = std::move(b); return a; }
    static Answer delayed(int ms, int s = 200) { Answer a; a.status = s; a.delayMs = ms; return a; }
    static Answer noAnswer() { Answer a; a.never = true; return a; }
    static Answer malformedBody(int s = 200) { Answer a; a.status = s; a.malformed = true; return a; }
    static Answer oversized(int bytes);
};

class WebStandIn : public QObject {
    Q_OBJECT
public:
    explicit WebStandIn(QObject* parent = nullptr);
    ~WebStandIn() override;

    // Listens on 127.0.0.1 (port 0: a free one).
    bool start(quint16 port = 0);
    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:<port>"

    // Queues answers for the next requests to `endpoint` (first in, first used);
    // once used up the endpoint behaves normally again.
    void script(Endpoint endpoint, Answer answer, int times = 1);
    void clearScripts();
    // Scripts status answers from a text such as "sdkjwt=503*3,mak=500": the
    // endpoint names are authorize-page, landing, token, mak, sdkjwt, profile,
    // events, sessions, join-token, version. False (nothing scripted) when the
    // text does not parse.
    bool scriptFromText(const QString& text);

    QList<Request> requests(Endpoint endpoint) const;
    int requestCount(Endpoint endpoint) const { return int(requests(endpoint).size()); }
    QList<Request> allRequests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

    // The browser step: approve at once with a redirect carrying a fresh code
    // (default), or show a page that waits for a person.
    void setAutoApprove(bool on) { autoApprove_ = on; }
    // Codes: those issued by the page are always accepted; with
    // `acceptAnyCode` (default) any non-empty code is, as after an approval
    // in another browser.
    void setAcceptAnyCode(bool on) { acceptAnyCode_ = on; }
    QString issueCode();

    // Access tokens are self-checking (signed), so a token from an earlier run
    // of the program is still accepted. Refusing one makes every request with
    // it answer 401.
    QString issueAccessToken();
    bool isValidAccessToken(const QString& token) const;
    void refuseAccessToken(const QString& token) { refused_.insert(token); }
    void refuseAllAccessTokens(bool on) { refuseAll_ = on; }

    void setSdkSecret(QByteArray secret) { sdkSecret_ = std::move(secret); }
    QByteArray sdkSecret() const { return sdkSecret_; }

    // Data served by the REST endpoints.
    void setProfile(QJsonObject profile) { profile_ = std::move(profile); }
    QJsonObject profile() const { return profile_; }
    void setEvents(const QString& role, QJsonArray events) { events_[role] = std::move(events); }
    void setSessions(const QString& eventId, QJsonArray sessions) { sessions_[eventId] = std::move(sessions); }
    void setLatestVersion(QString v) { latestVersion_ = std::move(v); }

    // HS256 tokens.
    static QByteArray makeJwt(const QJsonObject& payload, const QByteArray& secret);
    // True when the signature matches; fills `payload`.
    static bool verifyJwt(const QByteArray& jwt, const QByteArray& secret, QJsonObject* payload = nullptr);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void handle(QTcpSocket* socket, Request request);
    void send(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType,
              const QByteArray& location = {});
    Answer normalAnswer(const Request& request, QByteArray* contentType, QByteArray* location);
    QJsonObject findEvent(const QString& eventId) const;

    QTcpServer* server_;
    std::map<Endpoint, std::deque<Answer>> scripts_;
    QList<Request> requests_;
    bool autoApprove_ = true;
    bool acceptAnyCode_ = true;
    std::set<QString> issuedCodes_;
    std::set<QString> refused_;
    bool refuseAll_ = false;
    QByteArray sdkSecret_ = kDefaultSdkSecret;
    QJsonObject profile_;
    std::map<QString, QJsonArray> events_;
    std::map<QString, QJsonArray> sessions_;
    QString latestVersion_ = QStringLiteral("3.0.0");
};

} // namespace mivo::webstandin
