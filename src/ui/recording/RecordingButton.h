#pragma once
// The disk-recording control of the main window's toolbar: a capsule that
// shows the state (and, in its expanded look, the duration), opens the
// popover that picks the outputs and starts the recording, asks before it
// stops, shows a strain button while encoders cannot keep up, and hangs a
// warning pill below itself (low disk space, nothing selected).
//
// The views keep no state of the recording: they observe the manager, the
// settings and the outputs and re-render on every change.

#include "core/Observable.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace mivo {
class MISOStream;
class RecordingManager;
class RecordingSettings;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

// The capsule, and beside it a square as tall as the capsule for the strain button.
class RecordingToolbarLayout : public QLayout {
public:
    explicit RecordingToolbarLayout(QWidget* parent = nullptr) : QLayout(parent) {}
    ~RecordingToolbarLayout() override;
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override { return sizeHint(); }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> visibleItems() const;
    std::vector<QLayoutItem*> items_;
};

class StrainPopoverContent : public QWidget {
    Q_OBJECT
public:
    explicit StrainPopoverContent(const QStringList& names, QWidget* parent = nullptr);
};

// One output's tick box in the popover.
class RecordingOutputToggle : public QCheckBox {
    Q_OBJECT
public:
    RecordingOutputToggle(std::shared_ptr<MISOStream> stream, RecordingSettings& settings, QWidget* parent = nullptr);
    bool isSelected() const;
    void setSelected(bool selected);

private:
    void refresh();
    std::weak_ptr<MISOStream> stream_;
    RecordingSettings& settings_;
    std::vector<Subscription> subscriptions_;
};

class RecordingPopoverContent : public QWidget {
    Q_OBJECT
public:
    RecordingPopoverContent(RecordingSettings& settings, RecordingManager& manager,
                            std::shared_ptr<StreamManagerModel> streamLister, std::function<void()> dismiss,
                            QWidget* parent = nullptr);

    std::vector<RecordingOutputToggle*> toggles() const;
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* deselectAllButton() const { return deselectAll_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* openFolderButton() const { return openFolder_; }
    // Names the folder the files go to ("Open Folder" opens it).
    QLabel* folderLabel() const { return folder_; }
    QPushButton* settingsButton() const { return settingsPage_; }
    QLabel* errorLabel() const { return error_; }
    // Names the selected outputs whose embedded audio is Off (recorded silent).
    QLabel* silentOutputsLabel() const { return silent_; }

private:
    void rebuildToggles();
    void refresh();
    bool isRecording() const;

    RecordingSettings& settings_;
    RecordingManager& manager_;
    std::shared_ptr<StreamManagerModel> streamLister_;
    std::function<void()> dismiss_;
    QPushButton* selectAll_ = nullptr;
    QPushButton* deselectAll_ = nullptr;
    QVBoxLayout* toggleList_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* silent_ = nullptr;
    QLabel* folder_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* settingsPage_ = nullptr;
    QPushButton* start_ = nullptr;
    std::vector<Subscription> subscriptions_;
    std::vector<Subscription> streamSubscriptions_; // each listed output's audio choice
};

class RecordingButton : public QWidget {
    Q_OBJECT
public:
    RecordingButton(std::shared_ptr<StreamManagerModel> streamLister, RecordingManager& manager,
                    RecordingSettings& settings, bool useExpandedButtonStyle, QWidget* parent = nullptr);
    ~RecordingButton() override;

    bool useExpandedButtonStyle() const { return expanded_; }
    bool showMenu() const { return showMenu_; }
    bool showStopConfirmation() const { return showStopConfirmation_; }
    bool showStrainPopover() const { return showStrainPopover_; }

    // The parts, for tests and the toolbar.
    QToolButton* mainButton() const { return main_; }
    QToolButton* ellipsisButton() const { return ellipsis_; }
    QToolButton* strainButton() const { return strain_; }
    QWidget* capsule() const { return capsule_; }
    QLabel* durationLabel() const { return duration_; }
    // Shown in the capsule while a recorder of the running recording has failed.
    QLabel* errorMark() const { return errorMark_; }
    QLabel* warningPill() const { return pill_; }
    QString stateText() const;
    QString iconName() const { return icon_; }
    QWidget* popover() const { return popover_; }
    RecordingPopoverContent* popoverContent() const { return content_; }
    QWidget* strainPopover() const { return strainPopover_; }
    QMessageBox* stopConfirmation() const { return confirm_; }

    // Follows the toolbar's choice of the expanded or compact look.
    void followExpandedStyle(Observable<bool>& useExpanded);
    void setUseExpandedButtonStyle(bool expanded);

    void clickMain();
    void toggleMenu();
    void toggleStrainPopover();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    // The capsule's width for its widest content (every state's text, the
    // duration with hours), so a host that sized it once never cuts it.
    void reserveWidestContent();
    void setShowMenu(bool show);
    void setShowStrainPopover(bool show);
    void setShowStopConfirmation(bool show);
    void placePill();
    void registerTourStop();

    std::shared_ptr<StreamManagerModel> streamLister_;
    RecordingManager& manager_;
    RecordingSettings& settings_;
    bool expanded_;
    bool showMenu_ = false;
    bool showStopConfirmation_ = false;
    bool showStrainPopover_ = false;
    QString icon_;

    QWidget* capsule_ = nullptr;
    QToolButton* main_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* errorMark_ = nullptr;
    QToolButton* ellipsis_ = nullptr;
    QToolButton* strain_ = nullptr;
    QPointer<QLabel> pill_;
    QPointer<QFrame> popover_;
    RecordingPopoverContent* content_ = nullptr;
    QPointer<QFrame> strainPopover_;
    QPointer<QMessageBox> confirm_;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
