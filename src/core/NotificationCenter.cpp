/*
 * Delivers named notifications on the main thread: a post made there runs the handlers before it
 * returns, one from another thread is queued. The entry list owns the handlers, and a
 * subscription's removal action reaches both through weak references. Nothing locks the list, so
 * adding, removing and counting belong on the main thread.
 */
#include "NotificationCenter.h"

#include "MainThread.h"

namespace mivo {

NotificationCenter::NotificationCenter() : entries_(std::make_shared<std::vector<Entry>>()) {}

Subscription NotificationCenter::addObserver(const QString& name, Handler handler)
{
    auto h = std::make_shared<Handler>(std::move(handler));
    entries_->push_back(Entry{name, h});
    std::weak_ptr<std::vector<Entry>> weakList = entries_;
    // Weak, so a subscription may outlive the centre: its removal then finds no list and does
    // nothing.
    std::weak_ptr<Handler> weakHandler = h;
    return Subscription([weakList, weakHandler]() {
        auto list = weakList.lock();
        auto handler = weakHandler.lock();
        if (!list || !handler)
            return;
        std::erase_if(*list, [&](const Entry& e) { return e.handler == handler; });
    });
}

void NotificationCenter::post(const QString& name, std::any object, QVariantMap userInfo)
{
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(Notification n)
{
    if (isMainThread()) {
        deliver(n);
        return;
    }
    // The weak list stands for the centre's life: a post still queued when the centre is gone is
    // discarded.
    std::weak_ptr<std::vector<Entry>> weakList = entries_;
    runOnMainThread([this, weakList, n = std::move(n)]() {
        if (weakList.lock())
            deliver(n);
    });
}

void NotificationCenter::deliver(const Notification& n)
{
    // Copy the matching handlers: observers may add or remove observers.
    std::vector<std::shared_ptr<Handler>> matching;
    for (const auto& e : *entries_)
        if (e.name == n.name)
            matching.push_back(e.handler);
    std::weak_ptr<std::vector<Entry>> weakList = entries_;
    for (const auto& h : matching) {
        // Locked anew for each handler, as one may destroy the centre; delivery then stops.
        auto list = weakList.lock();
        if (!list)
            return;
        // Skip a handler removed by an earlier one in this delivery.
        bool stillThere = false;
        for (const auto& e : *list)
            if (e.handler == h) {
                stillThere = true;
                break;
            }
        if (stillThere)
            (*h)(n);
    }
}

std::size_t NotificationCenter::observerCount(const QString& name) const
{
    std::size_t n = 0;
    for (const auto& e : *entries_)
        if (e.name == name)
            ++n;
    return n;
}

} // namespace mivo
