/*
 * Looks at the scheme of the first URL and passes it to a registered handler; a sign-in link the
 * handler declines goes on to AuthService if a code can be read from it. Other schemes are
 * ignored.
 */
#include "UrlRouter.h"

#include "core/ServiceRegistry.h"

#include "AuthService.h"

#include <QUrl>
#include <QUrlQuery>

namespace mivo {

namespace {
UrlRouter::MeetingLinkHandler& meetingLinkHandler()
{
    static UrlRouter::MeetingLinkHandler h;
    return h;
}
UrlRouter::SignInLinkHandler& signInLinkHandler()
{
    static UrlRouter::SignInLinkHandler h;
    return h;
}
QString schemeOf(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    return colon > 0 ? url.left(colon).toLower() : QString();
}
} // namespace

void UrlRouter::setMeetingLinkHandler(MeetingLinkHandler handler) { meetingLinkHandler() = std::move(handler); }
void UrlRouter::setSignInLinkHandler(SignInLinkHandler handler) { signInLinkHandler() = std::move(handler); }

namespace {
[[maybe_unused]] const bool kHandlerReset =
    ServiceRegistry::registerStateReset("meeting link handler", [] { UrlRouter::setMeetingLinkHandler({}); });
} // namespace

std::optional<QString> UrlRouter::signInCode(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.isValid() && parsed.hasQuery()) {
        const QUrlQuery query(parsed);
        if (query.hasQueryItem(QStringLiteral("code"))) {
            const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            if (!code.isEmpty())
                return code;
            // An empty "code" member ends the search; the split below would otherwise return the
            // empty text after "=".
            return std::nullopt;
        }
    }
    // For callbacks without a query: "mivoisov3:code=abc" splits into two pieces and gives "abc".
    // A second "=" makes three pieces and no code.
    const QStringList pieces = url.split(QLatin1Char('='));
    if (pieces.size() != 2)
        return std::nullopt;
    return pieces[1];
}

void UrlRouter::handleOpenURLs(const QStringList& urls)
{
    if (urls.isEmpty())
        return;
    const QString& url = urls.first();
    const QString scheme = schemeOf(url);
    if (scheme == QLatin1String("mivoisov3") || scheme == QLatin1String("mivooscv5")) {
        // The handler is tested first because calling an empty std::function throws.
        if (signInLinkHandler() && signInLinkHandler()(url))
            return;
        if (auto code = signInCode(url))
            AuthService::shared().handleSignInWith(*code, []() {});
    } else if (scheme == QLatin1String("mivomtg")) {
        if (meetingLinkHandler())
            meetingLinkHandler()(url);
    }
}

} // namespace mivo
