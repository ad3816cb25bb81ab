#pragma once
// The row under the Meeting tab's status line: the toggle that hides the
// meeting client's own window and brings it back ("Hide Mivo Window" /
// "Show Mivo Window", usable in a meeting), and "Open Mivo Settings", which
// opens the client's settings window.

#include "meeting/control/MeetingWindowControls.h"

#include <QPushButton>
#include <QWidget>

#include <memory>

namespace mivo::ui {

class OpenMivoSettingsButton : public QPushButton {
    Q_OBJECT
public:
    explicit OpenMivoSettingsButton(QWidget* parent = nullptr);
};

class MeetingWindowButtons : public QWidget {
    Q_OBJECT
public:
    explicit MeetingWindowButtons(QWidget* parent = nullptr);
    ~MeetingWindowButtons() override;
    QPushButton* toggle() const { return toggle_; }
    MeetingWindowToggle& model() const { return *model_; }

private:
    std::unique_ptr<MeetingWindowToggle> model_;
    QPushButton* toggle_ = nullptr;
};

} // namespace mivo::ui
