/*
 * Connects a line edit in both directions, and a label in one, to observable strings.
 */
#include "ViewBindings.h"

#include <QLabel>
#include <QLineEdit>

namespace mivo::ui {

BoundControl<QString>* bindLineEdit(QLineEdit* field, Observable<QString>& property, const QString& name)
{
    auto* b = new BoundControl<QString>(field, property, name, [field](const QString& now) {
        // setText moves the cursor to the end, so text that already matches is left alone while
        // the operator types.
        if (field->text() != now)
            field->setText(now);
    });
    // textEdited, unlike textChanged, isn't raised by setText, so values shown from the model
    // don't come back as edits.
    QObject::connect(field, &QLineEdit::textEdited, b, [b](const QString& text) { b->operatorChanged(text); });
    return b;
}

void showWhileSet(QLabel* label, Observable<QString>& text)
{
    follow<QString>(label, text, [label](const QString& now) {
        label->setText(now);
        label->setVisible(!now.isEmpty());
    });
}

} // namespace mivo::ui
