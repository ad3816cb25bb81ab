#pragma once
// The capture engine's pill in the toolbar: a settings button, the engine's
// status on its status colour and the switch that starts and stops capture.
// It also presents the three capture sheets on the main window while their
// flags are raised, and tells the controller every engine state change.

#include "streams/StreamManagerModel.h"
#include "streams/osc/CaptureControls.h"
#include "ui/capture/CapturePrompts.h"

#include "core/Observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace mivo::ui {

class ToggleSwitch;

class CaptureEngineToggle : public QWidget {
    Q_OBJECT
public:
    CaptureEngineToggle(std::shared_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls,
                        Observable<bool>& inMeeting, std::function<void()> openSettings, QWidget* parent = nullptr);
    ~CaptureEngineToggle() override;

    QString statusText() const;
    // The named colour the pill is drawn on.
    QString backgroundColorName() const;
    ToggleSwitch* captureSwitch() const { return switch_; }
    QToolButton* settingsButton() const { return settings_; }
    QLabel* statusLabel() const { return status_; }
    // The sheet shown now for each flag, or null.
    PromptSheet* permissionPrompt() const { return permission_; }
    PromptSheet* restrictedRecordingPrompt() const { return restricted_; }
    PromptSheet* cloudRecordingConflictPrompt() const { return cloudConflict_; }
    bool permissionPromptDidRequest() const { return permissionPromptDidRequest_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void presentSheets();
    void permissionPromptDismissed();
    QWidget* sheetParent();

    std::shared_ptr<StreamManagerModel> model_;
    std::shared_ptr<CaptureControls> controls_;
    Observable<bool>& inMeeting_;
    std::function<void()> openSettings_;
    bool permissionPromptDidRequest_ = false;

    QToolButton* settings_ = nullptr;
    QLabel* status_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
    QPointer<PromptSheet> permission_, restricted_, cloudConflict_;
    std::vector<Subscription> subs_;
};

} // namespace mivo::ui
