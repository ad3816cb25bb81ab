#pragma once
// Versioned JSON archives of library objects (outputs, resolutions).
//
// An archive is a compact JSON object {"archive": type, "version": n,
// "object": {...}}. Archives come from settings files that may have been
// edited or made elsewhere, so reading is defensive: the size, the envelope,
// every member's type and range are checked, and nothing but our own types
// is ever made from one.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace mivo {

inline constexpr qsizetype kMaxArchiveBytes = 64 * 1024;
inline constexpr qsizetype kMaxArchiveTextLength = 1024;

QByteArray makeArchive(const QString& type, int version, const QJsonObject& object);

struct OpenedArchive {
    QString type;
    int version = 0;
    QJsonObject object;
};

// The envelope of an archive, or none with a description in `error` when
// the bytes are too large, not JSON, or not an archive at all.
std::optional<OpenedArchive> openArchive(const QByteArray& bytes, QString* error);

// Reads members of an archived object; the first problem is kept and every
// later read returns its fallback.
class ArchiveReader {
public:
    explicit ArchiveReader(QJsonObject object) : object_(std::move(object)) {}

    // A text of at most `maxLength` characters. Absent: `fallback`, or an
    // error when `required`.
    QString text(const QString& key, bool required, const QString& fallback = {},
                 qsizetype maxLength = kMaxArchiveTextLength);
    // An optional text: absent or null give none.
    std::optional<QString> optionalText(const QString& key, qsizetype maxLength = kMaxArchiveTextLength);
    // A whole number within [min, max].
    qint64 integer(const QString& key, bool required, qint64 min, qint64 max, qint64 fallback = 0);
    bool boolean(const QString& key, bool required, bool fallback = false);
    // A nested object, or none when absent.
    std::optional<QJsonObject> object(const QString& key, bool required);

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    void fail(const QString& error);

private:
    std::optional<QJsonValue> member(const QString& key, bool required, bool (QJsonValue::*is)() const, const char* kind);

    QJsonObject object_;
    QString error_;
};

} // namespace mivo
