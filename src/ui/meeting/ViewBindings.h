#pragma once
// Ties model properties to widgets for as long as the widget lives: text
// fields and switches two-way through ObservableBinding (the operator's
// edits go to the model as the view's own; changes from anyone else are
// shown), everything else one way.

#include "core/Observable.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

class QAbstractButton;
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

// The field shows the property; what the operator types is set on it.
// Returns the binding (owned by the field).
ObservableBinding<QString>* bindLineEdit(QLineEdit* field, Observable<QString>& property);
// The switch (a checkable button) shows the flag; a click sets it.
ObservableBinding<bool>* bindCheckable(QAbstractButton* button, Observable<bool>& property);
// The label shows the text and is hidden while it is empty.
void showWhileSet(QLabel* label, Observable<QString>& text);

} // namespace mivo::ui
