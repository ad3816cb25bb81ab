#pragma once
// Reading the values of one store of the settings document, saying what is
// refused. A value a store cannot take (a wrong type, a number out of range
// or not finite, an unknown name) is never replaced in silence: one line
// names the store, the key, the refused value and what is used instead:
//
//   streamStore: stored "videoLossTime" cannot be read ("soon"); 0.5 is used
//
// A text is shown quoted and cut to kShownCharacters (its length named), a
// list or an object only named, a secret never shown. A key that is absent
// takes its fallback without a line: older documents lack newer keys.
//
// The lines are limited as every repeated line is (RepeatedLines): the same
// line again within a second is counted, and at most 1,024 distinct lines a
// second are written, so a document with thousands of bad entries cannot
// flood the log. Main thread only (the document loads there).

#include "core/RepeatedLines.h"
#include "core/SharedInstance.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace mivo {

// The characters of a refused text that its line shows.
inline constexpr qsizetype kShownStoredCharacters = 80;

// The value as a refusal line shows it: a text quoted (cut), a number or a
// flag as written, "a list", "an object", "null"; `secret` names only the type.
QString shownStoredValue(const QJsonValue& value, bool secret = false);

// One refusal line for a value of `store` read outside a StoredValues.
void refuseStoredValue(const QString& store, const QString& key, const QJsonValue& value, const QString& used,
                       bool secret = false);

// Where the refusal lines go: the log, repeat-limited. Made on first use.
class StoredValueRefusals : public SharedInstance<StoredValueRefusals> {
public:
    StoredValueRefusals();
    // One line: `store`: stored "`key`" cannot be read (`shown`); `used`.
    void refuse(const QString& store, const QString& key, const QString& shown, const QString& used);

private:
    RepeatedLines lines_;
};

// The typed reads of one store's object (or of one entry inside it, whose
// keys are then named with `path`, as "devices[2].enabled").
class StoredValues {
public:
    StoredValues(QString store, const QJsonObject& object, QString path = {});

    const QJsonObject& object() const { return object_; }
    QJsonValue value(const char* key) const { return object_.value(QLatin1String(key)); }
    bool has(const char* key) const { return !value(key).isUndefined(); }
    // An entry inside this object, read with the same store and a longer path.
    StoredValues entry(const QString& key, const QJsonObject& object) const;

    // A flag; anything else gives `fallback` ("on is used" / "off is used").
    bool flag(const char* key, bool fallback) const;
    // A finite number within [min, max]; anything else gives `fallback`.
    double number(const char* key, double fallback, double min = -std::numeric_limits<double>::max(),
                  double max = std::numeric_limits<double>::max()) const;
    // A whole number within [min, max]; anything else gives `fallback`.
    std::int64_t whole(const char* key, std::int64_t fallback, std::int64_t min, std::int64_t max) const;
    // The same, none when absent or refused; `used` says what takes its place.
    std::optional<std::int64_t> whole(const char* key, std::int64_t min, std::int64_t max, const QString& used) const;
    // A text; anything else gives `fallback`.
    QString text(const char* key, const QString& fallback) const;

    // The value of `key` is refused; `used` says what takes its place.
    void refuse(const char* key, const QString& used) const;
    void refuse(const QString& key, const QJsonValue& value, const QString& used, bool secret = false) const;

    // How a fallback is named in its line.
    static QString used(bool flag);
    static QString used(double number);
    static QString used(const QString& text);

private:
    QString store_;
    QJsonObject object_;
    QString path_;
};

} // namespace mivo
