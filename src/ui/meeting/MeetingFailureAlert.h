#pragma once
// The meeting-failure alert: the meeting UI manager's title and message with
// one "OK" button, window-modal over `parent`. `closed` runs when the operator
// closes it (the presenter clears the shown flag then).

#include <functional>

class QMessageBox;
class QObject;
class QWidget;

namespace mivo::ui {

QMessageBox* openMeetingFailureAlert(QWidget* parent, QObject* context, std::function<void()> closed);

} // namespace mivo::ui
