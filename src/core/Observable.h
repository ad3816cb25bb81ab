#pragma once
// An observable value, used on the main thread.
//
// Listeners are called synchronously on each notifying assignment with the
// new value and the previous one. Whether an assignment of an equal value
// notifies is chosen per property: most properties notify only on a change,
// some (the meeting status, for one) must react to every assignment.
// Burst coalescing for OSC observation is built on top of this.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mivo {

enum class NotifyPolicy { OnChange, OnEveryAssignment };

// Removes its listener when destroyed or reset. Outliving the property is safe.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset()
    {
        if (cancel_)
            std::exchange(cancel_, nullptr)();
    }
    explicit operator bool() const { return bool(cancel_); }

private:
    std::function<void()> cancel_;
};

template <class T>
class Observable {
public:
    using Listener = std::function<void(const T& newValue, const T& oldValue)>;

    explicit Observable(T initial = T{}, NotifyPolicy policy = NotifyPolicy::OnChange)
        : value_(std::move(initial)), policy_(policy), listeners_(std::make_shared<Listeners>())
    {
    }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    NotifyPolicy policy() const { return policy_; }

    // Assigns and notifies per the property's policy. Returns whether it notified.
    bool set(T v)
    {
        if (policy_ == NotifyPolicy::OnChange && v == value_)
            return false;
        T old = std::exchange(value_, std::move(v));
        notify(old);
        return true;
    }
    Observable& operator=(T v)
    {
        set(std::move(v));
        return *this;
    }

    [[nodiscard]] Subscription observe(Listener fn)
    {
        auto entry = std::make_shared<Listener>(std::move(fn));
        listeners_->push_back(entry);
        std::weak_ptr<Listeners> weakList = listeners_;
        std::weak_ptr<Listener> weakEntry = entry;
        return Subscription([weakList, weakEntry]() {
            auto list = weakList.lock();
            auto e = weakEntry.lock();
            if (!list || !e)
                return;
            std::erase(*list, e);
        });
    }

    std::size_t observerCount() const { return listeners_->size(); }

private:
    using Listeners = std::vector<std::shared_ptr<Listener>>;

    void notify(const T& old)
    {
        // Copy so that listeners may subscribe or unsubscribe while notified.
        const Listeners snapshot = *listeners_;
        const T current = value_;
        for (const auto& l : snapshot)
            (*l)(current, old);
    }

    T value_;
    NotifyPolicy policy_;
    std::shared_ptr<Listeners> listeners_;
};

} // namespace mivo
