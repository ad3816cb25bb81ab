/*
 * Gathers the camera source, meeting state, local participant and gate into one
 * MeetingPreviewFacts and publishes the chosen content. The observers carry no data of their own:
 * each leads to refresh, which reads the current values again, so the order in which changes
 * arrive does not matter. A second set of subscriptions follows whoever is the local participant
 * now. The capture backend sits apart in a static slot shared by the program.
 */
#include "videoin/preview/MeetingVideoPreviewModel.h"

#include "videoin/preview/DuplicatePreviewSpaceGate.h"

#include "videoin/devices/DeviceModel.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"

#include "core/ServiceRegistry.h"

namespace mivo::videoin {

namespace {
std::shared_ptr<CaptureBackend>& backendSlot()
{
    static std::shared_ptr<CaptureBackend> backend;
    // The initialiser of a function-local static runs once, so the reset step is registered at the
    // first use of the slot and not again. The lambda needs no capture because backend is static.
    static const bool reset = ServiceRegistry::registerStateReset("camera capture backend", [] { backend.reset(); });
    (void)reset;
    return backend;
}
} // namespace

void MeetingVideoPreviewModel::setCaptureBackend(std::shared_ptr<CaptureBackend> backend)
{
    backendSlot() = std::move(backend);
}

// Hands out a shared owner by value, so a caller's backend stays alive when the slot is later
// replaced or reset.
std::shared_ptr<CaptureBackend> MeetingVideoPreviewModel::captureBackend() { return backendSlot(); }

MeetingVideoPreviewModel::MeetingVideoPreviewModel()
{
    auto& devices = DeviceModel::shared();
    auto& meeting = MOSCMeetingUIManager::shared();
    auto& gate = MISODuplicatePreviewSpaceGate::shared();
    // The generic parameters let one lambda serve observables of different value types.
    const auto again = [this](const auto&, const auto&) { refresh(); };
    subscriptions_.push_back(devices.virtualInputMode.observe(again));
    subscriptions_.push_back(meeting.inMeeting.observe(again));
    subscriptions_.push_back(meeting.me.observe([this](const auto&, const auto&) {
        // The subscriptions move to the new participant before the facts are read, so later video
        // and name changes come from the right one.
        followLocalParticipant();
        refresh();
    }));
    subscriptions_.push_back(gate.isControlWindowOnActiveSpace.observe(again));
    subscriptions_.push_back(gate.disableDuplicateCameraPreview.observe(again));
    // Picks up a participant who is already there when the model is made; refresh then replaces
    // the default content.
    followLocalParticipant();
    refresh();
}

MeetingVideoPreviewModel::MeetingVideoPreviewModel(Observable<bool>& settingsWindowVisible)
    : settingsWindowVisible_(&settingsWindowVisible)
{
    auto& gate = MISODuplicatePreviewSpaceGate::shared();
    const auto again = [this](const auto&, const auto&) { refresh(); };
    // No meeting or participant is observed here, since chooseSettingsPreviewContent reads none of
    // those facts.
    subscriptions_.push_back(DeviceModel::shared().virtualInputMode.observe(again));
    subscriptions_.push_back(gate.isControlWindowOnActiveSpace.observe(again));
    subscriptions_.push_back(gate.disableDuplicateCameraPreview.observe(again));
    subscriptions_.push_back(settingsWindowVisible.observe(again));
    refresh();
}

MeetingVideoPreviewModel::~MeetingVideoPreviewModel() = default;

void MeetingVideoPreviewModel::followLocalParticipant()
{
    // Drops the previous participant's subscriptions first, so that one no longer triggers
    // refresh. With no local participant the list stays empty.
    meSubscriptions_.clear();
    if (const MOSCParticipantPtr& me = MOSCMeetingUIManager::shared().me.get()) {
        const auto again = [this](const auto&, const auto&) { refresh(); };
        meSubscriptions_.push_back(me->videoIsOn.observe(again));
        meSubscriptions_.push_back(me->userName.observe(again));
    }
}

void MeetingVideoPreviewModel::refresh()
{
    auto& meeting = MOSCMeetingUIManager::shared();
    auto& gate = MISODuplicatePreviewSpaceGate::shared();
    const MOSCParticipantPtr& me = meeting.me.get();
    MeetingPreviewFacts facts;
    switch (DeviceModel::shared().virtualInputMode.get()) {
    case DeviceModel::VirtualInputMode::ndi: facts.source = MeetingCameraSource::ndi; break;
    case DeviceModel::VirtualInputMode::sdi: facts.source = MeetingCameraSource::sdi; break;
    case DeviceModel::VirtualInputMode::aja: facts.source = MeetingCameraSource::aja; break;
    case DeviceModel::VirtualInputMode::none: facts.source = MeetingCameraSource::camera; break;
    }
    facts.inMeeting = meeting.inMeeting.get();
    facts.haveLocalParticipant = bool(me);
    facts.localVideoOn = me && me->videoIsOn.get();
    facts.disableDuplicateCameraPreview = gate.disableDuplicateCameraPreview.get();
    facts.controlWindowOnActiveSpace = gate.isControlWindowOnActiveSpace.get();
    // Set before content, so an observer that builds the video-off card on the content change
    // reads the matching name. No participant and a participant without a name both give an empty
    // string.
    localName.set(me ? me->userName.get().value_or(QString()) : QString());
    // The pointer is set only by the settings constructor and so also tells which chooser applies.
    content.set(settingsWindowVisible_ ? chooseSettingsPreviewContent(facts, settingsWindowVisible_->get())
                                       : chooseMeetingPreviewContent(facts));
}

} // namespace mivo::videoin
