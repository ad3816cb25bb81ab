#include "DefaultsBinding.h"

#include "core/UserDefaults.h"

namespace mivo::ui {

DefaultsNotifier& DefaultsNotifier::instance()
{
    static DefaultsNotifier n;
    return n;
}

bool defaultBool(const QString& key, bool fallback)
{
    auto& d = UserDefaults::shared();
    return d.contains(key) ? d.boolForKey(key) : fallback;
}

void setDefaultBool(const QString& key, bool value)
{
    UserDefaults::shared().setBool(key, value);
    emit DefaultsNotifier::instance().changed(key);
}

QString defaultString(const QString& key) { return UserDefaults::shared().stringForKey(key); }

void setDefaultString(const QString& key, const QString& value)
{
    UserDefaults::shared().setString(key, value);
    emit DefaultsNotifier::instance().changed(key);
}

QMetaObject::Connection onDefaultChanged(QObject* context, const QString& key, std::function<void()> fn)
{
    return QObject::connect(&DefaultsNotifier::instance(), &DefaultsNotifier::changed, context,
                            [key, fn = std::move(fn)](const QString& changed) {
                                if (changed == key)
                                    fn();
                            });
}

} // namespace mivo::ui
