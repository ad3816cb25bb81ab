/*
 * Fetches one user's profile from the REST API with the stored access token and decodes it into
 * UserInformation. Checks made before sending report through the completion at once; after that
 * the HTTP answer is sorted into transport, status and decoding failures. Each path through
 * getUserInfo() ends in a single call of `done`.
 */
#include "UserInformationService.h"

#include "AuthService.h"
#include "HttpClient.h"
#include "ServiceConfig.h"

#include "core/MainThread.h"
#include "system/Keychain.h"

#include <QUrl>

namespace mivo {

namespace {
void out(const QString& text) { printLine(qUtf8Printable(text)); }
} // namespace

Result<UserInformation, QString> UserInformation::fromJson(const QByteArray& body, bool oversized)
{
    JsonRecordReader reader(body, oversized);
    UserInformation u;
    u.first_name = reader.requiredString(QStringLiteral("first_name"));
    u.last_name = reader.requiredString(QStringLiteral("last_name"));
    u.display_name = reader.requiredString(QStringLiteral("display_name"));
    // The picture is the one field that may be absent; the others are read as required, and the
    // single ok() check below covers them all.
    u.pic_url = reader.optionalString(QStringLiteral("pic_url"));
    u.pmi = reader.requiredInt64(QStringLiteral("pmi"));
    if (!reader.ok())
        return reader.error();
    return u;
}

// Transport and decoding failures carry their own text. For the kind Error the text is unused and
// the enumerator's number is shown, so reordering UserInformationError changes the messages.
QString UserInfoFailure::description() const
{
    if (kind != Kind::Error)
        return text;
    return QStringLiteral("The operation couldn't be completed. (UserInformationError error %1.)").arg(int(error));
}

void UserInformationService::getUserInfo(const QString& userId, int retryCount,
                                         std::function<void(const Result<UserInformation, UserInfoFailure>&)> done)
{
    auto fail = [done](UserInformationError e) { done(UserInfoFailure{UserInfoFailure::Kind::Error, e, {}}); };
    // The count only decides whether to start: with 1 or 5 alike one request is sent, and an
    // answer 500 is reported rather than tried again.
    if (retryCount < 1) {
        out(QStringLiteral("getUserInfo: Failed to fetch access token: retryCount = 0"));
        fail(UserInformationError::retryFailed);
        return;
    }
    const auto token = KeychainWrapper::shared().get(accessTokenKey(), keychainAccount());
    // An empty stored token is treated like a missing one, so no request goes out without a
    // credential.
    if (!token || token->isEmpty()) {
        fail(UserInformationError::noToken);
        return;
    }
    // The id is percent-encoded to stay a single path segment: "a/b" is sent as "a%2Fb". Strict
    // parsing rejects a malformed origin instead of repairing it, and the scheme test below
    // catches an empty one, which would leave a valid relative URL.
    const QUrl url(ServiceConfig::current().restApiOrigin + QStringLiteral("/v2/users/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(userId)),
                   QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        out(QStringLiteral("getUserInfo: Access token url is invalid"));
        fail(UserInformationError::invalidURL);
        return;
    }
    HttpRequest request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + token->toUtf8()}};
    // `done` and `url` are captured by copy, as the answer can arrive after getUserInfo() has
    // returned.
    HttpClient::shared().send(request, [done, url](const HttpResponse& r) {
        // Logs the failure before reporting it, so the log line is written even if `done` starts
        // other work.
        auto failWith = [done](UserInfoFailure f) {
            out(QStringLiteral("getUserInfo: Failed to fetch user info: ") + f.description());
            done(f);
        };
        if (r.transportFailed) {
            // The empty braces fill `error`, which description() reads only for the kind Error.
            failWith({UserInfoFailure::Kind::Transport, {}, r.transportError});
            return;
        }
        if (!r.isHttp) {
            out(QStringLiteral("getUserInfo: Invalid Response"));
            failWith({UserInfoFailure::Kind::Error, UserInformationError::invalidResponse, {}});
            return;
        }
        out(QStringLiteral("getUserInfo: <HTTPURLResponse> { URL: %1 } { Status Code: %2 }")
                .arg(url.toString(), QString::number(r.status)));
        switch (r.status) {
        case 500:
            failWith({UserInfoFailure::Kind::Error, UserInformationError::internalServerError, {}});
            return;
        case 400:
            failWith({UserInfoFailure::Kind::Error, UserInformationError::badRequest, {}});
            return;
        case 200: {
            // The oversized flag travels with the body, so the reader learns that the body was cut
            // off.
            auto decoded = UserInformation::fromJson(r.body, r.oversized);
            if (!decoded.ok()) {
                failWith({UserInfoFailure::Kind::Decoding, {}, decoded.error()});
                return;
            }
            done(decoded.value());
            return;
        }
        // Covers every status but 200, 400 and 500, a 401 among them; the number appears only in
        // the log, not in the failure.
        default:
            out(QStringLiteral("getUserInfo: Response: %1").arg(r.status));
            failWith({UserInfoFailure::Kind::Error, UserInformationError::unknownError, {}});
        }
    });
}

} // namespace mivo
