/*
 * Puts one adapter between the talkback views and three sources: the talkback model, the inputs
 * model and the capture manager. Most calls pass straight through, so the views share the
 * observables of the models and a change on either side is seen by both. The adapter computes one
 * value itself, whether the meeting microphone is cleaned, and keeps it current with
 * subscriptions. The registration functions check that talkback is installed and then hand over
 * factories, which fetch the adapter again when a widget is made.
 */
#include "TalkbackViewsStartup.h"

#include "ui/audio/AudioTab.h"
#include "ui/outputs/BottomBar.h"
#include "ui/outputs/VideoOutputsTab.h"
#include "ui/shell/SettingsModel.h"
#include "ui/talkback/GroupControls.h"
#include "ui/talkback/TalkbackControlsModel.h"
#include "ui/talkback/TalkbackSettingsPane.h"
#include "ui/talkback/TalkbackWarningBanners.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackModel.h"
#include "talkback/gate/GatedTalkbackAudioSide.h"

#include <memory>

namespace mivo {

namespace {

// The talkback model, the inputs model and the audio side, as the views see them.
class ProgramTalkbackControls final : public ui::TalkbackControlsModel {
public:
    explicit ProgramTalkbackControls(TalkbackModel& model) : m_(model)
    {
        // With talkback off the meeting microphone is the only listener
        // whose channels the capture side cleans.
        auto update = [this](const auto&...) { updateMeetingMicCleaned(); };
        watches_.push_back(meetingmic::AudioInputsViewModel::shared().audioManagementMode.observe(update));
        // The cleaned channel count is watched only if the capture manager already exists here, so
        // that manager has to be created before the adapter.
        if (audioin::AudioInputCaptureManager::hasShared())
            watches_.push_back(audioin::AudioInputCaptureManager::shared().cleaning().cleanedChannelCount().observe(update));
        // Sets the starting value from the present state, without waiting for a change in either
        // source.
        updateMeetingMicCleaned();
    }

    Observable<bool>& isTalkingToAll() override { return m_.isTalkingToAll; }
    Observable<bool>& isTalkToAllLatched() override { return m_.latching().isTalkToAllLatched; }
    Observable<bool>& isTalkbackSessionActive() override { return m_.isTalkbackSessionActive; }
    void activate() override { m_.activate(); }
    void selectTalkToAll() override { m_.latching().selectTalkToAll(); }
    void deselectTalkToAll() override { m_.latching().deselectTalkToAll(); }

    Observable<audioin::AudioManagementMode>& audioManagementMode() override
    {
        return meetingmic::AudioInputsViewModel::shared().audioManagementMode;
    }
    Observable<bool>& suppressMeetingMic() override { return m_.suppressMeetingMic; }
    Observable<bool>& noiseSuppressionEnabled() override { return m_.settings().noiseSuppressionEnabled; }
    Observable<float>& noiseSuppressionLevel() override { return m_.settings().noiseSuppressionLevel; }
    Observable<bool>& echoCancellationEnabled() override { return m_.settings().echoCancellationEnabled; }
    Observable<bool>& echoCancellationFailed() override { return m_.settings().echoCancellationFailed; }
    Observable<bool>& isDuckingEnabled() override { return m_.settings().isDuckingEnabled; }
    Observable<DuckingTrigger>& duckingTrigger() override { return m_.duckingTrigger; }
    Observable<std::vector<TalkbackChannelPtr>>& channels() override { return m_.channels; }
    float duckingVolume(int position) const override { return m_.duckingLevels().duckingVolume(std::int64_t(position)); }
    void setDuckingVolume(float level, int position) override { m_.duckingLevels().setDuckingVolume(level, position); }
    std::vector<Subscription> watchDuckingLevels(std::function<void()> changed) override
    {
        // Levels are stored by channel and by slot, and a change in either calls the same
        // function. The caller has to keep both returned subscriptions for as long as it wants to
        // be told.
        std::vector<Subscription> out;
        out.push_back(m_.duckingLevels().channelDuckingVolumes.observe([changed](const auto&...) { changed(); }));
        out.push_back(m_.duckingLevels().slotDuckingVolumes.observe([changed](const auto&...) { changed(); }));
        return out;
    }
    // The cleaning library is built into the program: both can always run.
    bool isSoundIsolationAvailable() const override { return true; }
    bool isEchoCancellationAvailable() const override { return true; }
    Observable<bool>& isMeetingMicCleaned() override { return meetingMicCleaned_; }

    bool isHostOrCohostOrBreakoutRoomModerator() const override { return mivo::isHostOrCohostOrBreakoutRoomModerator(); }
    Observable<bool>& hostRoleDismissed() override { return m_.hostRoleDismissed; }
    talkback::TalkbackBanners* banners() override
    {
        // The banners belong to the gated audio side. With another kind of audio side the cast
        // gives null, and so does this method.
        auto* gated = dynamic_cast<talkback::GatedTalkbackAudioSide*>(&m_.audioSide());
        return gated ? &gated->banners() : nullptr;
    }

private:
    // Reads both sources afresh instead of using the observed values, so either subscription can
    // trigger it. Two cleaned channels in the mivoIsoManaged mode give true; no cleaned channels,
    // no capture manager or another mode gives false.
    void updateMeetingMicCleaned()
    {
        const bool isoManaged =
            meetingmic::AudioInputsViewModel::shared().audioManagementMode.get() == audioin::AudioManagementMode::mivoIsoManaged;
        const bool cleaned = audioin::AudioInputCaptureManager::hasShared() &&
                             audioin::AudioInputCaptureManager::shared().cleaning().cleanedChannels() > 0;
        meetingMicCleaned_.set(isoManaged && cleaned);
    }

    TalkbackModel& m_;
    Observable<bool> meetingMicCleaned_{false};
    // Declared last so that it is destroyed first: the callbacks capture this and use the members
    // above.
    std::vector<Subscription> watches_;
};

// One adapter for the program's life; null while talkback is not installed.
ui::TalkbackControlsModel* controls()
{
    static std::unique_ptr<ProgramTalkbackControls> adapter;
    static TalkbackModel* adapted = nullptr;
    const auto model = TalkbackModel::current();
    if (!model)
        return nullptr;
    // The adapter holds a plain reference to its model, so a different model needs a new adapter.
    // The address is kept for this comparison only. Replacing the adapter destroys the old one, so
    // a pointer from an earlier call is good only while the same model stays installed.
    if (adapted != model.get()) {
        adapter = std::make_unique<ProgramTalkbackControls>(*model);
        adapted = model.get();
    }
    return adapter.get();
}

} // namespace

void installTalkbackViews()
{
    // This first call also builds the adapter. The factories registered below dereference
    // controls() without a check when a widget is made, so talkback must still be installed at
    // that time.
    if (!controls())
        return;
    ui::SettingsPages::registerPage(
        ui::ApplicationSettingsTab::audioInputsAndTalkback,
        [](QWidget* parent) -> QWidget* { return new ui::TalkbackSettings(*controls(), StreamManagerModel::shared(), parent); },
        ui::TalkbackSettings::kPageWidth);
    ui::AudioTab::setInputsBanners(talkbackBannersFactory());
    ui::VideoOutputsTab::registerTalkbackWarningBanners(talkbackBannersFactory());
    ui::BottomBarSlots::registerGroupControls(
        [](QWidget* parent) -> QWidget* { return new ui::GroupControls(*controls(), StreamManagerModel::shared(), parent); });
}

std::function<QWidget*(QWidget* parent)> talkbackBannersFactory()
{
    // The empty function lets a caller test for talkback before it tries to make a widget.
    if (!controls())
        return {};
    return [](QWidget* parent) -> QWidget* { return new ui::TalkbackWarningBanners(*controls(), parent); };
}

} // namespace mivo
