#pragma once
// Reading stored JSON of the audio inputs: a value or the reason it could not
// be read. The reason names the key and what was wrong, as a decoder would;
// the caller decides what survives a failed reading (nothing is half-read).

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace mivo::audioin {

struct StoredDataError {
    enum class Kind { KeyNotFound, TypeMismatch, DataCorrupted };
    Kind kind = Kind::DataCorrupted;
    QString message;
};

template <class T>
class Read {
public:
    Read(T value) : value_(std::move(value)) {}
    Read(StoredDataError error) : error_(std::move(error)) {}
    explicit operator bool() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const StoredDataError& error() const { return error_; }

private:
    std::optional<T> value_;
    StoredDataError error_;
};

// The members of a stored object, each required and of one type.
class StoredObject {
public:
    explicit StoredObject(const QJsonObject& o) : o_(o) {}
    static Read<StoredObject> from(const QJsonValue& v, const QString& what);

    bool has(const QString& key) const { return o_.contains(key); }
    Read<QString> string(const QString& key) const;
    Read<bool> boolean(const QString& key) const;
    // Whole numbers only, within the type's range.
    Read<std::int64_t> integer(const QString& key, std::int64_t min, std::int64_t max) const;
    Read<QJsonValue> value(const QString& key) const;

private:
    std::optional<StoredDataError> missing(const QString& key) const;
    QJsonObject o_;
};

StoredDataError typeMismatch(const QString& key, const QString& expected);

} // namespace mivo::audioin
