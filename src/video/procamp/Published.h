#pragma once
// Fields of the picture-correction model. Every assignment of a published
// field, also of an equal value, first sends the model's will-change signal
// (before the value is stored) and then tells the field's own observers
// (after it is stored). Main thread.

#include "core/Observable.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mivo {

// A signal without a value; its listeners run at once, in order.
class ChangeSignal {
public:
    [[nodiscard]] Subscription subscribe(std::function<void()> fn)
    {
        auto entry = std::make_shared<std::function<void()>>(std::move(fn));
        listeners_->push_back(entry);
        std::weak_ptr<Listeners> list = listeners_;
        std::weak_ptr<std::function<void()>> weak = entry;
        return Subscription([list, weak] {
            if (auto l = list.lock(); l)
                if (auto e = weak.lock())
                    std::erase(*l, e);
        });
    }
    void send()
    {
        const Listeners now = *listeners_; // listeners may come and go meanwhile
        for (const auto& l : now)
            (*l)();
    }

private:
    using Listeners = std::vector<std::shared_ptr<std::function<void()>>>;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

template <class T>
class Published {
public:
    Published(ChangeSignal& willChange, T initial)
        : willChange_(willChange), value_(std::move(initial), NotifyPolicy::OnEveryAssignment)
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_.get(); }
    operator const T&() const { return value_.get(); }
    void set(T v)
    {
        willChange_.send();
        value_.set(std::move(v));
    }
    Published& operator=(T v)
    {
        set(std::move(v));
        return *this;
    }
    // Every later assignment, with the stored value.
    [[nodiscard]] Subscription observe(std::function<void(const T&)> fn)
    {
        return value_.observe([fn = std::move(fn)](const T& now, const T&) { fn(now); });
    }

private:
    ChangeSignal& willChange_;
    Observable<T> value_;
};

} // namespace mivo
