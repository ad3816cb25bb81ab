#pragma once
// Values of the sign-in service: its state, its error texts, and the result
// type of its asynchronous operations.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace mivo {

enum class AuthStatus { unauthenticated = 0, inProgress = 1, authenticated = 2 };

struct ErrorDetails {
    QString title = QStringLiteral("Unknown error");
    QString message = QStringLiteral("An unknown error occurred.");
    bool operator==(const ErrorDetails&) const = default;
};

// The step of a request that failed.
enum class AuthServiceData { accessToken, mak, jwt };
QString stepText(AuthServiceData step);

struct AuthorizationError {
    enum class Case { networkError, notSignedIn, encodingError, invalidURL, invalidResponse, decodingError, unknownError };
    Case kind = Case::unknownError;
    qint64 statusCode = 0;                          // networkError
    AuthServiceData fetching = AuthServiceData::jwt; // networkError

    static AuthorizationError networkError(qint64 status, AuthServiceData step) { return {Case::networkError, status, step}; }
    static AuthorizationError of(Case c) { return {c, 0, AuthServiceData::jwt}; }
    QString description() const;
    bool operator==(const AuthorizationError&) const = default;
};

// Any failure of a sign-in operation: one of ours, or a transport or decoding
// failure passed on unchanged.
struct AuthFailure {
    enum class Kind { Authorization, Transport, Decoding };
    Kind kind = Kind::Authorization;
    AuthorizationError authorization;
    QString text; // description of a transport or decoding failure

    static AuthFailure of(AuthorizationError e) { return {Kind::Authorization, e, {}}; }
    static AuthFailure transport(QString t) { return {Kind::Transport, {}, std::move(t)}; }
    static AuthFailure decoding(QString t) { return {Kind::Decoding, {}, std::move(t)}; }
    QString description() const { return kind == Kind::Authorization ? authorization.description() : text; }
};

// A value or an error.
template <class T, class E>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// Records of the sign-in service.
struct MAKToken {
    QString mak;
    QString access_token;
};

// Strict reading of one JSON object: every asked member must be there with
// its type; the first problem is kept as the decoding failure's text.
class JsonRecordReader {
public:
    // Parses `body`; a body that is not one JSON object is a failure.
    explicit JsonRecordReader(const QByteArray& body, bool oversized = false);
    explicit JsonRecordReader(QJsonObject object, QString context);
    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    const QJsonObject& object() const { return object_; }

    QString requiredString(const QString& key);
    qint64 requiredInt64(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    QJsonArray requiredArray(const QString& key);

private:
    void fail(const QString& text);
    QJsonObject object_;
    QString context_;
    QString error_;
};

} // namespace mivo
