/*
 * Authorizes the SDK and signs the user in, as two separate chains of asynchronous steps. The SDK
 * chain fetches a JWT, passes it to sdkAuth and finishes in onMivoSDKAuthReturn, which installs
 * the delegates. The user chain turns a sign-in code or a token from the keychain into a MAK; that
 * step also replaces the stored token, sets authStatus and starts the refresh timer. The HTTP
 * requests of both chains run through perform, which owns the retry and failure rules. signOut
 * raises signInGeneration_, so a MAK answer requested earlier is dropped, and callbacks that
 * outlive the service stop at the expired alive_ pointer.
 */
#include "AuthService.h"

#include "HttpClient.h"
#include "ServiceConfig.h"
#include "UserInformationService.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "system/Keychain.h"
#include "system/Workspace.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace mivo {

namespace {

void log(int level, const QString& text) { MOSCLogging::sharedManager().logMessageWithLevel(level, text); }

// Counts the repeats after the first attempt, so a request goes out at most three times.
constexpr int kRetries = 2;
// 2700 seconds are 45 minutes between MAK refreshes.
constexpr double kMAKRefreshSeconds = 2700.0;

// Tells a server that rejects the credentials from one that is failing or out of reach. Status 401
// counts as a refusal; 503, a transport failure or an undecodable answer does not, and
// finishSignIn then leaves the stored token in place.
bool isRefusal(const AuthFailure& f)
{
    if (f.kind != AuthFailure::Kind::Authorization || f.authorization.kind != AuthorizationError::Case::networkError)
        return false;
    const qint64 s = f.authorization.statusCode;
    return s == 400 || s == 401 || s == 403;
}

} // namespace

QString bundleIdentifier() { return QCoreApplication::organizationDomain(); }

QString accessTokenKey()
{
    // Worked out once, on the first call, so the organization domain must be set before that; a
    // later change has no effect. A domain abc gives abc.access-token. Tokens are saved under this
    // name, so changing how it is formed leaves existing ones unfound.
    static const QString key = bundleIdentifier().isEmpty() ? QStringLiteral("AccessToken")
                                                            : bundleIdentifier() + QStringLiteral(".access-token");
    return key;
}

QString keychainAccount()
{
    // Fixed at the first call like the key above. Reading, saving and deleting the token must all
    // use the same pair of key and account.
    static const QString account = bundleIdentifier().isEmpty() ? QStringLiteral("MivoISO") : bundleIdentifier();
    return account;
}

AuthService::AuthService() = default;

AuthService::~AuthService() = default;

std::optional<QString> AuthService::storedAccessToken() const
{
    // An empty entry counts as no token, so callers fetch a new one or skip the sign-in instead of
    // sending a blank bearer value.
    auto token = KeychainWrapper::shared().get(accessTokenKey(), keychainAccount());
    if (token && token->isEmpty())
        return std::nullopt;
    return token;
}

// A function set in inMeeting_ takes precedence over asking the SDK.
bool AuthService::inMeeting() const { return inMeeting_ ? inMeeting_() : sdkInMeeting(); }

void AuthService::setDelegateInstaller(SDKDelegateRow row, std::function<void(MivoSDKMeetingService&)> fn)
{
    // The row is the index into the table, so installing twice for one row replaces the first
    // function.
    installers_[size_t(row)] = std::move(fn);
}

void AuthService::recordFailure(const AuthFailure& failure, const QString& title)
{
    // Failure and title are captured by value because the block may run after the caller has
    // returned. The weak pointer covers a service destroyed in the meantime.
    runOnMainThreadOrNow([this, failure, title, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired())
            return;
        if (failure.kind == AuthFailure::Kind::Authorization) {
            const AuthorizationError& e = failure.authorization;
            // Only a network error uses the caller's title, and it names the step that was under
            // way; the other authorization errors appear under the plain title Error.
            if (e.kind == AuthorizationError::Case::networkError)
                errorDetails = ErrorDetails{title, e.description() + QStringLiteral(" while trying to ") + stepText(e.fetching)};
            else
                errorDetails = ErrorDetails{QStringLiteral("Error"), e.description()};
        }
        // Set last, so code that reacts to didError finds errorDetails already written.
        didError = true;
    });
}

// ---- request rules ----

template <class T>
void AuthService::perform(const Operation& op, int retryCount, Decoder<T> decode,
                          std::function<std::optional<AuthFailure>(const T&)> onSuccess, AuthCompletion<T> done)
{
    // Sends one operation and hands its outcome to done. Transport failures, non-HTTP answers and
    // undecodable bodies end the operation at once; only a status other than 200 is tried again.
    log(MISOLibLogLevelVerbose, op.startLine);
    // The scheme is tested as well because QUrl accepts relative references: with an empty origin,
    // /mak?product=ISO would be valid yet lead nowhere. In that case done runs before perform
    // returns, so callers must not count on it being asynchronous.
    const QUrl url(op.origin + op.pathAndQuery, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        if (!op.urlFailureLine.isEmpty())
            log(MISOLibLogLevelError, op.urlFailureLine);
        done(AuthFailure::of(AuthorizationError::of(AuthorizationError::Case::invalidURL)));
        return;
    }
    // Every failure that leaves this call once its request is out is logged here.
    AuthCompletion<T> finish = [prefix = op.failurePrefix, done](const Result<T, AuthFailure>& r) {
        if (!r.ok())
            log(MISOLibLogLevelError, prefix + r.error().description());
        done(r);
    };
    HttpRequest request;
    request.method = op.method;
    request.url = url;
    request.headers = op.headers;
    request.body = op.body;
    request.timeoutSeconds = 10.0;
    // Everything the callback needs is captured by value, since perform has returned by the time
    // the response arrives.
    HttpClient::shared().send(request, [this, op, retryCount, decode, onSuccess, finish,
                                        alive = std::weak_ptr<bool>(alive_)](const HttpResponse& response) {
        // With the service gone, no completion runs. That is why completions passed to perform may
        // use their captured this without a check of their own.
        if (alive.expired())
            return;
        // Tested before anything else in the response, because without a completed exchange there
        // is no status or body to judge.
        if (response.transportFailed) {
            finish(AuthFailure::transport(response.transportError));
            return;
        }
        if (!response.isHttp) {
            if (!op.nonHttpLine.isEmpty())
                log(MISOLibLogLevelWarning, op.nonHttpLine);
            finish(AuthFailure::of(AuthorizationError::of(AuthorizationError::Case::invalidResponse)));
            return;
        }
        if (response.status == 200) {
            Result<T, AuthFailure> decoded = decode(response);
            if (!decoded.ok()) {
                finish(decoded);
                return;
            }
            log(MISOLibLogLevelVerbose, op.successLine);
            // Runs before the caller's completion, so its side effects, such as the token getMAK
            // saves, are in place when done is called. It can also turn a decoded answer into a
            // failure.
            if (onSuccess) {
                if (auto failure = onSuccess(decoded.value())) {
                    finish(*failure);
                    return;
                }
            }
            finish(decoded);
            return;
        }
        log(MISOLibLogLevelVerbose,
            op.httpPrefix + QString::number(response.status) + QStringLiteral(", retries remaining: ") +
                QString::number(retryCount));
        // The retry goes out at once, with no delay, and whatever the status, 401 as well as 500.
        // Starting from 2, the count passes through 2, 1 and 0; the third bad status becomes the
        // networkError, which carries that last status and the step for recordFailure.
        if (retryCount > 0) {
            perform<T>(op, retryCount - 1, decode, onSuccess, finish);
            return;
        }
        finish(AuthFailure::of(AuthorizationError::networkError(response.status, op.step)));
    });
}

// ---- SDK ----

bool AuthService::setupSDK()
{
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: initializing SDK"));
    return sdkInit();
}

void AuthService::getJWT(int retryCount, AuthCompletion<QString> done)
{
    // No urlFailureLine is set, so perform logs nothing for an invalid URL; the failure still
    // reaches done, and authorizeSDK logs it.
    Operation op;
    op.method = "POST";
    op.origin = ServiceConfig::current().signInOrigin;
    op.pathAndQuery = QStringLiteral("/sdkjwt?product=ISO");
    op.headers = {{"Content-Type", "application/json"}};
    op.body = QJsonDocument(QJsonObject{{QStringLiteral("meetingNumber"), QString()}, {QStringLiteral("role"), 0}})
                  .toJson(QJsonDocument::Compact);
    op.step = AuthServiceData::jwt;
    op.startLine = QStringLiteral("Auth: getJWT started");
    op.successLine = QStringLiteral("Auth: getJWT — JWT received successfully");
    op.nonHttpLine = QStringLiteral("Auth: getJWT — invalid response (not HTTP)");
    op.httpPrefix = QStringLiteral("Auth: getJWT — HTTP ");
    op.failurePrefix = QStringLiteral("Auth: getJWT failed — ");
    perform<QString>(
        op, retryCount,
        [](const HttpResponse& r) -> Result<QString, AuthFailure> {
            JsonRecordReader reader(r.body, r.oversized);
            const QString jwt = reader.requiredString(QStringLiteral("sdk_jwt"));
            // The reader keeps its error until asked, so ok() must be tested before the string is
            // used.
            if (!reader.ok())
                return AuthFailure::decoding(reader.error());
            return jwt;
        },
        {}, std::move(done));
}

void AuthService::authorizeSDK(std::function<void()> done)
{
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: authorizeSDK started"));
    // The callback done means that the JWT step is over, not that the SDK is authorized. After a
    // successful request the verdict comes later, through onMivoSDKAuthReturn and sdkIsAuthorized.
    getJWT(kRetries, [this, done](const Result<QString, AuthFailure>& r) {
        if (r.ok()) {
            log(MISOLibLogLevelVerbose, QStringLiteral("Auth: authorizeSDK — calling sdkAuth with JWT"));
            sdkAuth(r.value());
        } else {
            log(MISOLibLogLevelError, QStringLiteral("Auth: authorizeSDK failed — ") + r.error().description());
            recordFailure(r.error(), QStringLiteral("SDK Authorization Error"));
        }
        if (done)
            done();
    });
}

void AuthService::onMivoSDKAuthReturn(quint32 result)
{
    // Moves to the main thread before touching any state, with the result code captured by value.
    runOnMainThread([this, result, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired())
            return;
        // Zero is the only success. Any other code clears the flag and leaves delegates and
        // devices untouched.
        if (result != 0) {
            sdkIsAuthorized = false;
            log(MISOLibLogLevelError,
                QStringLiteral("Auth: onMivoSDKAuthReturn — SDK authorization failed with error code %1").arg(result));
            return;
        }
        sdkIsAuthorized = true;
        log(MISOLibLogLevelInfo, QStringLiteral("Auth: onMivoSDKAuthReturn — SDK authorization successful"));
        // Delegates go in only after a successful authorization, and before deviceSetup_, which is
        // optional. A repeated success runs both again.
        sdkInstallDelegates();
        if (deviceSetup_)
            deviceSetup_();
        log(MISOLibLogLevelVerbose, QStringLiteral("Auth: onMivoSDKAuthReturn — meeting service delegates configured"));
    });
}

void AuthService::onMivoAuthIdentityExpired()
{
    runOnMainThread([alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired())
            return;
        // Only a note: the authorisation state stays as it is and nothing is
        // started again, so a running meeting and the window stay where they are.
        log(MISOLibLogLevelWarning, QStringLiteral("Auth: onMivoAuthIdentityExpired — SDK auth identity has expired"));
    });
}

// ---- user ----

void AuthService::redirectToLoginLink()
{
    const ServiceConfig& config = ServiceConfig::current();
    QString landing = config.signInOrigin + QStringLiteral("/loginsuccess");
    // Greater than zero rejects a missing separator (-1) as well as an empty scheme (0).
    // encodedLanding then stays empty, and the test further down stops before a browser opens.
    const qsizetype schemeEnd = landing.indexOf(QStringLiteral("://"));
    QString encodedLanding;
    if (schemeEnd > 0) {
        const QString afterScheme = landing.mid(schemeEnd + 3);
        encodedLanding = landing.left(schemeEnd) + QStringLiteral("%3A%2F%2F") +
                         QString(afterScheme).replace(QLatin1Char('/'), QStringLiteral("%2F"));
    }
    const QUrl url(config.webDomain + QStringLiteral("/oauth/authorize?client_id=") + config.clientId +
                       QStringLiteral("&response_type=code&redirect_uri=") + encodedLanding + QStringLiteral("?app=ISOV3"),
                   QUrl::StrictMode);
    if (encodedLanding.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        log(MISOLibLogLevelWarning, QStringLiteral("Auth: unable to redirect to login link — invalid URL"));
        return;
    }
    if (Workspace::shared().openURL(url))
        log(MISOLibLogLevelVerbose, QStringLiteral("Auth: opened sign-in URL in default browser"));
}

void AuthService::handleSignInWith(const QString& code, std::function<void()> completion)
{
    // May be called from any thread. The status turns to inProgress on the main thread before the
    // first request goes out.
    runOnMainThreadOrNow([this, code, completion, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired())
            return;
        authStatus = AuthStatus::inProgress;
        handleSignIn(code, completion);
    });
}

void AuthService::handleSignIn(const QString& accessCode, std::function<void()> completion)
{
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: handleSignIn started"));
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: requesting access token"));
    // Noted before the request, because getAccessToken prefers a stored token and ignores the
    // code, and its result does not say which of the two was used. finishSignIn needs to know in
    // order to decide on a second try.
    const bool tokenWasStored = storedAccessToken().has_value();
    getAccessToken(accessCode, [this, accessCode, tokenWasStored, completion](const Result<QString, AuthFailure>& token) {
        if (!token.ok()) {
            signInFailed(token.error(), completion);
            return;
        }
        getMAK(token.value(), kRetries, [this, accessCode, tokenWasStored, completion](const Result<MAKToken, AuthFailure>& r) {
            finishSignIn(accessCode, tokenWasStored, r, completion);
        });
    });
}

void AuthService::finishSignIn(const QString& code, bool tokenWasStored, const Result<MAKToken, AuthFailure>& r,
                               std::function<void()> completion)
{
    // Nothing is stored here on success: getMAK has already saved the token and set authStatus
    // before this runs.
    if (r.ok()) {
        log(MISOLibLogLevelInfo, QStringLiteral("Auth: handleSignIn completed successfully"));
        if (completion)
            completion();
        return;
    }
    // All three conditions are needed: the refused token came from the keychain, the server really
    // refused it, and there is still a code to exchange. A stored token answered with 401 takes
    // this path; one answered with 503 goes to signInFailed.
    if (tokenWasStored && isRefusal(r.error()) && !code.isEmpty()) {
        // The stored token is refused, but the operator just approved a new
        // sign-in: forget the stale token and exchange the fresh code.
        log(MISOLibLogLevelWarning,
            QStringLiteral("Auth: stored access token was refused, exchanging the new sign-in code"));
        KeychainWrapper::shared().deleteItem(accessTokenKey(), keychainAccount());
        fetchAccessToken(code, kRetries, [this, completion](const Result<QString, AuthFailure>& token) {
            if (!token.ok()) {
                signInFailed(token.error(), completion);
                return;
            }
            getMAK(token.value(), kRetries, [this, completion](const Result<MAKToken, AuthFailure>& mak) {
                // The empty code and false switch the second try off, so a refusal of the new
                // token ends in signInFailed instead of looping.
                finishSignIn(QString(), false, mak, completion);
            });
        });
        return;
    }
    signInFailed(r.error(), completion);
}

// Ends a failed sign-in. The completion runs here as it does on success, so it tells the caller
// that the attempt is over, not how it went.
void AuthService::signInFailed(const AuthFailure& f, std::function<void()> completion)
{
    log(MISOLibLogLevelError, QStringLiteral("Auth: handleSignIn failed — ") + f.description());
    recordFailure(f, QStringLiteral("Login failed"));
    if (completion)
        completion();
}

void AuthService::getAccessToken(const QString& accessCode, AuthCompletion<QString> done)
{
    // A stored token is handed over immediately, without a request, and the code stays unused.
    // Whether it is still accepted shows only when getMAK sends it.
    if (auto token = storedAccessToken()) {
        log(MISOLibLogLevelVerbose, QStringLiteral("Auth: found existing access token in keychain"));
        done(*token);
        return;
    }
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: no stored access token, fetching new one"));
    fetchAccessToken(accessCode, kRetries, std::move(done));
}

void AuthService::fetchAccessToken(const QString& accessCode, int retryCount, AuthCompletion<QString> done)
{
    // The token obtained here is only passed on, not saved; what reaches the keychain is the newer
    // one from the getMAK answer.
    const ServiceConfig& config = ServiceConfig::current();
    Operation op;
    op.method = "POST";
    op.origin = config.signInOrigin;
    op.pathAndQuery = QStringLiteral("/authorize?redirect_uri=") + config.signInOrigin +
                      QStringLiteral("/loginsuccess?app=ISOV3&product=ISOV3");
    op.headers = {{"Content-Type", "application/json"}};
    op.body = QJsonDocument(QJsonObject{{QStringLiteral("code"), accessCode}}).toJson(QJsonDocument::Compact);
    op.step = AuthServiceData::accessToken;
    op.startLine = QStringLiteral("Auth: fetchAccessToken started");
    op.urlFailureLine = QStringLiteral("Auth: fetchAccessToken — invalid URL");
    op.nonHttpLine = QStringLiteral("Auth: fetchAccessToken — invalid response (not HTTP)");
    op.successLine = QStringLiteral("Auth: fetchAccessToken — access token received");
    op.httpPrefix = QStringLiteral("Auth: fetchAccessToken — HTTP ");
    op.failurePrefix = QStringLiteral("Auth: fetchAccessToken failed — ");
    perform<QString>(
        op, retryCount,
        [](const HttpResponse& r) -> Result<QString, AuthFailure> {
            JsonRecordReader reader(r.body, r.oversized);
            const QString token = reader.requiredString(QStringLiteral("access_token"));
            // An empty token is refused like a missing one, so it never reaches getMAK as a bearer
            // value. The failure is built as an authorization error, which lets recordFailure show
            // details for it.
            if (!reader.ok() || token.isEmpty()) {
                log(MISOLibLogLevelWarning, QStringLiteral("Auth: fetchAccessToken — failed to decode response"));
                return AuthFailure::of(AuthorizationError::of(AuthorizationError::Case::decodingError));
            }
            return token;
        },
        {}, std::move(done));
}

void AuthService::getMAK(const QString& accessToken, int retryCount, AuthCompletion<MAKToken> done)
{
    // Exchanges an access token for a MAK and a new access token. The new one overwrites the
    // stored one, so the next refresh must read the keychain again instead of reusing the token
    // sent here.
    Operation op;
    op.method = "GET";
    op.origin = ServiceConfig::current().signInOrigin;
    op.pathAndQuery = QStringLiteral("/mak?product=ISO");
    op.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}};
    op.step = AuthServiceData::mak;
    op.startLine = QStringLiteral("Auth: getMAK started");
    op.successLine = QStringLiteral("Auth: getMAK — received new MAK and access token");
    op.httpPrefix = QStringLiteral("Auth: getMAK — HTTP ");
    op.failurePrefix = QStringLiteral("Auth: getMAK failed — ");
    // Captured before the request leaves. If it goes out at generation 4 and signOut raises the
    // counter to 5, the answer no longer matches and fails as notSignedIn without storing
    // anything.
    const quint64 generation = signInGeneration_;
    perform<MAKToken>(
        op, retryCount,
        [](const HttpResponse& r) -> Result<MAKToken, AuthFailure> {
            JsonRecordReader reader(r.body, r.oversized);
            MAKToken t{reader.requiredString(QStringLiteral("mak")), reader.requiredString(QStringLiteral("access_token"))};
            if (!reader.ok())
                return AuthFailure::decoding(reader.error());
            // An empty token would overwrite the stored one, and storedAccessToken would then
            // report none, so the whole answer is rejected.
            if (t.access_token.isEmpty())
                return AuthFailure::decoding(
                    QStringLiteral("The data couldn't be read because the member \"access_token\" is empty."));
            return t;
        },
        [this, generation](const MAKToken& t) -> std::optional<AuthFailure> {
            if (generation != signInGeneration_) {
                // Signed out while the request was out: the answer must not
                // store a token or sign in again.
                return AuthFailure::of(AuthorizationError::of(AuthorizationError::Case::notSignedIn));
            }
            // The token is saved before the status changes, so whoever reacts to authenticated can
            // already read it. Returning std::nullopt tells perform that there is no objection and
            // the decoded answer goes to done.
            KeychainWrapper::shared().save(t.access_token, accessTokenKey(), keychainAccount());
            authStatus = AuthStatus::authenticated;
            startMAKRefreshTimer();
            return std::nullopt;
        },
        std::move(done));
}

void AuthService::startMAKRefreshTimer()
{
    // Built at the first successful sign-in and kept afterwards. signOut only stops it, and the
    // next sign-in starts the same timer again.
    if (!makRefreshTimer_) {
        std::weak_ptr<bool> alive = alive_;
        makRefreshTimer_ = std::make_unique<TimerService>(
            kMAKRefreshSeconds, QStringLiteral("MAK Updater"), false, [alive](std::function<void()> finished) {
                if (alive.expired()) {
                    finished();
                    return;
                }
                // A failed refresh is only logged: it neither signs the user out nor raises an
                // error. The finished callback is called after success and failure alike, so the
                // timer learns that this round is over.
                AuthService::shared().getAndRefreshMAK(
                    [finished](const Result<std::optional<MAKToken>, AuthFailure>& r) {
                        if (!r.ok())
                            log(MISOLibLogLevelError, QStringLiteral("Failed to update MAK: ") + r.error().description());
                        finished();
                    });
            });
    }
    // getMAK comes through here on each refresh too, and a timer that is already running is left
    // alone.
    if (!makRefreshTimer_->isRunning())
        makRefreshTimer_->start();
}

void AuthService::getAndRefreshMAK(AuthCompletion<std::optional<MAKToken>> done)
{
    // A successful result without a MAK means that nothing was refreshed, which callers must tell
    // apart from a failure. It is returned when the user is not signed in or the keychain holds no
    // token.
    if (authStatus.get() != AuthStatus::authenticated) {
        done(std::optional<MAKToken>());
        return;
    }
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: getAndRefreshMAK started"));
    const auto token = storedAccessToken();
    if (token) {
        getMAK(*token, kRetries, [done](const Result<MAKToken, AuthFailure>& r) {
            if (r.ok())
                done(std::optional<MAKToken>(r.value()));
            else
                done(r.error());
        });
        return;
    }
    // signOut would leave the meeting, so during one a missing token is only logged and the user
    // stays signed in. Outside a meeting the same finding signs the user out.
    if (inMeeting()) {
        log(MISOLibLogLevelWarning, QStringLiteral("Auth: getAndRefreshMAK — no access token in keychain"));
        done(std::optional<MAKToken>());
        return;
    }
    log(MISOLibLogLevelWarning, QStringLiteral("Auth: getAndRefreshMAK — no access token in keychain, signing out"));
    signOut();
    done(std::optional<MAKToken>());
}

void AuthService::signInFromSavedCredentials(std::function<void()> done)
{
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: signInFromSavedCredentials started"));
    const auto token = storedAccessToken();
    // Having no saved token is a normal start, not an error: authStatus stays as it is and done
    // still runs.
    if (!token) {
        log(MISOLibLogLevelVerbose, QStringLiteral("Auth: no saved credentials found in keychain, skipping auto sign-in"));
        if (done)
            done();
        return;
    }
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: found saved credentials, attempting sign-in"));
    authStatus = AuthStatus::inProgress;
    getMAK(*token, kRetries, [this, done](const Result<MAKToken, AuthFailure>& r) {
        // Success needs only a log line, as getMAK has set the status and the timer. On failure
        // the error is recorded first, then signOut takes the status from inProgress to
        // unauthenticated.
        if (r.ok()) {
            log(MISOLibLogLevelInfo, QStringLiteral("Auth: signInFromSavedCredentials completed successfully"));
        } else {
            log(MISOLibLogLevelError, QStringLiteral("Auth: signInFromSavedCredentials failed — ") + r.error().description());
            recordFailure(r.error(), QStringLiteral("Login failed"));
            signOut();
        }
        if (done)
            done();
    });
}

void AuthService::signOut(std::function<void()> done)
{
    log(MISOLibLogLevelVerbose, QStringLiteral("Auth: signOut started"));
    runOnMainThreadOrNow([this, done, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired())
            return;
        // Raised before anything else, so a MAK answer still on its way can no longer store a
        // token or set the status back to authenticated.
        ++signInGeneration_;
        authStatus = AuthStatus::inProgress;
        // The meeting is left while the status reads inProgress; unauthenticated is set only
        // afterwards.
        if (inMeeting()) {
            log(MISOLibLogLevelInfo, QStringLiteral("Auth: leaving meeting before sign out"));
            sdkLeaveMeeting();
        }
        authStatus = AuthStatus::unauthenticated;
        if (makRefreshTimer_)
            makRefreshTimer_->stop();
        // Without this the next signInFromSavedCredentials would find the token and sign the user
        // in again. The user information goes as well, so nothing of the old account stays on
        // display.
        KeychainWrapper::shared().deleteItem(accessTokenKey(), keychainAccount());
        UserInformationService::shared().myUserInfo = std::nullopt;
        log(MISOLibLogLevelInfo, QStringLiteral("Auth: signOut completed — credentials cleared"));
        if (done)
            done();
    });
}

} // namespace mivo
