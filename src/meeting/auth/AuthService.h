#pragma once
// The sign-in and SDK-authorisation service.
//
// It brings the meeting SDK up, obtains an SDK token from the sign-in service
// and hands it to the SDK, signs the operator in through the browser or from
// the stored access token, trades the access token for a meeting access key
// (refreshed every 45 minutes) and signs out. Its state is observable and
// written on the main thread; requests run asynchronously and answer on the
// main thread.
//
// Requests to the sign-in service: 10-second time-out; after a status other
// than 200 the same request is repeated at once, at most twice more;
// transport failures are never repeated.

#include "AuthTypes.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "core/TimerService.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class MivoSDKMeetingService;

namespace mivo {

struct HttpResponse;

template <class T>
using AuthCompletion = std::function<void(const Result<T, AuthFailure>&)>;

// The SDK objects that receive the program's delegates once the SDK is
// authorised, in the order they are installed.
enum class SDKDelegateRow {
    MeetingService,
    CloseCaption,
    Reaction,
    QA,
    Polling,
    WaitingRoom,
    SignInterpretation,
    Count
};

// Names of the keychain item that keeps the access token.
QString bundleIdentifier();
QString accessTokenKey(); // keychain service
QString keychainAccount(); // keychain account

class AuthService : public SharedInstance<AuthService> {
public:
    AuthService();
    ~AuthService();

    Observable<bool> sdkIsAuthorized{false};
    Observable<AuthStatus> authStatus{AuthStatus::unauthenticated};
    Observable<bool> didError{false};
    Observable<ErrorDetails> errorDetails{ErrorDetails{}};
    TimerService* makRefreshTimer() const { return makRefreshTimer_.get(); }

    // ---- SDK ----
    // Initialises the SDK; false when it failed (the program must not go on).
    bool setupSDK();
    void authorizeSDK(std::function<void()> done = {});
    void getJWT(int retryCount, AuthCompletion<QString> done);
    // SDK auth delegate; may be called on any thread.
    void onMivoSDKAuthReturn(quint32 result);
    void onMivoAuthIdentityExpired();

    // ---- user ----
    void redirectToLoginLink();
    void handleSignInWith(const QString& code, std::function<void()> completion);
    void handleSignIn(const QString& accessCode, std::function<void()> completion);
    void getAccessToken(const QString& accessCode, AuthCompletion<QString> done);
    void fetchAccessToken(const QString& accessCode, int retryCount, AuthCompletion<QString> done);
    void getMAK(const QString& accessToken, int retryCount, AuthCompletion<MAKToken> done);
    void startMAKRefreshTimer();
    void getAndRefreshMAK(AuthCompletion<std::optional<MAKToken>> done);
    void signInFromSavedCredentials(std::function<void()> done = {});
    void signOut(std::function<void()> done = {});

    // Records a failure for the views under `title`.
    void recordFailure(const AuthFailure& failure, const QString& title);

    // ---- hooks of the neighbours ----
    // Whether the local user is in a meeting (the meeting UI state); by
    // default read from the SDK's meeting status.
    void setInMeetingProvider(std::function<bool()> fn) { inMeeting_ = std::move(fn); }
    bool inMeeting() const;
    // Installs one delegate on the meeting service (skips when the
    // controller is missing).
    void setDelegateInstaller(SDKDelegateRow row, std::function<void(MivoSDKMeetingService&)> fn);
    // Device and input models set up after the delegates.
    void setDeviceSetup(std::function<void()> fn) { deviceSetup_ = std::move(fn); }

private:
    struct Operation {
        QByteArray method;
        QString origin;
        QString pathAndQuery;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::optional<QByteArray> body;
        AuthServiceData step;
        QString startLine, successLine, httpPrefix, failurePrefix;
        QString urlFailureLine;  // level 1, when the URL cannot be formed
        QString nonHttpLine;     // level 2, before failing on a non-HTTP answer
    };
    template <class T>
    using Decoder = std::function<Result<T, AuthFailure>(const HttpResponse&)>;
    template <class T>
    void perform(const Operation& op, int retryCount, Decoder<T> decode,
                 std::function<std::optional<AuthFailure>(const T&)> onSuccess, AuthCompletion<T> done);

    void finishSignIn(const QString& code, bool tokenWasStored, const Result<MAKToken, AuthFailure>& r,
                      std::function<void()> completion);
    void signInFailed(const AuthFailure& f, std::function<void()> completion);

    // SDK half (the SDK layer, or nothing without one).
    bool sdkInit();
    void sdkAuth(const QString& jwt);
    void sdkInstallDelegates();
    void sdkLeaveMeeting();
    bool sdkInMeeting() const;

    std::optional<QString> storedAccessToken() const;

    std::unique_ptr<TimerService> makRefreshTimer_;
    std::function<bool()> inMeeting_;
    std::array<std::function<void(MivoSDKMeetingService&)>, size_t(SDKDelegateRow::Count)> installers_;
    std::function<void()> deviceSetup_;
    // Raised by every sign-out: answers to requests made before it change nothing.
    quint64 signInGeneration_ = 0;
    std::shared_ptr<void> sdkDelegate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
