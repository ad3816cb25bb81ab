#pragma once
// What the shell's views read and call of the sign-in service: the SDK's
// authorisation, the sign-in status, the failure alert state, the signed-in
// user's profile and whether a meeting runs. The composition root mirrors the
// sign-in service's observable values into this object and connects the
// actions; the views never reach the service or the SDK themselves.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>

#include <functional>
#include <optional>

namespace mivo::ui {

enum class AuthStatus { unauthenticated, inProgress, authenticated };

struct ErrorDetails {
    QString title = QStringLiteral("Unknown error");
    QString message = QStringLiteral("An unknown error occurred.");
};

// The signed-in user's profile, as the user-information service returns it.
struct UserInformation {
    QString firstName;
    QString lastName;
    QString displayName;
    std::optional<QString> picUrl;
    qint64 pmi = 0;
    bool operator==(const UserInformation&) const = default;
};

class ShellAuth : public SharedInstance<ShellAuth> {
public:
    Observable<bool> sdkIsAuthorized{false};
    Observable<AuthStatus> authStatus{AuthStatus::unauthenticated};
    // Set when a sign-in or authorisation step failed; `errorDetails` is set first.
    Observable<bool> didError{false};
    ErrorDetails errorDetails;
    Observable<std::optional<UserInformation>> myUserInfo;
    // True while joining or in a meeting.
    Observable<bool> inMeeting{false};

    // Connected by the composition root; an unconnected action does nothing.
    struct Actions {
        std::function<void()> authorizeSDK;
        std::function<void()> signInFromSavedCredentials;
        std::function<void()> redirectToLoginLink;
        std::function<void(const QString& accessCode)> handleSignIn;
        std::function<void()> signOut;
        // Dismissing the failure alert clears the service's flag too.
        std::function<void()> clearError;
        // Fetches the profile of "me" (2 retries); the callback gets it, or nothing on failure.
        std::function<void(std::function<void(std::optional<UserInformation>)>)> fetchMyProfile;
        // The SDK's picture file of the local participant, empty when none.
        std::function<QString()> localAvatarPath;
    };
    Actions actions;

    void authorizeSDK() const { call(actions.authorizeSDK); }
    void signInFromSavedCredentials() const { call(actions.signInFromSavedCredentials); }
    void redirectToLoginLink() const { call(actions.redirectToLoginLink); }
    void handleSignIn(const QString& code) const
    {
        if (actions.handleSignIn)
            actions.handleSignIn(code);
    }
    void signOut() const { call(actions.signOut); }
    void dismissError();
    // Fetches the profile and stores it in `myUserInfo` on success.
    void refreshMyProfile();
    QString localAvatarPath() const { return actions.localAvatarPath ? actions.localAvatarPath() : QString(); }

private:
    static void call(const std::function<void()>& fn)
    {
        if (fn)
            fn();
    }
};

} // namespace mivo::ui
