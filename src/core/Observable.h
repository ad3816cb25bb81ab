#pragma once
// An observable value, used on the main thread.
//
// Listeners are called synchronously on each notifying assignment with the
// new value and the previous one. Whether an assignment of an equal value
// notifies is chosen per property: most properties notify only on a change,
// some (the meeting status, for one) must react to every assignment.
// Burst coalescing for OSC observation is built on top of this.
//
// Who set it. Every notifying assignment carries a `SetterIdentity`: the
// kind of setter (the program itself, an operator's view, an OSC controller,
// a settings-document load) and, optionally, which one (the view or binding
// that made the change). Observers that care read it; all others see exactly
// what they always saw:
//
//   property.set(v);                      // setter: the current SetterScope, else "program"
//   property.set(v, SetterIdentity::operatorView(this));   // a view's own change
//
//   // Told of every change with its setter:
//   auto s1 = property.observeWithSetter([](const T& now, const T& was, const SetterIdentity& by) {
//       if (by.kind == SetterKind::osc) ... // a controller moved it
//   });
//   // Told of every change except those this view made itself (no echo):
//   auto s2 = property.observeFromOthers(this, [this](const T& now, const T&, const SetterIdentity& by) {
//       show(now, by.kind);
//   });
//   // Or both at once, for a widget: ObservableBinding below.
//
// A scope marks every plain `set(v)` made inside it on this thread, so code
// that sets values on behalf of a setter need not pass it down:
//
//   { SetterScope scope(SetterIdentity::osc()); handler(message); }       // the OSC dispatcher
//   { SetterScope scope(SetterIdentity::documentLoad()); owner.loadSettings(store); } // the settings document
//
// `lastSetter()` tells who made the current value; a coalesced reaction
// (an OSC observation token, a view refresh) reads it when it runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mivo {

enum class NotifyPolicy { OnChange, OnEveryAssignment };

// The kinds of setter a change can come from.
enum class SetterKind : std::uint8_t {
    program,      // the program itself: SDK callbacks, models deriving values, timers
    operatorView, // the operator, through a view
    osc,          // an OSC controller, through a command
    documentLoad, // the settings document, loaded or imported
};

// Who made a change: the kind, and (when it matters) which one. `source`
// identifies a view or binding (its address); it is only compared, never used.
struct SetterIdentity {
    SetterKind kind = SetterKind::program;
    const void* source = nullptr;

    static constexpr SetterIdentity program() { return {}; }
    static constexpr SetterIdentity operatorView(const void* view = nullptr) { return {SetterKind::operatorView, view}; }
    static constexpr SetterIdentity osc(const void* controller = nullptr) { return {SetterKind::osc, controller}; }
    static constexpr SetterIdentity documentLoad() { return {SetterKind::documentLoad, nullptr}; }

    // True when `who` (not null) made the change.
    bool madeBy(const void* who) const { return who != nullptr && source == who; }
    bool operator==(const SetterIdentity&) const = default;

    // The setter a plain `set(v)` reports on this thread: the innermost
    // SetterScope's, or "program" outside any scope.
    static SetterIdentity current();
};

namespace detail {
inline thread_local SetterIdentity currentSetter{};
} // namespace detail

inline SetterIdentity SetterIdentity::current() { return detail::currentSetter; }

// Marks the plain assignments made on this thread while it lives. Scopes
// nest; the innermost wins, and leaving it restores the one outside.
class SetterScope {
public:
    explicit SetterScope(SetterIdentity who) : previous_(std::exchange(detail::currentSetter, who)) {}
    ~SetterScope() { detail::currentSetter = previous_; }
    SetterScope(const SetterScope&) = delete;
    SetterScope& operator=(const SetterScope&) = delete;

private:
    SetterIdentity previous_;
};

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
    using SetterListener = std::function<void(const T& newValue, const T& oldValue, const SetterIdentity& by)>;

    explicit Observable(T initial = T{}, NotifyPolicy policy = NotifyPolicy::OnChange)
        : value_(std::move(initial)), policy_(policy), listeners_(std::make_shared<Listeners>())
    {
    }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    NotifyPolicy policy() const { return policy_; }
    // Who made the current value (the last notifying assignment); "program" before any.
    const SetterIdentity& lastSetter() const { return lastSetter_; }

    // Assigns and notifies per the property's policy, as the current setter
    // (SetterIdentity::current()). Returns whether it notified.
    bool set(T v) { return set(std::move(v), SetterIdentity::current()); }
    // The same, made by `by`.
    bool set(T v, SetterIdentity by)
    {
        if (policy_ == NotifyPolicy::OnChange && v == value_)
            return false;
        T old = std::exchange(value_, std::move(v));
        lastSetter_ = by;
        notify(old, by);
        return true;
    }
    // The same as `set(v)`, then hands back in `previous` the value it
    // replaced (or `v` itself when nothing changed): a container's storage
    // serves the next change instead of being freed and made anew.
    bool setReusing(T v, T& previous)
    {
        if (policy_ == NotifyPolicy::OnChange && v == value_) {
            previous = std::move(v);
            return false;
        }
        T old = std::exchange(value_, std::move(v));
        const SetterIdentity by = SetterIdentity::current();
        lastSetter_ = by;
        notify(old, by);
        previous = std::move(old);
        return true;
    }
    Observable& operator=(T v)
    {
        set(std::move(v));
        return *this;
    }

    // Every notifying assignment, whoever made it.
    [[nodiscard]] Subscription observe(Listener fn)
    {
        return add([fn = std::move(fn)](const T& now, const T& old, const SetterIdentity&) { fn(now, old); }, nullptr);
    }
    // Every notifying assignment, with its setter.
    [[nodiscard]] Subscription observeWithSetter(SetterListener fn) { return add(std::move(fn), nullptr); }
    // Every notifying assignment except those whose setter's source is `self`
    // (a view's own changes do not come back to it). `self` must not be null.
    [[nodiscard]] Subscription observeFromOthers(const void* self, SetterListener fn) { return add(std::move(fn), self); }

    std::size_t observerCount() const { return listeners_->live; }

private:
    struct Entry {
        SetterListener fn;
        const void* skipSource; // changes made by this source are not told
        // When it was removed during a notification (the list's count of such
        // removals); 0 while subscribed.
        std::uint64_t removedAt = 0;
    };
    // The listeners in subscription order. An entry removed while a
    // notification runs stays in place (marked) until the last one ends, so
    // that a notification walks the list by index without a copy of it.
    struct Listeners {
        std::vector<std::shared_ptr<Entry>> entries;
        std::size_t live = 0;
        int notifying = 0;
        std::uint64_t removals = 0;
    };

    Subscription add(SetterListener fn, const void* skipSource)
    {
        auto entry = std::make_shared<Entry>(Entry{std::move(fn), skipSource});
        listeners_->entries.push_back(entry);
        ++listeners_->live;
        std::weak_ptr<Listeners> weakList = listeners_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakList, weakEntry]() {
            auto list = weakList.lock();
            auto e = weakEntry.lock();
            if (!list || !e || e->removedAt != 0)
                return;
            --list->live;
            if (list->notifying > 0)
                e->removedAt = ++list->removals;
            else
                std::erase(list->entries, e);
        });
    }

    // Every listener subscribed when the notification began is told, also one
    // removed by an earlier listener meanwhile; one added meanwhile is told
    // from the next notification on. A nested notification (a listener sets
    // the value again) tells those subscribed when it began.
    void notify(const T& old, const SetterIdentity& by)
    {
        // Held: a listener may destroy this property.
        const std::shared_ptr<Listeners> list = listeners_;
        const T current = value_;
        const std::uint64_t removedBefore = list->removals;
        const std::size_t count = list->entries.size();
        struct Walk {
            Listeners& l;
            explicit Walk(Listeners& list) : l(list) { ++l.notifying; }
            ~Walk()
            {
                if (--l.notifying == 0 && l.entries.size() != l.live)
                    std::erase_if(l.entries, [](const std::shared_ptr<Entry>& e) { return e->removedAt != 0; });
            }
        } walk(*list);
        for (std::size_t i = 0; i < count; ++i) {
            // Entries stay while any notification runs: the reference holds.
            const Entry& e = *list->entries[i];
            if (e.removedAt != 0 && e.removedAt <= removedBefore)
                continue;
            if (!by.madeBy(e.skipSource))
                e.fn(current, old, by);
        }
    }

    T value_;
    NotifyPolicy policy_;
    SetterIdentity lastSetter_;
    std::shared_ptr<Listeners> listeners_;
};

// A view's two-way link to one property: `show` is called with every change
// that others make (the program, OSC, a document load, another view), with
// its setter; `set` changes the property as the operator through this view,
// and is not shown back. The link ends with the binding (keep it as a member
// of the widget or its model). The property must outlive the binding.
template <class T>
class ObservableBinding {
public:
    using Show = std::function<void(const T& value, const SetterIdentity& by)>;

    ObservableBinding(Observable<T>& property, Show show)
        : property_(&property),
          watch_(property.observeFromOthers(this, [show = std::move(show)](const T& now, const T&, const SetterIdentity& by) {
              show(now, by);
          }))
    {
    }
    ObservableBinding(const ObservableBinding&) = delete;
    ObservableBinding& operator=(const ObservableBinding&) = delete;

    const T& get() const { return property_->get(); }
    // The operator's change through this view. Returns whether it notified.
    bool set(T v) { return property_->set(std::move(v), identity()); }
    // This binding's setter identity (what other observers see for its changes).
    SetterIdentity identity() const { return SetterIdentity::operatorView(this); }

private:
    Observable<T>* property_;
    Subscription watch_;
};

} // namespace mivo
