/*
 * Draws the capture pill and keeps its text, colour and switch in step with the stream state, the
 * debounce flag and the meeting flag. A click goes to the controller as a request; the display is
 * then read back from the shared observables instead of being taken from the click. State changes
 * reach the controller first and the display second. Separately, a change in any of the three
 * prompt flags opens or closes the matching sheet, and dismissing the permission sheet without a
 * request can switch the engine off.
 */
#include "ui/capture/CaptureEngineToggle.h"

#include "ui/capture/CapturePrompts.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace mivo::ui {

CaptureEngineToggle::CaptureEngineToggle(std::shared_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls,
                                         Observable<bool>& inMeeting, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), model_(std::move(streamModel)), controls_(std::move(controls)), inMeeting_(inMeeting),
      openSettings_(std::move(openSettings))
{
    setObjectName(QStringLiteral("CaptureEngineToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    settings_ = new QToolButton(this);
    settings_->setObjectName(QStringLiteral("openSettings"));
    settings_->setAccessibleName(QStringLiteral("Open settings"));
    settings_->setToolTip(QStringLiteral("Open settings"));
    settings_->setAutoRaise(true);
    settings_->setIcon(symbolIcon(QStringLiteral("gearshape.fill"), Qt::white, 14));
    connect(settings_, &QToolButton::clicked, this, [this] {
        if (openSettings_)
            openSettings_();
    });
    row->addWidget(settings_);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("captureStatus"));
    // As wide as its longest text from the start: the window places the pill
    // once at its first size, so a longer text later would be cut.
    int widest = 0;
    // These must stay the same strings that statusText() returns; a new, longer status missing
    // here would not be counted in the width.
    for (const QString& text : {QStringLiteral("Capture Disabled"), QStringLiteral("Capture Enabled"),
                                QStringLiteral("Requesting Permission..."), QStringLiteral("Unknown")})
        widest = std::max(widest, status_->fontMetrics().horizontalAdvance(text));
    status_->setMinimumWidth(widest + 2);
    row->addWidget(status_);

    switch_ = new ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("captureSwitch"));
    switch_->setTint(Theme::systemGray());
    // clicked comes from a user's click and not from setChecked(), so refresh() can set the switch
    // without sending a new request.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        controls_->setCaptureRequested(on);
        refresh(); // the engine may not follow at once
    });
    row->addWidget(switch_);

    // The observer receives the new state first, while the controller takes the old one first, so
    // the arguments are swapped on purpose. The controller runs before refresh(), so the pill
    // shows whatever the controller changed in response.
    subs_.push_back(model_->state.observe(whileAlive(this, [this](MISOStreamManagerState now, MISOStreamManagerState before) {
        controls_->handleStreamStateChange(before, now);
        refresh();
    })));
    subs_.push_back(model_->isDebouncing.observe(whileAlive(this, [this](bool, bool) { refresh(); })));
    subs_.push_back(inMeeting_.observe(whileAlive(this, [this](bool, bool) { refresh(); })));
    // Any flag change rechecks all three sheets; those already matching their flag are left alone.
    for (Observable<bool>* flag : {&controls_->isPresentingPermissionPrompt(), &controls_->isPresentingRestrictedRecordingPrompt(),
                                   &controls_->isPresentingCloudRecordingConflictPrompt()})
        subs_.push_back(flag->observe(whileAlive(this, [this](bool, bool) { presentSheets(); })));
    // The first pass draws the starting state, and the call after it opens a sheet whose flag was
    // already raised before this widget existed.
    refresh();
    presentSheets();
}

CaptureEngineToggle::~CaptureEngineToggle()
{
    // Observers go first so that no flag change can reopen a sheet during teardown. The sheets are
    // parented to the window, not to this pill, so they would otherwise outlive it. Cutting their
    // connections to this object keeps the dismissal handler from running on a half-destroyed
    // pill. The pointers are null if the window has already deleted its sheets.
    subs_.clear();
    for (auto* sheet : {permission_.data(), restricted_.data(), cloudConflict_.data()})
        if (sheet) {
            sheet->disconnect(this);
            sheet->deleteLater();
        }
}

QString CaptureEngineToggle::statusText() const
{
    // Being outside a meeting overrides the engine state: even RUNNING reads "Capture Disabled"
    // then.
    if (!inMeeting_.get())
        return QStringLiteral("Capture Disabled");
    switch (model_->state.get()) {
    case MISOStreamManagerState::OFF:
        return QStringLiteral("Capture Disabled");
    case MISOStreamManagerState::RUNNING:
        return QStringLiteral("Capture Enabled");
    case MISOStreamManagerState::REQUESTING_PERMISSION:
        return QStringLiteral("Requesting Permission...");
    }
    // Reached only by a state value outside the three cases.
    return QStringLiteral("Unknown");
}

QString CaptureEngineToggle::backgroundColorName() const
{
    // Follows the same order as statusText(), so text and colour agree. OFF inside a meeting gets
    // the error colour, while outside a meeting it gets the neutral disabled one.
    if (!inMeeting_.get())
        return QStringLiteral("capture-engine-disabled");
    switch (model_->state.get()) {
    case MISOStreamManagerState::OFF:
        return QString::fromLatin1(colors::fillGlobalError);
    case MISOStreamManagerState::RUNNING:
        return QString::fromLatin1(colors::fillGlobalSuccess);
    case MISOStreamManagerState::REQUESTING_PERMISSION:
        return QStringLiteral("system-orange");
    }
    return QStringLiteral("capture-engine-disabled");
}

void CaptureEngineToggle::refresh()
{
    const bool inMeeting = inMeeting_.get();
    const QString text = statusText();
    status_->setText(text);
    status_->setStyleSheet(inMeeting ? QStringLiteral("color: white;") : QStringLiteral("color: rgba(255,255,255,128);"));
    switch_->setAccessibleName(text);
    // Shows what was requested, not what the engine is doing, so the switch can be on while the
    // status still says "Requesting Permission...".
    switch_->setChecked(controls_->captureRequested()); // the switch takes clicks only: no echo
    // Locked while the model debounces, so quick repeated clicks can't pile up requests.
    switch_->setEnabled(inMeeting && !model_->isDebouncing.get());
    update();
}

void CaptureEngineToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString name = backgroundColorName();
    // The orange is given here directly and is not looked up in the theme. After the dimming
    // below, (255, 149, 0) is drawn as roughly (178, 104, 0).
    QColor colour = name == QStringLiteral("system-orange") ? QColor(255, 149, 0) : Theme::color(name);
    // The status colours at full strength are light (green and orange stand
    // near 2:1 under white): the pill wears them at 70 % brightness, so its
    // white status text reads at 3:1 or better in every state.
    colour = QColor::fromRgbF(colour.redF() * 0.7f, colour.greenF() * 0.7f, colour.blueF() * 0.7f, colour.alphaF());
    QPainterPath capsule;
    // Half a pixel is taken off each side so the smoothed edge stays inside the widget. A radius
    // of half the height makes round ends: a height of 28 gives a 27 high shape with radius 13.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, colour);
}

QWidget* CaptureEngineToggle::sheetParent()
{
    // Looked up each time a sheet is made, because the pill may have been moved to another window
    // since it was built.
    return window();
}

void CaptureEngineToggle::presentSheets()
{
    // Brings one sheet in line with its flag. It acts only when the two differ, so repeated calls
    // neither stack a second sheet nor close one twice.
    auto present = [](QPointer<PromptSheet>& slot, bool wanted, auto make) {
        if (wanted && !slot) {
            slot = make();
            slot->open();
        } else if (!wanted && slot) {
            // The slot is emptied before done(), so if the dismissal handler lowers a flag and
            // leads back here, the sheet already counts as gone. done() is needed because the
            // sheets override reject() to call a callback without closing. Deletion is deferred
            // since this may run inside one of the sheet's own button handlers.
            PromptSheet* sheet = slot.data();
            slot = nullptr;
            sheet->done(QDialog::Rejected); // its dismissal handler runs now
            sheet->deleteLater();
        }
    };
    present(permission_, controls_->isPresentingPermissionPrompt().get(), [this] {
        auto* sheet = new CapturePermissionPromptSheet(
            captureModeLabel(controls_->captureMode().get()), controls_->alwaysRequestStreamPermissionFromHost(),
            whileAlive(this, [this] {
                // Marked before the request goes out: if the request lowers the prompt flag during
                // the call, the dismissal handler already knows the reason.
                permissionPromptDidRequest_ = true;
                controls_->requestPermission();
            }),
            whileAlive(this, [this] {
                controls_->isPresentingPermissionPrompt().set(false);
                controls_->setState(MISOStreamManagerState::OFF);
            }),
            sheetParent());
        // Only this sheet needs a handler for its closing, as only here does closing without an
        // answer affect the engine.
        connect(sheet, &QDialog::finished, this, [this] { permissionPromptDismissed(); });
        return sheet;
    });
    present(restricted_, controls_->isPresentingRestrictedRecordingPrompt().get(), [this] {
        return new RestrictedRecordingPromptSheet(
            whileAlive(this, [this] { controls_->isPresentingRestrictedRecordingPrompt().set(false); }), sheetParent());
    });
    present(cloudConflict_, controls_->isPresentingCloudRecordingConflictPrompt().get(), [this] {
        return new CloudRecordingConflictPromptSheet(
            whileAlive(this, [this] { controls_->isPresentingCloudRecordingConflictPrompt().set(false); }), sheetParent());
    });
}

void CaptureEngineToggle::permissionPromptDismissed()
{
    // The mark is used up here, so a later prompt that is dismissed without a request is judged
    // afresh.
    if (permissionPromptDidRequest_) {
        // Closed because permission was asked for: the engine waits for the host's answer.
        permissionPromptDidRequest_ = false;
        return;
    }
    // Only a pending request is called off. If the engine is already RUNNING when the sheet goes
    // away, it keeps running.
    if (model_->state.get() == MISOStreamManagerState::REQUESTING_PERMISSION) {
        controls_->isPresentingPermissionPrompt().set(false);
        controls_->setState(MISOStreamManagerState::OFF);
    }
}

} // namespace mivo::ui
