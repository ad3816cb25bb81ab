/*
 * Keeps one controller that owns the effects window, its content view and a preview attached to
 * one stream. An opening request makes the controller, or brings its window forward and then
 * reconnects it or switches its stream. A switch moves the preview first and then builds new
 * content, so the reseed request must come last, when there is new content to react to it. Close
 * requests are refused and become a hide, a queued real close in full screen, or a question when
 * edits are unapplied.
 */
#include "ui/effects/window/ProcAmpSettingsWindowController.h"

#include "ui/shell/LayoutTour.h"
#include "ui/shell/WindowPlacement.h"

#include "ui/effects/window/ProcAmpAdjustmentView.h"

#include "streams/ProcAmpLink.h"
#include "streams/StreamManagerModel.h"

#include "streams/OutputEngine.h"

#include "core/MainThread.h"
#include "core/ServiceRegistry.h"
#include "core/settings/PersistenceManager.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace mivo::ui {

namespace {

// The first call builds the holder and, through the second static's initialiser, registers the
// reset once. Callers get a reference so that they can fill or empty the holder.
std::unique_ptr<ProcAmpSettingsWindowController>& session()
{
    static std::unique_ptr<ProcAmpSettingsWindowController> s;
    // The process keeps its window; tests start each case without one.
    static const bool reset = ServiceRegistry::registerStateReset("output effects window", [] { s.reset(); });
    (void)reset;
    return s;
}

using outputengine::rendersWithMetal;

} // namespace

// ---- ProcAmpEffectsWindow ----

ProcAmpEffectsWindow::ProcAmpEffectsWindow(ProcAmpSettingsWindowController& controller)
    : QWidget(nullptr, Qt::Window), controller_(controller)
{
    setObjectName(QStringLiteral("outputEffectsWindow"));
    setWindowTitle(QStringLiteral("Output Effects"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// `closing_` is true just around close(), so a later ordinary close request is turned into a hide
// again. With `this` as context, the queued call is dropped if the window is destroyed first.
void ProcAmpEffectsWindow::closeForReal()
{
    // Asked from inside a close request, which is still running: a turn later.
    QMetaObject::invokeMethod(
        this,
        [this] {
            closing_ = true;
            close();
            closing_ = false;
        },
        Qt::QueuedConnection);
}

void ProcAmpEffectsWindow::closeEvent(QCloseEvent* e)
{
    if (closing_) {
        e->accept();
        return;
    }
    e->ignore(); // hidden, never closed by the standard path
    // The result is not needed: the event is already ignored, and the controller hides the window
    // or queues the real close itself.
    controller_.windowShouldClose(this);
}

// ---- ProcAmpSettingsWindowController ----

ProcAmpSettingsWindowController::ProcAmpSettingsWindowController(MISOStreamPtr stream) : stream_(std::move(stream))
{
    preview_ = std::make_shared<ProcAmpPreview>();
    preview_->attachTo(stream_);
    // After a replaced output object: the window pushes its values again.
    preview_->moved = [weak = QPointer<ProcAmpSettingsWindowController>(this)] {
        // The weak pointer is tested inside the task, since the controller may be gone by the time
        // it runs.
        runOnMainThread([weak] {
            if (weak)
                weak->uiState_.requestReconnect();
        });
    };
    window_ = new ProcAmpEffectsWindow(*this);
    // The controller shows this same window again after a close, so Qt must not delete it.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The content asks for more (950 + 300 by 650), which wins over this.
    window_->setMinimumSize(kMinimumSize);
    // Comes before the placing, which reads the window's minimum size hint: a hint of 1250 by 650
    // widens the 1100 by 650 default to 1250.
    installContent();
    // At its usual place and size where the screen has the room, inside the
    // screen where it has not (on a 1350 x 700 display it reached past the bottom).
    placeOnScreen(window_, kContentRect.size().expandedTo(window_->minimumSizeHint()), kContentRect.topLeft());
}

ProcAmpSettingsWindowController::~ProcAmpSettingsWindowController()
{
    // The content stops first, while the preview and UI state it was given still exist.
    if (content_)
        content_->disappear();
    preview_->release(false);
    delete sheet_.data();
    delete window_.data();
}

ProcAmpSettingsWindowController* ProcAmpSettingsWindowController::sessionController() { return session().get(); }

// The holder is emptied before the destructor runs, so sessionController() returns null during the
// teardown. Without a session this does nothing.
void ProcAmpSettingsWindowController::destroySession() { session().reset(); }

ProcAmpAdjustmentView* ProcAmpSettingsWindowController::content() const { return content_; }

void ProcAmpSettingsWindowController::show(const MISOStreamPtr& stream)
{
    if (!stream || !stream->outputStream() || !rendersWithMetal())
        return;
    if (auto* c = session().get()) {
        c->showAndRaise();
        // The same stream keeps its content and gets a reconnect request; another stream goes
        // through the unapplied-changes check.
        if (stream == c->stream_) {
            QPointer<ProcAmpSettingsWindowController> weak(c);
            runOnMainThread([weak] {
                if (weak)
                    weak->uiState_.requestReconnect();
            });
        } else {
            c->confirmSwitchToStream(stream);
        }
        return;
    }
    // Stored before it is shown, so code that runs while showing can already find the session.
    session() = std::make_unique<ProcAmpSettingsWindowController>(stream);
    session()->showAndRaise();
}

void ProcAmpSettingsWindowController::showAndRaise()
{
    if (!window_)
        return;
    // The window's own minimum is below its content's (the panel beside a
    // preview that needs its width): it never opens narrower than the content.
    window_->resize(window_->size().expandedTo(window_->minimumSizeHint()));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Builds the view from `stream_` and `preview_`, so a caller must have set both to the new stream
// first.
void ProcAmpSettingsWindowController::installContent()
{
    if (!window_)
        return;
    if (content_) {
        // The old content may be the one whose picker asked for this switch.
        content_->disappear();
        // Deletion waits for the event loop, so the old view is hidden and taken out of the layout
        // now; otherwise it would share the window with the new one.
        content_->hide();
        window_->layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = new ProcAmpAdjustmentView(stream_, preview_, uiState_, window_);
    window_->layout()->addWidget(content_);
    content_->appear();
}

void ProcAmpSettingsWindowController::askOnSheet(QWidget* on, const QString& informative,
                                                 std::function<void(ProcAmpSettingsWindowController&)> onOK)
{
    // A new question replaces one still open, whose `onOK` then does not run.
    delete sheet_.data();
    auto* box = new QMessageBox(on);
    box->setObjectName(QStringLiteral("unappliedChangesSheet"));
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Unapplied Changes"));
    box->setInformativeText(informative);
    auto* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ProcAmpSettingsWindowController> weak(this);
    // The box is the connection's context, so the handler goes with it. Cancel runs nothing and
    // leaves the edits as they are.
    connect(box, &QMessageBox::buttonClicked, box, [weak, ok, onOK = std::move(onOK)](QAbstractButton* pressed) {
        if (pressed == ok && weak)
            onOK(*weak);
    });
    sheet_ = box;
    // open() returns at once, so whatever depends on the answer belongs in `onOK`.
    box->open();
}

void ProcAmpSettingsWindowController::confirmSwitchToStream(const MISOStreamPtr& next)
{
    if (!uiState_.hasUnappliedChanges.get()) {
        switchToStream(next);
        uiState_.requestReseed();
        return;
    }
    if (!window_)
        return;
    // The stream pointer is copied into the closure, because the reference parameter may be gone
    // when the answer comes.
    askOnSheet(window_, QStringLiteral("You have unapplied output effects that will be lost if you switch outputs."),
               [next](ProcAmpSettingsWindowController& c) {
                   QPointer<ProcAmpSettingsWindowController> weak(&c);
                   c.switchToStream(next);
                   if (weak)
                       weak->uiState_.requestReseed();
               });
}

// Lets go of the old output before attaching to the next, then rebuilds the content. It does not
// request a reseed; the callers do that afterwards.
void ProcAmpSettingsWindowController::switchToStream(const MISOStreamPtr& next)
{
    preview_->release(true);
    stream_ = next;
    preview_->attachTo(next);
    installContent();
}

// The window and its content survive hiding, so preview and content are both put back to the
// committed values; otherwise dropped edits would reappear at the next opening.
void ProcAmpSettingsWindowController::hideWindow()
{
    ProcAmpPreview::seedPreviewState(*stream_);
    uiState_.requestReseed();
    if (window_)
        window_->hide();
}

bool ProcAmpSettingsWindowController::windowShouldClose(QWidget* sender)
{
    // Tested before full screen, so unapplied edits bring up the question there too.
    if (uiState_.hasUnappliedChanges.get()) {
        askOnSheet(sender, QStringLiteral("You have unapplied output effects that will be lost if you close this window."),
                   [](ProcAmpSettingsWindowController& c) { c.hideWindow(); });
    } else if (sender && sender->isFullScreen()) {
        ProcAmpPreview::seedPreviewState(*stream_);
        uiState_.requestReseed();
        if (window_)
            window_->closeForReal();
    } else {
        hideWindow();
    }
    return false;
}

void ProcAmpSettingsWindowController::reseedFromCommittedValuesIfOpen()
{
    auto* c = session().get();
    if (!c)
        return;
    const std::vector<MISOStreamPtr> streams = StreamManagerModel::shared().streams.get();
    // Compared by pointer: a reloaded stream with the same name is a different object and needs a
    // switch.
    if (std::find(streams.begin(), streams.end(), c->stream_) != streams.end()) {
        ProcAmpPreview::seedPreviewState(*c->stream_);
        c->uiState_.requestReseed();
        return;
    }
    if (streams.empty())
        return; // stays on its old output object
    // The first stream is the fallback when no name matches. With streams A and B loaded and the
    // window on an old B, the loop picks the new B; on an old C it stays with A.
    MISOStreamPtr next = streams.front();
    for (const auto& s : streams)
        if (s->name.get() == c->stream_->name.get()) {
            next = s;
            break;
        }
    // Switches without asking about unapplied edits, since the old stream is no longer in the
    // list.
    c->switchToStream(next);
    c->uiState_.requestReseed();
}

// The callbacks capture no controller and look the session up when called, so they can be
// installed before a window exists.
void ProcAmpSettingsWindowController::installHooks(SettingsDocumentHooks& hooks)
{
    hooks.reseedPictureCorrection = [] { reseedFromCommittedValuesIfOpen(); };
    // The output views' effects buttons and double clicks open this window.
    mivo::ProcAmpLink::setWindowOpener([](const MISOStreamPtr& stream) { show(stream); });
    // The layout tour looks at the window on the first output.
    registerLayoutTourStop({QStringLiteral("output-effects"),
                            [](QWidget*) -> QWidget* {
                                const auto& streams = StreamManagerModel::shared().streams.get();
                                if (streams.empty())
                                    return nullptr;
                                show(streams.front());
                                // show() can return without making a session, for example when the
                                // renderer is not Metal, so the result is looked up and tested.
                                auto* c = sessionController();
                                return c ? c->window() : nullptr;
                            },
                            [] {
                                // An ordinary close request: it passes through closeEvent and so
                                // hides the window, or asks first when edits are unapplied.
                                if (auto* c = sessionController())
                                    c->window()->close();
                            }});
}

} // namespace mivo::ui
