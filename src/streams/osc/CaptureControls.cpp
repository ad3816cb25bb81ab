/*
 * Backs the capture views with plain observable fields, while engine states and permission
 * requests leave through two callbacks given at construction. The engine's own state is only read,
 * through a weak model pointer. State changes reported by the caller raise or lower the permission
 * prompt, and either callback may be empty, in which case the request goes nowhere.
 */
#include "streams/osc/CaptureControls.h"

#include "streams/capture/CaptureEngineController.h"

#include "core/UserDefaults.h"

namespace mivo {

CaptureControls::~CaptureControls() = default;

LocalCaptureControls::LocalCaptureControls(std::weak_ptr<StreamManagerModel> model,
                                           std::function<void(MISOStreamManagerState)> setState,
                                           std::function<void()> requestStreamPermission)
    : model_(std::move(model)), setState_(std::move(setState)), requestStreamPermission_(std::move(requestStreamPermission))
{
    const QString key = QLatin1String(kAlwaysRequestKey);
    // The writer is attached before the stored value is loaded, so a load that changes the field
    // also passes through it and is saved under this key.
    alwaysRequestWrites_ = alwaysRequest_.observe([key](const bool& on, const bool&) { UserDefaults::shared().setBool(key, on); });
    alwaysRequest_.set(storedAlwaysRequestStreamPermission());
}

bool LocalCaptureControls::captureRequested() const
{
    auto m = model_.lock();
    return m && m->state.get() != MISOStreamManagerState::OFF;
}

void LocalCaptureControls::setCaptureRequested(bool on)
{
    setState(on ? MISOStreamManagerState::RUNNING : MISOStreamManagerState::OFF);
}

void LocalCaptureControls::handleStreamStateChange(MISOStreamManagerState from, MISOStreamManagerState to)
{
    // Going from OFF to REQUESTING_PERMISSION raises the prompt unless requests are automatic;
    // leaving that state for another one lowers it.
    if (to == MISOStreamManagerState::REQUESTING_PERMISSION) {
        if (alwaysRequest_.get())
            requestPermission();
        else
            permissionPrompt_.set(true);
    } else if (from == MISOStreamManagerState::REQUESTING_PERMISSION) {
        permissionPrompt_.set(false);
    }
}

void LocalCaptureControls::requestPermission()
{
    permissionPrompt_.set(false);
    if (requestStreamPermission_)
        requestStreamPermission_();
}

void LocalCaptureControls::setState(MISOStreamManagerState state)
{
    if (setState_)
        setState_(state);
}

} // namespace mivo
