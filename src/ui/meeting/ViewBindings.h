#pragma once
// Ties model properties to widgets for as long as the widget lives: text
// fields two-way through a bound control (the operator's edits go to the
// model as the view's own; changes from anyone else are shown), everything
// else one way.

#include "ui/shell/ControlBindings.h"

#include "core/Observable.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

class QLabel;
class QLineEdit;

namespace mivo::ui {

// Holds a subscription for as long as its parent QObject lives.
class SubscriptionHolder : public QObject {
public:
    SubscriptionHolder(QObject* parent, Subscription s) : QObject(parent), subscription_(std::move(s)) {}

private:
    Subscription subscription_;
};

// Calls `fn` with the value now and on every change, while `context` lives.
template <class T>
void follow(QObject* context, Observable<T>& property, std::type_identity_t<std::function<void(const T&)>> fn)
{
    fn(property.get());
    new SubscriptionHolder(context, property.observe([fn](const T& now, const T&) { fn(now); }));
}

// The field shows the property; what the operator types is set on it as it
// is typed (the join sheet's fields decide what can be joined as they change).
// Switches bind with bindToggle (ControlBindings.h).
BoundControl<QString>* bindLineEdit(QLineEdit* field, Observable<QString>& property, const QString& name);
// The label shows the text and is hidden while it is empty.
void showWhileSet(QLabel* label, Observable<QString>& text);

} // namespace mivo::ui
