/*
 * Reads and writes user defaults for the views and keeps the views in step. A setter stores the
 * value first and then emits the notifier's signal with the key, so a listener that reads back
 * finds the new value. The property functions build on this: an observable kept per key writes its
 * changes through those setters and refreshes itself from the same signal.
 */
#include "DefaultsBinding.h"

#include "core/UserDefaults.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>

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

int defaultInt(const QString& key, int fallback)
{
    auto& d = UserDefaults::shared();
    if (!d.contains(key))
        return fallback;
    // A stored 3000000000 reads as 2147483647 instead of wrapping in the cast.
    return int(std::clamp<qint64>(d.integerForKey(key), INT_MIN, INT_MAX));
}

void setDefaultInt(const QString& key, int value)
{
    UserDefaults::shared().setInteger(key, value);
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
                                // One signal serves all keys, so a listener is woken by writes to
                                // other keys too and has to compare.
                                if (changed == key)
                                    fn();
                            });
}

namespace {

template <class T>
struct DefaultProperty {
    std::unique_ptr<Observable<T>> value;
    Subscription write;
};

template <class T>
Observable<T>& defaultProperty(const QString& key, T fallback, T (*read)(const QString&, T),
                               void (*write)(const QString&, T))
{
    // One map per T: a bool and an int property on the same key are separate objects that meet
    // only in the store.
    static std::map<QString, DefaultProperty<T>> properties;
    auto it = properties.find(key);
    if (it != properties.end()) {
        it->second.value->set(read(key, fallback)); // the store may have been replaced since
        return *it->second.value;
    }
    DefaultProperty<T> p;
    p.value = std::make_unique<Observable<T>>(read(key, fallback));
    // The Observable is on the heap, so this pointer and the returned reference stay valid when
    // `p` moves into the map.
    Observable<T>* value = p.value.get();
    // A write announced by another view comes back here as the stored value: not written again.
    p.write = value->observe([key, fallback, read, write](const T& now, const T&) {
        // This ends the loop of set, write, announce and set again, since by then the store equals
        // `now`. Setting true on an absent key whose fallback is true also writes nothing.
        if (read(key, fallback) != now)
            write(key, now);
    });
    onDefaultChanged(&DefaultsNotifier::instance(), key, [value, key, fallback, read] { value->set(read(key, fallback)); });
    return *properties.emplace(key, std::move(p)).first->second.value;
}

} // namespace

Observable<bool>& defaultBoolProperty(const QString& key, bool fallback)
{
    return defaultProperty<bool>(key, fallback, &defaultBool, &setDefaultBool);
}

Observable<int>& defaultIntProperty(const QString& key, int fallback)
{
    return defaultProperty<int>(key, fallback, &defaultInt, &setDefaultInt);
}

} // namespace mivo::ui
