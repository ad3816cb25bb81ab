/*
 * Makes the bindings for buttons, sliders and text fields, each a BoundControl parented to its
 * control. Values travel to the control through the show function given here, and back through a
 * Qt signal connected to operatorChanged.
 */
#include "ControlBindings.h"

#include "core/Logging.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QLineEdit>

namespace mivo::ui {

void detail::markShownChange(QWidget* control, const QString& name, const SetterIdentity& by)
{
    // A change from another setter clears the mark, so it tells of the last shown change alone.
    const bool byOsc = by.kind == SetterKind::osc;
    control->setProperty(kChangedByProperty, byOsc ? QStringLiteral("OSC") : QString());
    if (byOsc)
        logMessage(3, QStringLiteral("%1 changed by OSC").arg(name));
}

BoundControl<bool>* bindToggle(QAbstractButton* toggle, Observable<bool>& property, const QString& name,
                               BoundControl<bool>::Request request)
{
    auto* b = new BoundControl<bool>(
        toggle, property, name, [toggle](const bool& on) { toggle->setChecked(on); }, std::move(request));
    QObject::connect(toggle, &QAbstractButton::toggled, b, [b](bool on) { b->operatorChanged(on); });
    return b;
}

BoundControl<int>* bindSlider(QAbstractSlider* slider, Observable<int>& property, const QString& name)
{
    auto* b = new BoundControl<int>(slider, property, name, [slider](const int& v) { slider->setValue(v); });
    QObject::connect(slider, &QAbstractSlider::valueChanged, b, [b](int v) { b->operatorChanged(v); });
    return b;
}

BoundControl<QString>* bindTextField(QLineEdit* field, Observable<QString>& property, const QString& name,
                                     BoundControl<QString>::Request request)
{
    auto* b = new BoundControl<QString>(
        field, property, name,
        [field](const QString& text) {
            // setText moves the cursor to the end and drops selection and undo history, so a text
            // already shown is left alone.
            if (field->text() != text)
                field->setText(text);
        },
        std::move(request));
    // Leaving the field unedited can raise this signal too; operatorChanged drops a text the
    // property already holds.
    QObject::connect(field, &QLineEdit::editingFinished, b, [b, field] { b->operatorChanged(field->text()); });
    return b;
}

} // namespace mivo::ui
