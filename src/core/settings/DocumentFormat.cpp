/*
 * Converts between a map of store texts and the flat JSON array kept on disk, and builds a
 * signature text by which two maps can be compared. Encoding follows the store table for the order
 * of the known keys; decoding checks the size, the JSON and then each pair, and gives up at the
 * first problem. No state is kept between calls.
 */
#include "core/settings/DocumentFormat.h"

#include "core/settings/SettingsStores.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace mivo {

QByteArray encodeSettingsDocument(const SettingsStoreTexts& stores)
{
    QJsonArray array;
    // A known store that is missing from the map is left out, not written with an empty text.
    for (const auto& info : settingsStores()) {
        const QString key = QLatin1String(info.key);
        auto it = stores.find(key);
        if (it != stores.end()) {
            array.append(key);
            array.append(it->second);
        }
    }
    for (const auto& [key, text] : stores) {
        if (settingsStoreIndex(key) < 0) {
            array.append(key);
            array.append(text);
        }
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<DecodedSettingsDocument> decodeSettingsDocument(const QByteArray& bytes, QString* error)
{
    auto failed = [error](const QString& text) -> std::optional<DecodedSettingsDocument> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (bytes.size() > kMaxSettingsDocumentBytes)
        return failed(QStringLiteral("the document is larger than %1 bytes").arg(kMaxSettingsDocumentBytes));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(QStringLiteral("the data is not valid JSON (%1 at offset %2)")
                          .arg(parseError.errorString(), QString::number(parseError.offset)));
    if (!doc.isArray())
        return failed(QStringLiteral("the data is not an array of store keys and texts"));
    const QJsonArray array = doc.array();
    if (array.size() % 2 != 0)
        return failed(QStringLiteral("the array has an odd number of elements (%1)").arg(array.size()));

    DecodedSettingsDocument decoded;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        // Reports the first offending element of the pair: with a text at 2 and a number at 3, i
        // is 2 and the message names element 3.
        if (!array.at(i).isString() || !array.at(i + 1).isString())
            return failed(QStringLiteral("element %1 is not a text").arg(array.at(i).isString() ? i + 1 : i));
        const QString key = array.at(i).toString();
        if (key.isEmpty() || key.size() > kMaxSettingsStoreKeyLength)
            return failed(QStringLiteral("element %1 is not a store key").arg(i));
        // emplace() below would silently keep the first text of a repeated key, so a repeat is
        // refused here.
        if (decoded.stores.count(key))
            return failed(QStringLiteral("the store key \"%1\" occurs more than once").arg(key));
        if (settingsStoreIndex(key) < 0) {
            // Checked before the append, so 64 unknown keys pass and the 65th fails the whole
            // document.
            if (decoded.unknownKeys.size() >= kMaxUnknownSettingsStores)
                return failed(QStringLiteral("more than %1 unknown store keys").arg(kMaxUnknownSettingsStores));
            decoded.unknownKeys.append(key);
        }
        decoded.stores.emplace(key, array.at(i + 1).toString());
    }
    return decoded;
}

QString settingsDocumentSignature(const SettingsStoreTexts& stores)
{
    // The stores a = 1 and b = 2 give a U+0001 1 U+0002 b U+0001 2; an empty map gives an empty
    // text.
    QString signature;
    bool first = true;
    for (const auto& [key, text] : stores) { // std::map: ascending key order
        if (!first)
            signature += QChar(0x0002);
        first = false;
        signature += key;
        signature += QChar(0x0001);
        signature += text;
    }
    return signature;
}

} // namespace mivo
