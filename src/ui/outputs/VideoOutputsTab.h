#pragma once
// The Video tab: a header (the output count popup with its stepper, the
// "Show Overlays" switch while the arrangement is Previews, the arrangement
// selector) above the chosen arrangement: the multiview, the grid of cards
// or the output table. Only the chosen arrangement exists. The tab has no
// output logic of its own: counts go to the stream manager, every
// arrangement reads the stream list.
//
// Each time the tab appears it checks the installed SDI driver's version
// (while "warnAboutBlackmagicVersion" is on) and warns when it is older
// than 14.3. Talkback's warning banners, when that subsystem supplies them
// (VideoOutputsTab::registerTalkbackWarningBanners), sit under the header.

#include "ui/outputs/OutputCount.h"

#include "core/Observable.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
#include <QMessageBox>
class QVBoxLayout;

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class ViewArrangementSelection;

enum class VideoOutputArrangement : int { previews = 0, grid = 1, list = 2 };

// The compact two-part stepper: minus on the left, plus on the right.
class CustomStepper : public QWidget {
    Q_OBJECT
public:
    explicit CustomStepper(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {52, 20}; }
    bool isOverDecrement() const { return overDecrement_; }
    bool isOverIncrement() const { return overIncrement_; }
    // The background of one half (dark look).
    static QColor halfColor(bool hovered);

signals:
    void onIncrement();
    void onDecrement();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool overDecrement_ = false;
    bool overIncrement_ = false;
};

class VideoOutputsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kArrangementKey = "videoOutputsTabArrangementView";
    static constexpr const char* kShowOverlaysKey = "multiviewShowOverlays";
    static constexpr const char* kWarnOnDeletionKey = "warnOnOutputDeletion";
    static constexpr const char* kWarnAboutDriverKey = "warnAboutBlackmagicVersion";

    explicit VideoOutputsTab(StreamManagerModel& model, QWidget* parent = nullptr);
    ~VideoOutputsTab() override;

    // Talkback's banners under the header row (made when a tab is made).
    static void registerTalkbackWarningBanners(std::function<QWidget*(QWidget* parent)> factory);

    OutputCountModel& count() { return count_; }
    QComboBox* countPicker() const { return countPicker_; }
    CustomStepper* stepper() const { return stepper_; }
    QCheckBox* showOverlaysSwitch() const { return showOverlays_; }
    ViewArrangementSelection* arrangementSelector() const { return selector_; }
    VideoOutputArrangement arrangement() const { return arrangement_; }
    // The arrangement's view now (multiview, grid or table).
    QWidget* arrangementView() const { return arrangementView_; }
    QMessageBox* deletionAlert() const { return deletionAlert_.data(); }
    QMessageBox* driverAlert() const { return driverAlert_.data(); }
    QWidget* banners() const { return banners_; }

    void presentOutputDeletionAlert();
    void blackmagicVersionAlert();

protected:
    void showEvent(QShowEvent*) override;

private:
    void showArrangement();
    void refreshCountPicker();
    void checkDriverVersion();
    StreamManagerModel& model_;
    OutputCountModel count_;
    QVBoxLayout* column_ = nullptr;
    QComboBox* countPicker_ = nullptr;
    CustomStepper* stepper_ = nullptr;
    QCheckBox* showOverlays_ = nullptr;
    ViewArrangementSelection* selector_ = nullptr;
    VideoOutputArrangement arrangement_ = VideoOutputArrangement::grid;
    QWidget* arrangementView_ = nullptr;
    QWidget* banners_ = nullptr;
    QPointer<QMessageBox> deletionAlert_;
    QPointer<QMessageBox> driverAlert_;
    Subscription streams_;
};

} // namespace mivo::ui
