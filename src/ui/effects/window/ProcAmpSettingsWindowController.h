#pragma once
// The one "Output Effects" window of the process and what keeps an output's
// two picture sets consistent around it.
//
// The controller is made by the first `show(for:)` that finds the library
// rendering with Metal (`rendererType` 1) and then lives for the rest of the
// process. It owns the window, the preview video view (which moves from
// output to output) and the window state. The window is hidden, never
// closed: its close button asks first when edits are unapplied, then puts
// the preview set back to the committed values and hides it.
//
// The live preview is the model's (streams/ProcAmpPreview.h): it follows the
// stream's output object when that is replaced. The settings document calls
// `reseedFromCommittedValuesIfOpen` after a load; `installHooks` registers
// it. Main thread.

#include "ui/effects/window/ProcAmpWindowUIState.h"

#include "streams/MISOStream.h"
#include "streams/ProcAmpPreview.h"

#include <QPointer>
#include <QWidget>

#include <QMessageBox>

namespace mivo {
struct SettingsDocumentHooks;
}

namespace mivo::ui {

class ProcAmpAdjustmentView;
class ProcAmpSettingsWindowController;

// The window: a close request goes to the controller, which hides it.
class ProcAmpEffectsWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProcAmpEffectsWindow(ProcAmpSettingsWindowController& controller);
    // Lets the next close through (the full-screen path).
    void closeForReal();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    ProcAmpSettingsWindowController& controller_;
    bool closing_ = false;
};

class ProcAmpSettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr QRect kContentRect{100, 100, 1100, 650};
    static constexpr QSize kMinimumSize{800, 500};

    explicit ProcAmpSettingsWindowController(MISOStreamPtr stream);
    ~ProcAmpSettingsWindowController() override;

    // ---- class-level operations ----
    // Opens the window on `stream`, or brings it forward and moves it there.
    // Nothing unless the library renders with Metal.
    static void show(const MISOStreamPtr& stream);
    static void reseedFromCommittedValuesIfOpen();
    // The window's step after a settings load, and its openers.
    static void installHooks(SettingsDocumentHooks& hooks);
    static ProcAmpSettingsWindowController* sessionController();
    // At quit, before the services go: the window and its hold on the output.
    static void destroySession();

    // ---- instance operations ----
    virtual void confirmSwitchToStream(const MISOStreamPtr& next);
    virtual void switchToStream(const MISOStreamPtr& next);
    virtual void hideWindow();
    // Always false: the window hides (or, in full screen, closes) itself.
    virtual bool windowShouldClose(QWidget* sender);

    const MISOStreamPtr& stream() const { return stream_; }
    // The live preview on the stream's output.
    ProcAmpPreview& livePreview() const { return *preview_; }
    ProcAmpWindowUIState& uiState() { return uiState_; }
    ProcAmpEffectsWindow* window() const { return window_; }
    ProcAmpAdjustmentView* content() const;
    // The confirmation sheet on screen, if any (tests answer it).
    QMessageBox* openSheet() const { return sheet_; }

private:
    void showAndRaise();
    void installContent();
    // A window-modal warning with "OK" then "Cancel"; `onOK` runs only while the controller lives.
    void askOnSheet(QWidget* on, const QString& informative, std::function<void(ProcAmpSettingsWindowController&)> onOK);

    MISOStreamPtr stream_;
    std::shared_ptr<ProcAmpPreview> preview_;
    ProcAmpWindowUIState uiState_;
    QPointer<ProcAmpEffectsWindow> window_;
    QPointer<ProcAmpAdjustmentView> content_;
    QPointer<QMessageBox> sheet_;
};

} // namespace mivo::ui
