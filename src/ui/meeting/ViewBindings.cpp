#include "ViewBindings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace mivo::ui {

namespace {

template <class T>
class BindingHolder : public QObject {
public:
    BindingHolder(QObject* parent, Observable<T>& property, typename ObservableBinding<T>::Show show)
        : QObject(parent), binding(property, std::move(show))
    {
    }
    ObservableBinding<T> binding;
};

} // namespace

ObservableBinding<QString>* bindLineEdit(QLineEdit* field, Observable<QString>& property)
{
    field->setText(property.get());
    auto* holder = new BindingHolder<QString>(field, property, [field](const QString& now, const SetterIdentity&) {
        if (field->text() != now)
            field->setText(now);
    });
    ObservableBinding<QString>* binding = &holder->binding;
    QObject::connect(field, &QLineEdit::textEdited, holder, [binding](const QString& text) { binding->set(text); });
    return binding;
}

ObservableBinding<bool>* bindCheckable(QAbstractButton* button, Observable<bool>& property)
{
    button->setChecked(property.get());
    auto* holder = new BindingHolder<bool>(button, property, [button](bool now, const SetterIdentity&) {
        const QSignalBlocker block(button);
        button->setChecked(now);
    });
    ObservableBinding<bool>* binding = &holder->binding;
    QObject::connect(button, &QAbstractButton::toggled, holder, [binding](bool on) { binding->set(on); });
    return binding;
}

void showWhileSet(QLabel* label, Observable<QString>& text)
{
    follow<QString>(label, text, [label](const QString& now) {
        label->setText(now);
        label->setVisible(!now.isEmpty());
    });
}

} // namespace mivo::ui
