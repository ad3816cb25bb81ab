#pragma once
// What is on screen, as data: every visible widget of every visible window
// with its class, name, text, tooltip, place on the screen, whether its
// text is cut short and whether it has the keyboard. End-to-end tests read it beside the screen's pixels to
// find controls and to check that no text is shortened without a tooltip.
// With MIVO_WIDGET_TREE=<file> in the environment the program writes it to
// that file twice a second.

#include <QJsonArray>
#include <QString>

class QWidget;

namespace mivo::ui {

// True when `w` shows a text that does not fit its size.
bool textClipped(const QWidget* w);
// The visible widgets of the visible top-level windows.
QJsonArray widgetTree();
// Starts the periodic writer when MIVO_WIDGET_TREE names a file.
void startWidgetTreeWriterFromEnvironment();

} // namespace mivo::ui
