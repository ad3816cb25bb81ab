#pragma once
// The signed-in user's profile from the maker's REST API.

#include "AuthTypes.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>

#include <functional>
#include <optional>

namespace mivo {

struct UserInformation {
    QString first_name;
    QString last_name;
    QString display_name;
    std::optional<QString> pic_url;
    qint64 pmi = 0;
    bool operator==(const UserInformation&) const = default;

    // Strict decoding: required members present with their types.
    static Result<UserInformation, QString> fromJson(const QByteArray& body, bool oversized = false);
};

enum class UserInformationError { retryFailed, noToken, invalidURL, invalidResponse, badRequest, internalServerError, unknownError };

// A failure of the profile request: one of ours, or the transport's or the
// decoder's passed on unchanged.
struct UserInfoFailure {
    enum class Kind { Error, Transport, Decoding };
    Kind kind = Kind::Error;
    UserInformationError error = UserInformationError::unknownError;
    QString text;
    QString description() const;
    bool is(UserInformationError e) const { return kind == Kind::Error && error == e; }
};

class UserInformationService : public SharedInstance<UserInformationService> {
public:
    Observable<std::optional<UserInformation>> myUserInfo{std::nullopt};

    // One request for the profile of `userId` ("me"); the answer comes on the
    // main thread. Diagnostics go to standard output. Stores nothing.
    static void getUserInfo(const QString& userId, int retryCount,
                            std::function<void(const Result<UserInformation, UserInfoFailure>&)> done);
};

} // namespace mivo
