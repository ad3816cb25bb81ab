#pragma once
// Two-way ties between a control and a model property, through
// ObservableBinding: what the operator does is set on the property as this
// control's own change (setter identity), so it never comes back to the
// control; a change anyone else makes (the program, OSC, a document load,
// another view) is shown. A control needs no signal blockers: its binding
// knows when it is showing a value, so the signals the showing raises (a
// picker's entries refilled, a switch set) are never taken for the operator's.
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
#include <utility>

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

// The binding of one control, owned by it. A request handler, when given,
// takes the operator's change in place of a plain set: it may set the value
// (through the binding, as the control's own change), set another, or refuse;
// the control then shows what the property holds.
template <class T>
class BoundControl : public QObject, public ObservableBinding<T> {
public:
    using Request = std::function<void(const T& value, ObservableBinding<T>& binding)>;

    BoundControl(QWidget* control, Observable<T>& property, const QString& name, std::function<void(const T&)> show,
                 Request request = {})
        : QObject(control),
          ObservableBinding<T>(property,
                               [this, control, name](const T& now, const SetterIdentity& by) {
                                   detail::markShownChange(control, name, by);
                                   showNow(now);
                               }),
          control_(control), show_(std::move(show)), request_(std::move(request))
    {
        showNow(property.get());
    }

    // The operator's change. The signals the control raises while it is
    // being shown are its own showing, never the operator's.
    void operatorChanged(const T& value)
    {
        if (showing_ || value == this->get())
            return;
        take(value);
        if (!(this->get() == value))
            showNow(this->get());
    }
    // The operator chose `value` where choosing the value shown means
    // something too (the model applies it again): taken even when the
    // property holds it already. The control then shows what it holds.
    void operatorChose(const T& value)
    {
        if (showing_)
            return;
        take(value);
        showNow(this->get());
    }
    // Shows the value again (after the control's entries changed).
    void reshow() { showNow(this->get()); }

private:
    void take(const T& value)
    {
        control_->setProperty(kChangedByProperty, QString());
        if (request_)
            request_(value, *this);
        else
            this->set(value);
    }
    void showNow(const T& value)
    {
        const bool was = std::exchange(showing_, true);
        show_(value);
        showing_ = was;
    }

    QWidget* control_;
    std::function<void(const T&)> show_;
    Request request_;
    bool showing_ = false;
};

// A request that hands the operator's change to a model setter with side
// effects (`write(value)`): what it sets is marked as the control's own.
template <class T>
typename BoundControl<T>::Request writeThrough(std::function<void(const T&)> write)
{
    return [write = std::move(write)](const T& value, ObservableBinding<T>& binding) {
        SetterScope asControl(binding.identity());
        write(value);
    };
}

// A checkable button (switch, check box) shows the flag; a click sets it.
BoundControl<bool>* bindToggle(QAbstractButton* toggle, Observable<bool>& property, const QString& name,
                               BoundControl<bool>::Request request = {});
// A slider shows the value; moving it sets it.
BoundControl<int>* bindSlider(QAbstractSlider* slider, Observable<int>& property, const QString& name);
// A control of whole numbers (a slider, a spin box) showing the property in
// its own unit: it shows `toControl(value)`; moving it sets `fromControl(n)`.
template <class T, class Control>
BoundControl<T>* bindConverted(Control* control, Observable<T>& property, const QString& name,
                               std::type_identity_t<std::function<int(const T&)>> toControl,
                               std::type_identity_t<std::function<T(int)>> fromControl,
                               typename BoundControl<T>::Request request = {})
{
    auto* b = new BoundControl<T>(
        control, property, name, [control, toControl](const T& v) { control->setValue(toControl(v)); }, std::move(request));
    QObject::connect(control, &Control::valueChanged, b, [b, fromControl](int n) { b->operatorChanged(fromControl(n)); });
    return b;
}
// A text field shows the text; the text is set when editing ends (Return or
// leaving the field), so a half-typed text changes nothing.
BoundControl<QString>* bindTextField(QLineEdit* field, Observable<QString>& property, const QString& name,
                                     BoundControl<QString>::Request request = {});

namespace detail {
// A picker showing the property's entry; the operator's choice comes by
// `choice` (a signal of the entry's index) and is taken by `take`.
template <class T>
BoundControl<T>* bindPickerBy(QComboBox* picker, Observable<T>& property, const QString& name,
                              void (QComboBox::*choice)(int), void (BoundControl<T>::*take)(const T&),
                              std::function<T(int)> fromIndex, std::function<int(const T&)> toIndex,
                              typename BoundControl<T>::Request request)
{
    auto* b = new BoundControl<T>(
        picker, property, name, [picker, toIndex](const T& v) { picker->setCurrentIndex(toIndex(v)); }, std::move(request));
    QObject::connect(picker, choice, b, [b, take, fromIndex](int i) {
        if (i >= 0)
            (b->*take)(fromIndex(i));
    });
    return b;
}
} // namespace detail

// A picker shows the property's entry (`toIndex`, -1 for none); choosing
// entry i sets `fromIndex(i)`.
template <class T>
BoundControl<T>* bindPicker(QComboBox* picker, Observable<T>& property, const QString& name,
                            std::type_identity_t<std::function<T(int)>> fromIndex,
                            std::type_identity_t<std::function<int(const T&)>> toIndex,
                            typename BoundControl<T>::Request request = {})
{
    return detail::bindPickerBy<T>(picker, property, name, &QComboBox::currentIndexChanged,
                                   &BoundControl<T>::operatorChanged, std::move(fromIndex), std::move(toIndex),
                                   std::move(request));
}
// A picker whose every choice is taken, the shown entry's too: choosing entry
// i (the operator's `activated`) hands `fromIndex(i)` to the request even
// when the property holds it, so choosing what the picker shows applies it
// again (a value a controller changed live is put back).
template <class T>
BoundControl<T>* bindPickerTakingEveryChoice(QComboBox* picker, Observable<T>& property, const QString& name,
                                             std::type_identity_t<std::function<T(int)>> fromIndex,
                                             std::type_identity_t<std::function<int(const T&)>> toIndex,
                                             typename BoundControl<T>::Request request = {})
{
    return detail::bindPickerBy<T>(picker, property, name, &QComboBox::activated, &BoundControl<T>::operatorChose,
                                   std::move(fromIndex), std::move(toIndex), std::move(request));
}
// The property is the entry's index.
inline BoundControl<int>* bindPicker(QComboBox* picker, Observable<int>& property, const QString& name)
{
    return bindPicker<int>(picker, property, name, [](int i) { return i; }, [](const int& v) { return v; });
}
// Each entry carries its value as item data (an enumeration's number); a
// value no entry carries shows none.
template <class T>
BoundControl<T>* bindPickerByData(QComboBox* picker, Observable<T>& property, const QString& name,
                                  typename BoundControl<T>::Request request = {})
{
    return bindPicker<T>(
        picker, property, name, [picker](int i) { return T(picker->itemData(i).toInt()); },
        [picker](const T& v) { return picker->findData(int(v)); }, std::move(request));
}

} // namespace mivo::ui
