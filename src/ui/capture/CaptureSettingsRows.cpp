/*
 * Makes the capture rows of the settings page and registers them, together with the toolbar pill,
 * as factories that the shell calls when it needs a widget. Each row binds a control to an
 * observable owned by the capture controls and ties the lifetime of what it uses to that control.
 * The registrations own the controls but only watch the stream model, so the factories that need
 * the model give null once it is gone. Removal undoes the registrations by the same names.
 */
#include "ui/capture/CaptureSettingsRows.h"

#include "ui/capture/CaptureEngineToggle.h"
#include "ui/shell/ControlBindings.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/ShellAuth.h"
#include "ui/shell/ViewGuard.h"

#include "core/ServiceRegistry.h"

#include <QComboBox>

namespace mivo::ui {

namespace {

// Keeps `subscription` for as long as `view` lives.
void holdWhileAlive(QObject* view, Subscription subscription)
{
    // The subscription sits behind a shared pointer because a lambda's captures are const, while
    // reset() has to change it.
    auto held = std::make_shared<Subscription>(std::move(subscription));
    QObject::connect(view, &QObject::destroyed, [held] { held->reset(); });
}

// The setting is chosen by a pointer to the member function that returns it, so one helper serves
// each on/off row.
QWidget* boundToggleRow(const QString& objectName, const QString& label, std::shared_ptr<CaptureControls> controls,
                        Observable<bool>& (CaptureControls::*field)(), QWidget* parent)
{
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(objectName);
    // Has to come before the next statement, which moves the controls away. That capture then
    // keeps them alive as long as the toggle, and so keeps the bound observable valid; Qt frees it
    // along with the connection when the toggle is destroyed.
    bindToggle(toggle, ((*controls).*field)(), label);
    QObject::connect(toggle, &QObject::destroyed, [keep = std::move(controls)] {});
    return makeFormRow(label, toggle, parent);
}

} // namespace

QWidget* makeCapturePermissionsRow(std::shared_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls,
                                   QWidget* parent)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("capturePermissionsMode"));
    // The mode is stored as the item's data, and the picker is bound by that data, so the labels
    // can change without touching the binding.
    for (auto mode : {MISOCaptureMode::record, MISOCaptureMode::liveStream})
        picker->addItem(captureModeLabel(mode), int(mode));
    // The mode can't be changed while capture is running; in every other state, including a
    // pending permission request, the picker stays enabled.
    auto enable = [picker](MISOStreamManagerState state) { picker->setEnabled(state != MISOStreamManagerState::RUNNING); };
    bindPickerByData(picker, controls->captureMode(), QStringLiteral("Capture permissions mode"));
    // Sets the starting condition, as the row may be built while capture is already running. The
    // observer below handles later changes and must be attached before the model pointer is moved
    // into the final capture.
    enable(streamModel->state.get());
    holdWhileAlive(picker, streamModel->state.observe(
                               whileAlive(picker, [enable](MISOStreamManagerState s, MISOStreamManagerState) { enable(s); })));
    // The row keeps the list alive no longer than the page.
    QObject::connect(picker, &QObject::destroyed, [keep = std::move(streamModel), controls] {});
    return makeFormRow(QStringLiteral("Capture permissions mode"), picker, parent);
}

QWidget* makeAutostartOnJoinRow(std::shared_ptr<CaptureControls> controls, QWidget* parent)
{
    return boundToggleRow(QStringLiteral("autoStartOnMeetingJoin"), QStringLiteral("Auto-start capture engine on meeting join"),
                          std::move(controls), &CaptureControls::autoStartOnMeetingJoin, parent);
}

QWidget* makeAlwaysRequestPermissionRow(std::shared_ptr<CaptureControls> controls, QWidget* parent)
{
    // Shares its observable with the tick box on the permission sheet, so both places show and
    // change one setting.
    return boundToggleRow(QStringLiteral("alwaysRequestStreamPermissionFromHost"),
                          QStringLiteral("Always request capture permission from the host"), std::move(controls),
                          &CaptureControls::alwaysRequestStreamPermissionFromHost, parent);
}

// The model is held weakly so that registering views doesn't keep the stream manager alive. The
// controls are held strongly and stay until the registrations are removed.
void installCaptureViews(std::weak_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls)
{
    ShellScreens::registerCaptureEngineToggle([streamModel, controls](QWidget* parent, std::function<void()> openSettings) -> QWidget* {
        // Locked at the time of building: the widget then gets its own strong reference, or the
        // caller gets null if the model has gone.
        auto model = streamModel.lock();
        if (!model)
            return nullptr;
        return new CaptureEngineToggle(model, controls, ShellAuth::shared().inMeeting, std::move(openSettings), parent);
    });
    GeneralSettingsRows::registerRow(QStringLiteral("CaptureOutput_CapturePermissions"), [streamModel, controls](QWidget* parent) -> QWidget* {
        auto model = streamModel.lock();
        return model ? makeCapturePermissionsRow(model, controls, parent) : nullptr;
    });
    // The two remaining rows use the controls alone, so they need no check and can still be built
    // after the model is gone.
    GeneralSettingsRows::registerRow(QStringLiteral("CaptureOutput_AutostartOnJoin"),
                                     [controls](QWidget* parent) { return makeAutostartOnJoinRow(controls, parent); });
    GeneralSettingsRows::registerRow(QStringLiteral("CaptureOutput_AlwaysRequestPermission"),
                                     [controls](QWidget* parent) { return makeAlwaysRequestPermissionRow(controls, parent); });
}

namespace {
// The registrations hold the capture controls: they go with the other services (quit, tests).
[[maybe_unused]] const bool kCaptureViewsReset = ServiceRegistry::registerStateReset("capture views", [] { removeCaptureViews(); });
} // namespace

void removeCaptureViews()
{
    // An empty function takes the place of the factory and so releases the controls it captured.
    ShellScreens::registerCaptureEngineToggle({});
    // These names must match the ones used at registration; a row added there but not here would
    // keep its hold on the controls. Only registrations are dropped, and widgets already built are
    // not touched.
    for (const char* row : {"CaptureOutput_CapturePermissions", "CaptureOutput_AutostartOnJoin", "CaptureOutput_AlwaysRequestPermission"})
        GeneralSettingsRows::unregisterRow(QLatin1String(row));
}

} // namespace mivo::ui
