#pragma once
// Observers registered by views. A view can be destroyed while a property
// it observes is still telling its listeners (the gate replaces the splash
// screen from inside a sign-in state change), so every view observer runs
// only while its view is alive.

#include <QPointer>

#include <utility>

namespace mivo::ui {

template <class View, class Fn>
auto whileAlive(View* view, Fn fn)
{
    return [guard = QPointer<View>(view), fn = std::move(fn)](const auto&... args) {
        if (guard)
            fn(args...);
    };
}

} // namespace mivo::ui
