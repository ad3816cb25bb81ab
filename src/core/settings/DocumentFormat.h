#pragma once
// The settings document on disk: compact UTF-8 JSON, a flat array of texts
// "store key, store text, store key, store text, ...", where each store
// text is the complete compact JSON of one store (object keys sorted).
//
// Keys that are none of the sixteen stores (written by a newer version of
// the program) are accepted and carried along unchanged, so opening a newer
// document never loses a store.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace mivo {

// Store key -> store text, for known and unknown keys alike.
using SettingsStoreTexts = std::map<QString, QString>;

inline constexpr qint64 kMaxSettingsDocumentBytes = 64LL * 1024 * 1024;
inline constexpr int kMaxUnknownSettingsStores = 64;
inline constexpr qsizetype kMaxSettingsStoreKeyLength = 256;

// The known stores in their order, then unknown keys in key order.
QByteArray encodeSettingsDocument(const SettingsStoreTexts& stores);

struct DecodedSettingsDocument {
    SettingsStoreTexts stores;
    QStringList unknownKeys; // in document order
};
// None, with a description in `error`, for anything but a well-formed
// document: not JSON, not an array, an odd count, a non-text element, an
// empty or repeated key, or too many unknown keys.
std::optional<DecodedSettingsDocument> decodeSettingsDocument(const QByteArray& bytes, QString* error);

// The pairs sorted by key, each "key U+0001 text", joined with U+0002.
QString settingsDocumentSignature(const SettingsStoreTexts& stores);

} // namespace mivo
