/*
 * Connects the audio inputs pane, its sheet and the input records to the live talkback, capture
 * and video-input models. It hands over small callbacks that look up their model each time they
 * run, so an answer reflects the state at that moment and not at installation. Talkback answers
 * fall back to false while no talkback model exists. Changes travel separately: two watch
 * functions subscribe a caller's callback to the observables behind the answers and return the
 * subscriptions, and the caller then asks again.
 */
#include "AudioInputsTabStartup.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/inputs/VideoInputSources.h"
#include "audio/meetingmic/AudioInputSheetModel.h"
#include "talkback/TalkbackModel.h"
#include "ui/audio/inputs/AudioInputsPaneModel.h"
#include "ui/audio/inputs/AudioInputsSide.h"
#include "ui/audio/inputs/InputsSheetSide.h"
#include "videoin/models/CardInputViewModels.h"
#include "videoin/models/NDIInputViewModel.h"

namespace mivo {

namespace {

// What the input records ask of the video-input side, from its models.
class ModelVideoInputSources : public audioin::VideoInputSources {
public:
    std::vector<MISOLibNDISourceInfoPtr> ndiSources() const override
    {
        return videoin::NDIInputViewModel::shared().availableSources.get();
    }
    // Holds just the devices present now; remembered but disconnected ones sit in a separate list,
    // which the sheet reads through its own sources.
    std::vector<MISOLibBMDInputSourceInfo> sdiInputs() const override
    {
        return videoin::SDIInputViewModel::shared().availableInputDevices.get();
    }
    std::vector<MISOLibAJAInputSourceInfo> ajaChannels() const override
    {
        return videoin::AJAInputViewModel::shared().availableInputDevices.get();
    }
};

ui::AudioInputsPaneModel paneModel()
{
    ui::AudioInputsPaneModel m;
    // The capture's level: a relaxed load of the port's meter.
    m.level = [](const audioin::AudioDeviceIdentifier& id, int channel) {
        return audioin::AudioInputCaptureManager::shared().level(id, channel);
    };
    m.isTalkbackSessionActive = [] {
        auto t = TalkbackModel::current();
        return t && t->isTalkbackSessionActive.get();
    };
    m.hasPendingChannels = [] {
        auto t = TalkbackModel::current();
        return t && !t->sdkChannels().pendingChannels().empty();
    };
    m.canActivateLatch = [](const MISOStream& s) {
        auto t = TalkbackModel::current();
        return t && t->latching().canActivateLatch(s);
    };
    m.hasSDKChannel = [](const QUuid& streamID) {
        auto t = TalkbackModel::current();
        auto c = t ? t->channelForStream(streamID) : nullptr;
        // Two things are needed for true: a channel for the stream, and an SDK ID on that channel.
        return c && c->hasSDKChannelID();
    };
    m.isDucked = [](const QUuid& streamID) {
        auto t = TalkbackModel::current();
        auto c = t ? t->channelForStream(streamID) : nullptr;
        // A non-null c can only have come from a non-null t, so t needs no check of its own here.
        return c && t->isChannelDucked(*c);
    };
    m.hasDuckedChannels = [] {
        auto t = TalkbackModel::current();
        // The ducking manager can be null even when the model exists, hence the extra test before
        // its IDs are read.
        return t && t->duckingManager() && !t->duckingManager()->duckedChannelIDs().isEmpty();
    };
    m.watch = [](std::function<void()> fn) {
        std::vector<Subscription> s;
        auto t = TalkbackModel::current();
        // Without a model the list is empty and fn is never called through it; a model made later
        // is not picked up by this call.
        if (!t)
            return s;
        // The generic parameter pack lets one lambda serve observables with different value types;
        // each observer keeps its own copy of fn.
        auto any = [fn](const auto&...) { fn(); };
        s.push_back(t->isTalkbackSessionActive.observe(any));
        s.push_back(t->channelChanges.observe(any));
        s.push_back(t->isDucking.observe(any));
        s.push_back(t->activeChannelIDs.observe(any));
        s.push_back(t->pendingLatchedStreamIDs.observe(any));
        // A query added above that reads other talkback state needs its observable in this list
        // too, or the pane is not told when that state changes.
        s.push_back(t->isTalkbackEnabled.observe(any));
        return s;
    };
    return m;
}

} // namespace

void installAudioInputsTab()
{
    audioin::VideoInputSources::setShared(std::make_shared<ModelVideoInputSources>());
    ui::AudioInputsPaneModel::setShared(paneModel());
    // Each run of this factory builds a new sheet model, while the inputs model behind it is
    // shared.
    ui::AudioTab::setInputsSide(ui::audioInputsTabSide([] {
        meetingmic::AudioInputSheetModel::Sources sources;
        sources.sdiPresent = [] { return videoin::SDIInputViewModel::shared().availableInputDevices.get(); };
        sources.sdiRemembered = [] { return videoin::SDIInputViewModel::shared().savedDisconnectedInputDevices.get(); };
        sources.ajaPresent = [] { return videoin::AJAInputViewModel::shared().availableInputDevices.get(); };
        sources.ajaRemembered = [] { return videoin::AJAInputViewModel::shared().savedDisconnectedInputDevices.get(); };
        sources.ndiSources = [] { return videoin::NDIInputViewModel::shared().availableSources.get(); };
        sources.captureChannelCount = [](const audioin::AudioDeviceIdentifier& id) {
            return audioin::AudioInputCaptureManager::shared().channelCount(id);
        };
        auto& inputs = meetingmic::AudioInputsViewModel::shared();
        // The sheet model and the side get the same inputs object, so both work on one set of
        // choices.
        auto model = std::make_shared<meetingmic::AudioInputSheetModel>(inputs, std::move(sources));
        // Watches the same five device lists that the sources above read, present and remembered
        // alike.
        return ui::inputsSheetSide(model, inputs, [](std::function<void()> fn) {
            std::vector<Subscription> s;
            auto any = [fn](const auto&...) { fn(); };
            s.push_back(videoin::SDIInputViewModel::shared().availableInputDevices.observe(any));
            s.push_back(videoin::SDIInputViewModel::shared().savedDisconnectedInputDevices.observe(any));
            s.push_back(videoin::AJAInputViewModel::shared().availableInputDevices.observe(any));
            s.push_back(videoin::AJAInputViewModel::shared().savedDisconnectedInputDevices.observe(any));
            s.push_back(videoin::NDIInputViewModel::shared().availableSources.observe(any));
            return s;
        });
    }));
}

} // namespace mivo
