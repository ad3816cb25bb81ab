#pragma once
// The join sheet: a 500 × 400 modal sheet over the control window with the
// three join methods ("Meeting Info", "URL", "MAK") on a segmented picker,
// the selected method's form, and "Cancel" and "Join" at its foot. While a
// join runs the form is dimmed and disabled under a large spinner; Cancel
// stays usable and gives the join up. The meeting-failure alert shows over
// the sheet while it is open.

#include "JoinSheetPanes.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <array>
#include <memory>

class QGraphicsOpacityEffect;
class QPushButton;
class QStackedWidget;

namespace mivo {
class JoinSheetModel;
}

namespace mivo::ui {

class BusySpinner;
class CustomSegmentedTabPicker;

class JoinMeetingSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 400;

    // The defaults of the stored meeting number and display name (the
    // Meeting tab passes two empty texts).
    JoinMeetingSheet(const QString& meetingId, const QString& displayName, QWidget* parent);
    ~JoinMeetingSheet() override;

    JoinSheetModel& model() const { return *model_; }
    const JoinSheetPane& pane(JoinMeetingSheetTabs tab) const { return panes_[std::size_t(tab)]; }
    CustomSegmentedTabPicker* tabPicker() const { return picker_; }
    QPushButton* joinButton() const { return join_; }
    QPushButton* cancelButton() const { return cancel_; }
    BusySpinner* spinner() const { return spinner_; }
    QWidget* content() const { return content_; }
    // The failure alert while it is shown.
    QMessageBox* alert() const { return alert_; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void buildFooter(QWidget* parent);
    void showAlertIfRaised();

    std::unique_ptr<JoinSheetModel> model_;
    std::array<JoinSheetPane, 3> panes_;
    QWidget* content_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
    CustomSegmentedTabPicker* picker_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* join_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace mivo::ui
