#pragma once
// Two-way ties between a control and a model property, through
// ObservableBinding: what the operator does is set on the property as this
// control's own change (setter identity), so it never comes back to the
// control; a change anyone else makes (the program, OSC, a document load,
// another view) is shown. A control needs no signal blockers: the signal its
// own showing raises carries the property's value already, and is let pass.
//
// A change made over OSC is marked: the control's "changedBy" property reads
// "OSC" (the operator's next change clears it), and the log line of the change
// names the control and says it came from OSC. The binding lives as long as
// the control; the property must outlive the control.

#include "core/Observable.h"

#include <QComboBox>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <type_traits>

class QAbstractButton;
class QAbstractSlider;
class QLineEdit;

namespace mivo::ui {

// The dynamic property a bound control carries: "OSC" after a change made
// over OSC, empty otherwise.
inline constexpr const char* kChangedByProperty = "changedBy";

namespace detail {
// Marks the control for a change shown from `by`, and logs one made over OSC.
void markShownChange(QWidget* control, const QString& name, const SetterIdentity& by);
} // namespace detail

// The binding of one control, owned by it.
template <class T>
class BoundControl : public QObject {
public:
    BoundControl(QWidget* control, Observable<T>& property, const QString& name, std::function<void(const T&)> show)
        : QObject(control),
          binding(property, [control, name, show](const T& now, const SetterIdentity& by) {
              detail::markShownChange(control, name, by);
              show(now);
          })
    {
        show(property.get());
    }

    // The operator's change; the control's own showing raises the same
    // signal with the property's value, which is let pass.
    void operatorChanged(QWidget* control, T value)
    {
        if (value == binding.get())
            return;
        control->setProperty(kChangedByProperty, QString());
        binding.set(std::move(value));
    }

    ObservableBinding<T> binding;
};

// A checkable button (switch, check box) shows the flag; a click sets it.
ObservableBinding<bool>* bindToggle(QAbstractButton* toggle, Observable<bool>& property, const QString& name);
// A slider shows the value; moving it sets it.
ObservableBinding<int>* bindSlider(QAbstractSlider* slider, Observable<int>& property, const QString& name);
// A text field shows the text; the text is set when editing ends (Return or
// leaving the field), so a half-typed text changes nothing.
ObservableBinding<QString>* bindTextField(QLineEdit* field, Observable<QString>& property, const QString& name);

// A picker shows the property's entry (`toIndex`, -1 for none); choosing
// entry i sets `fromIndex(i)`.
template <class T>
ObservableBinding<T>* bindPicker(QComboBox* picker, Observable<T>& property, const QString& name,
                                 std::type_identity_t<std::function<T(int)>> fromIndex,
                                 std::type_identity_t<std::function<int(const T&)>> toIndex)
{
    auto* b = new BoundControl<T>(picker, property, name, [picker, toIndex](const T& v) { picker->setCurrentIndex(toIndex(v)); });
    QObject::connect(picker, &QComboBox::currentIndexChanged, b, [b, picker, fromIndex](int i) {
        if (i >= 0)
            b->operatorChanged(picker, fromIndex(i));
    });
    return &b->binding;
}
// The property is the entry's index.
inline ObservableBinding<int>* bindPicker(QComboBox* picker, Observable<int>& property, const QString& name)
{
    return bindPicker<int>(picker, property, name, [](int i) { return i; }, [](const int& v) { return v; });
}

} // namespace mivo::ui
