/*
 * Works out which microphone option is in effect from the camera source, the microphone mode and
 * the selected device, and reports changes to it. The observer subscribes just to the values the
 * answer depends on at that moment, and picks them again after each report.
 */
#include "MicrophoneSelectionViewModel.h"

#include "videoin/models/NDIInputViewModel.h"

#include "core/MainThread.h"

#include <QHash>

#include <memory>
#include <vector>

namespace mivo::videoin {

std::size_t MicOption::hash() const
{
    if (kind_ == Kind::sourceAudio)
        return 1;
    return qHashMulti(0, mic_.deviceId, mic_.deviceName);
}

namespace {

bool readsMicSourceMode(InputSourceMode camera) { return camera != InputSourceMode::Hardware; }

// One observation: watches what the selection reads now, tells once on a
// later turn, then watches again.
struct SelectionWatch : std::enable_shared_from_this<SelectionWatch> {
    std::function<void()> changed;
    std::vector<Subscription> watched;
    bool queued = false;
    bool stopped = false;

    // With the webcam it watches the source and the selected microphone; a raw input adds the
    // microphone mode, and drops the device when that mode is source audio. This must match what
    // currentSelection() reads.
    void arm()
    {
        watched.clear();
        // The watch owns these subscriptions, so a strong pointer in the callback would keep it
        // alive through itself.
        std::weak_ptr<SelectionWatch> weak = weak_from_this();
        const auto fire = [weak](const auto&, const auto&) {
            if (auto self = weak.lock())
                self->fire();
        };
        auto& camera = NDIInputViewModel::shared();
        const InputSourceMode source = camera.inputSourceMode.get();
        watched.push_back(camera.inputSourceMode.observe(fire));
        bool readsDevice = true;
        if (readsMicSourceMode(source)) {
            watched.push_back(camera.micSourceMode.observe(fire));
            readsDevice = camera.micSourceMode.get() == MicSourceMode::HardwareMic;
        }
        if (readsDevice)
            watched.push_back(DeviceModel::shared().selectedMic.observe(fire));
    }

    void fire()
    {
        // Several changes before the queued turn runs give one report.
        if (queued || stopped)
            return;
        queued = true;
        runOnMainThread([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->stopped)
                return;
            // Cleared before the call, so a change made inside changed() queues another report.
            self->queued = false;
            if (self->changed)
                self->changed();
            // Checked again because changed() may itself have ended the subscription.
            if (!self->stopped)
                self->arm();
        });
    }
};

} // namespace

MicOption MicrophoneSelectionViewModel::currentSelection() const
{
    const auto& camera = NDIInputViewModel::shared();
    if (readsMicSourceMode(camera.inputSourceMode.get()) && camera.micSourceMode.get() == MicSourceMode::SourceAudio)
        return MicOption::sourceAudio();
    return MicOption::hardware(DeviceModel::shared().selectedMic.get());
}

Subscription MicrophoneSelectionViewModel::observeSelection(std::function<void()> changed)
{
    auto watch = std::make_shared<SelectionWatch>();
    watch->changed = std::move(changed);
    watch->arm();
    // This closure holds the lasting reference to the watch; setting stopped also silences a
    // report already queued.
    return Subscription([watch] {
        watch->stopped = true;
        watch->watched.clear();
    });
}

} // namespace mivo::videoin
