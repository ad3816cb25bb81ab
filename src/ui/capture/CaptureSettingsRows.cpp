#include "ui/capture/CaptureSettingsRows.h"

#include "ui/capture/CaptureEngineToggle.h"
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
    auto held = std::make_shared<Subscription>(std::move(subscription));
    QObject::connect(view, &QObject::destroyed, [held] { held->reset(); });
}

QWidget* boundToggleRow(const QString& objectName, const QString& label, std::shared_ptr<CaptureControls> controls,
                        Observable<bool>& (CaptureControls::*field)(), QWidget* parent)
{
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(objectName);
    Observable<bool>& value = ((*controls).*field)();
    toggle->setChecked(value.get());
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [controls, field](bool on) { ((*controls).*field)().set(on); });
    holdWhileAlive(toggle, value.observe(whileAlive(toggle, [toggle](bool on, bool) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(on);
    })));
    return makeFormRow(label, toggle, parent);
}

} // namespace

QWidget* makeCapturePermissionsRow(std::shared_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls,
                                   QWidget* parent)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("capturePermissionsMode"));
    for (auto mode : {MISOCaptureMode::record, MISOCaptureMode::liveStream})
        picker->addItem(captureModeLabel(mode), int(mode));
    auto show = [picker](MISOCaptureMode mode) {
        const QSignalBlocker block(picker);
        picker->setCurrentIndex(picker->findData(int(mode)));
    };
    auto enable = [picker](MISOStreamManagerState state) { picker->setEnabled(state != MISOStreamManagerState::RUNNING); };
    show(controls->captureMode().get());
    enable(streamModel->state.get());
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [picker, controls](int) {
        controls->captureMode().set(MISOCaptureMode(picker->currentData().toInt()));
    });
    holdWhileAlive(picker, controls->captureMode().observe(whileAlive(picker, [show](MISOCaptureMode m, MISOCaptureMode) { show(m); })));
    holdWhileAlive(picker, streamModel->state.observe(
                               whileAlive(picker, [enable](MISOStreamManagerState s, MISOStreamManagerState) { enable(s); })));
    // The row keeps the list alive no longer than the page.
    QObject::connect(picker, &QObject::destroyed, [keep = std::move(streamModel)] {});
    return makeFormRow(QStringLiteral("Capture permissions mode"), picker, parent);
}

QWidget* makeAutostartOnJoinRow(std::shared_ptr<CaptureControls> controls, QWidget* parent)
{
    return boundToggleRow(QStringLiteral("autoStartOnMeetingJoin"), QStringLiteral("Auto-start capture engine on meeting join"),
                          std::move(controls), &CaptureControls::autoStartOnMeetingJoin, parent);
}

QWidget* makeAlwaysRequestPermissionRow(std::shared_ptr<CaptureControls> controls, QWidget* parent)
{
    return boundToggleRow(QStringLiteral("alwaysRequestStreamPermissionFromHost"),
                          QStringLiteral("Always request capture permission from the host"), std::move(controls),
                          &CaptureControls::alwaysRequestStreamPermissionFromHost, parent);
}

void installCaptureViews(std::weak_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls)
{
    ShellScreens::registerCaptureEngineToggle([streamModel, controls](QWidget* parent, std::function<void()> openSettings) -> QWidget* {
        auto model = streamModel.lock();
        if (!model)
            return nullptr;
        return new CaptureEngineToggle(model, controls, ShellAuth::shared().inMeeting, std::move(openSettings), parent);
    });
    GeneralSettingsRows::registerRow(QStringLiteral("CaptureOutput_CapturePermissions"), [streamModel, controls](QWidget* parent) -> QWidget* {
        auto model = streamModel.lock();
        return model ? makeCapturePermissionsRow(model, controls, parent) : nullptr;
    });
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
    ShellScreens::registerCaptureEngineToggle({});
    for (const char* row : {"CaptureOutput_CapturePermissions", "CaptureOutput_AutostartOnJoin", "CaptureOutput_AlwaysRequestPermission"})
        GeneralSettingsRows::unregisterRow(QLatin1String(row));
}

} // namespace mivo::ui
