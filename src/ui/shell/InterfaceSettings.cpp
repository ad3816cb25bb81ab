/*
 * Turns the interface preferences into JSON and back. Saving runs from encodeToText() to encode(),
 * loading from loadFromText() to loadSettings(). Loading assigns the observable fields one after
 * another, so an observer of an early field may still read old values in later ones.
 */
#include "InterfaceSettings.h"

#include "core/settings/StoredValues.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace mivo::ui {

QJsonObject InterfaceSettings::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("showSystemPerformanceSummary"), showSystemPerformanceSummary.get());
    o.insert(QStringLiteral("compactMode"), compactMode.get());
    o.insert(QStringLiteral("tempTablePadding"), tempTablePadding.get());
    // A guide URL that is not a local file is left out, so it is gone after a save and load.
    if (const auto& url = customFramingGuideURL.get(); url && url->isLocalFile())
        o.insert(QStringLiteral("customFramingGuidePath"), url->toLocalFile());
    return o;
}

void InterfaceSettings::loadSettings(const QJsonObject& values)
{
    const StoredValues r(QStringLiteral("interfaceSettingsStore"), values);
    showSystemPerformanceSummary = r.flag("showSystemPerformanceSummary", true);
    compactMode = r.flag("compactMode", false);
    tempTablePadding = r.number("tempTablePadding", 0.0);

    const QJsonValue path = values.value(QStringLiteral("customFramingGuidePath"));
    std::optional<QUrl> guide;
    // An absent key, null or an empty string means no guide and draws no complaint. A vanished
    // file, a directory or a value such as 5 is refused, and the guide ends up unset as well.
    if (path.isString() && !path.toString().isEmpty()) {
        const QFileInfo info(path.toString());
        if (info.exists() && info.isFile())
            guide = QUrl::fromLocalFile(info.absoluteFilePath());
        else
            r.refuse("customFramingGuidePath", QStringLiteral("no such file: no custom framing guide is used"));
    } else if (!path.isString() && !path.isUndefined() && !path.isNull()) {
        r.refuse("customFramingGuidePath", QStringLiteral("no custom framing guide is used"));
    }
    // Assigned once at the end, so a guide set earlier is cleared when the stored path is
    // unusable.
    customFramingGuideURL = guide;
}

QString InterfaceSettings::encodeToText() const
{
    // QJsonObject keeps its keys sorted, so the text is stable from save to save.
    return QString::fromUtf8(QJsonDocument(encode()).toJson(QJsonDocument::Compact));
}

bool InterfaceSettings::loadFromText(const QString& text, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return false;
    }
    if (doc.isObject())
        loadSettings(doc.object());
    return true;
}

} // namespace mivo::ui
