#pragma once
// Views bound to user defaults. Several views show the same flag (a banner
// and its switch on the General page), so every write made through these
// helpers is announced to the others at once.

#include "core/Observable.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace mivo::ui {

// Announces user-default writes made by the views.
class DefaultsNotifier : public QObject {
    Q_OBJECT
public:
    static DefaultsNotifier& instance();
signals:
    void changed(const QString& key);
};

// Reads a boolean user default, `fallback` when the key was never written.
bool defaultBool(const QString& key, bool fallback);
// Writes it at once and tells the other views.
void setDefaultBool(const QString& key, bool value);
// An integer user default, `fallback` when the key was never written; an
// out-of-range number is held to int.
int defaultInt(const QString& key, int fallback);
void setDefaultInt(const QString& key, int value);
QString defaultString(const QString& key);
void setDefaultString(const QString& key, const QString& value);

// Calls `fn` whenever `key` is written through these helpers, while `context` lives.
QMetaObject::Connection onDefaultChanged(QObject* context, const QString& key, std::function<void()> fn);

// A boolean or integer user default as a property, for bound controls: a
// change set on it is written at once and announced; a write made through
// the helpers above shows in it (with the setter of that write). One per
// key for the program's life; asking again reads the store again.
Observable<bool>& defaultBoolProperty(const QString& key, bool fallback);
Observable<int>& defaultIntProperty(const QString& key, int fallback);

// The boolean user defaults the views read, with their defaults (all true).
namespace keys {
inline constexpr const char* warnOnOutputDeletion = "warnOnOutputDeletion";
inline constexpr const char* talkbackWarnHostRole = "talkbackWarnHostRole";
inline constexpr const char* talkbackWarnMicMuted = "talkbackWarnMicMuted";
inline constexpr const char* talkbackWarnNoRouting = "talkbackWarnNoRouting";
inline constexpr const char* outputEffectsExperimentalWarning = "outputEffectsExperimentalWarning";
inline constexpr const char* audioInputsAndTalkbackExperimentalWarning = "audioInputsAndTalkbackExperimentalWarning";
inline constexpr const char* performanceDetailsExperimentalWarning = "performanceDetailsExperimentalWarning";
inline constexpr const char* skipUpdateReminderForVersion = "SkipUpdateReminderForVersion";
inline constexpr const char* videoOutputsTabArrangementView = "videoOutputsTabArrangementView";
inline constexpr const char* audioTabSelectedView = "audioTabSelectedView";
} // namespace keys

} // namespace mivo::ui
