#pragma once
// The in-process notification bus, keyed by notification name strings.
//
// Posting on the main thread delivers at once, in the order observers were
// added; posting from another thread delivers in a later main-thread turn.
// Observers are always called on the main thread.

#include "Observable.h" // Subscription
#include "SharedInstance.h"

#include <QString>
#include <QVariantMap>

#include <any>
#include <functional>
#include <memory>
#include <vector>

namespace mivo {

struct Notification {
    QString name;
    std::any object;       // the poster's object, if any (a participant, say)
    QVariantMap userInfo;  // extra values
};

class NotificationCenter : public SharedInstance<NotificationCenter> {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();

    // The returned subscription removes the observer when destroyed.
    [[nodiscard]] Subscription addObserver(const QString& name, Handler handler);

    void post(const QString& name, std::any object = {}, QVariantMap userInfo = {});
    void post(Notification n);

    std::size_t observerCount(const QString& name) const;

private:
    struct Entry {
        QString name;
        std::shared_ptr<Handler> handler;
    };
    void deliver(const Notification& n);
    std::shared_ptr<std::vector<Entry>> entries_;
};

} // namespace mivo
