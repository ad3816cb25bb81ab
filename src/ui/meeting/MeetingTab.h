#pragma once
// The Meeting tab of the main window: the four meeting buttons beside the
// status panel, centred, with the version footer at the bottom centre. The
// tab also shows the meeting-failure alert whenever the join sheet is not
// open to show it, so a start that fails says so at once.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace mivo {
class MeetingTabModel;
}

namespace mivo::ui {

class MeetingButtonGroup;
class MeetingPreviewAndControls;

class MeetingTab : public QWidget {
    Q_OBJECT
public:
    explicit MeetingTab(QWidget* parent = nullptr);
    ~MeetingTab() override;

    MeetingTabModel& model() const { return *model_; }
    MeetingButtonGroup* buttons() const { return buttons_; }
    MeetingPreviewAndControls* panel() const { return panel_; }
    // The window's failure alert while it is shown.
    QMessageBox* alert() const { return alert_; }

private:
    void presentAlertIfDue();

    std::unique_ptr<MeetingTabModel> model_;
    MeetingButtonGroup* buttons_ = nullptr;
    MeetingPreviewAndControls* panel_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace mivo::ui
