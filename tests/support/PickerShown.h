#pragma once
// What a closed picker (a combo box) shows the operator: its chosen entry,
// or, with none chosen, its placeholder text, which it must also paint.

#include <QComboBox>
#include <QImage>
#include <QString>

namespace mivo::test {

// Whether the closed picker paints its placeholder (what it shows with no entry chosen).
inline bool paintsPlaceholder(QComboBox& box)
{
    const QImage shown = box.grab().toImage();
    const QString placeholder = box.placeholderText();
    box.setPlaceholderText(QString());
    const QImage blank = box.grab().toImage();
    box.setPlaceholderText(placeholder);
    return shown != blank;
}

// The text the closed picker shows; with no entry chosen, its placeholder
// only when it is painted (else "").
inline QString shownText(QComboBox& box)
{
    if (box.currentIndex() >= 0)
        return box.currentText();
    return paintsPlaceholder(box) ? box.placeholderText() : QString();
}

} // namespace mivo::test
