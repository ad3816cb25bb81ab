#pragma once
// Interface preferences kept in the settings document (store
// "interfaceSettingsStore"): the performance summary switch, the custom
// framing guide image and two layout values.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace mivo::ui {

class InterfaceSettings : public SharedInstance<InterfaceSettings> {
public:
    static constexpr const char* storeKey = "interfaceSettingsStore";

    // Each property tells its observers only when its value changes.
    Observable<bool> showSystemPerformanceSummary{true};
    Observable<bool> compactMode{false};
    // A local file; none means the built-in framing guide.
    Observable<std::optional<QUrl>> customFramingGuideURL{std::nullopt};
    Observable<double> tempTablePadding{0.0};

    // The store: "showSystemPerformanceSummary", "compactMode",
    // "tempTablePadding" and, only when a guide is set, "customFramingGuidePath".
    QJsonObject encode() const;
    // Sets every field: a missing key or a value of another type gives the
    // field's initial value; a guide path whose file is gone gives none.
    void loadSettings(const QJsonObject& values);

    // The store as the settings document keeps it: JSON text with sorted keys.
    QString encodeToText() const;
    // Parses stored text; returns false (and leaves everything as it was)
    // with `error` set when the text is not JSON. A JSON value that is not an
    // object is skipped without an error.
    bool loadFromText(const QString& text, QString* error = nullptr);
};

} // namespace mivo::ui
