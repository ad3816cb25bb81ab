#pragma once
// URLs handed to the program by the system, a second start or the browser:
// the sign-in callback ("mivoisov3", "mivooscv5") and meeting links ("mivomtg").

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mivo {

class UrlRouter {
public:
    // Only the first URL is looked at; schemes are compared without case.
    static void handleOpenURLs(const QStringList& urls);

    // The authorisation code of a sign-in callback: its "code" query member
    // when it has one, otherwise the text after the only "=" of the URL.
    static std::optional<QString> signInCode(const QString& url);

    // Meeting links go to this handler (the meeting service's link join).
    using MeetingLinkHandler = std::function<void(const QString& url)>;
    static void setMeetingLinkHandler(MeetingLinkHandler handler);

    // Sign-in callbacks are offered to this handler first (the sign-in
    // screen, while it is shown). When it takes one, it has also started the
    // sign-in if the link carries a code, and the router does nothing more.
    using SignInLinkHandler = std::function<bool(const QString& url)>;
    static void setSignInLinkHandler(SignInLinkHandler handler);
};

} // namespace mivo
