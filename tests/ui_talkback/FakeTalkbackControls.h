/*
 * Gives the talkback views a model whose settings are observables held in the object itself, so a
 * view and a test read and write the same state. The constructor observes seven of the settings
 * and counts their changes by name in `writes`, whoever makes them. Talk and session calls are
 * logged in order in `calls` and then change the flags as the views expect. Ducking levels take a
 * separate path through one map keyed by position. EnabledTalkback is independent of this and
 * supplies just a settable reason.
 */
#pragma once
// A talkback engine of plain properties for the talkback views: it records
// the calls, counts every write of the settings, and can refuse to start a
// session.

#include "ui/talkback/TalkbackControlsModel.h"

#include "talkback/TalkbackViewModel.h"
#include "talkback/gate/TalkbackBanners.h"

#include <map>
#include <string>

namespace mivo::test {

// The observables are public despite their trailing underscore, so tests can set them directly.
// Writes to echoFailed_, channels_, hostDismissed_ and meetingMicCleaned_ are not counted.
class FakeTalkbackControls : public ui::TalkbackControlsModel {
public:
    FakeTalkbackControls()
    {
        // Any write counts, by the operator or anyone.
        auto count = [this](const char* name) {
            // Takes whatever arguments an observer is given, so one counter fits settings of every
            // type. It keeps `this` and the bare name pointer, which is fine for the string
            // literals passed below.
            return [this, name](const auto&...) { ++writes[name]; };
        };
        watches_.push_back(audioManagementMode_.observe(count("mode")));
        watches_.push_back(suppress_.observe(count("suppress")));
        watches_.push_back(noiseOn_.observe(count("noiseOn")));
        watches_.push_back(noiseLevel_.observe(count("noiseLevel")));
        watches_.push_back(echoOn_.observe(count("echoOn")));
        watches_.push_back(duckingOn_.observe(count("duckingOn")));
        watches_.push_back(trigger_.observe(count("trigger")));
    }

    Observable<bool>& isTalkingToAll() override { return talkingToAll_; }
    Observable<bool>& isTalkToAllLatched() override { return latched_; }
    Observable<bool>& isTalkbackSessionActive() override { return session_; }
    void activate() override
    {
        // Logged before the switch is looked at, so a refused start still shows as a call while
        // session_ stays false.
        calls.push_back("activate");
        if (sessionStarts)
            session_ = true;
    }
    // As the model: nothing (no channel marked) while talk to all is on already.
    void selectTalkToAll() override
    {
        if (talkingToAll_.get()) {
            calls.push_back("select, already talking");
            return;
        }
        calls.push_back("select");
        talkingToAll_ = true;
    }
    void deselectTalkToAll() override
    {
        calls.push_back("deselect");
        talkingToAll_ = false;
        // Ending the talk drops the latch as well, so the fake is not left latched without
        // talking.
        latched_ = false;
    }

    Observable<audioin::AudioManagementMode>& audioManagementMode() override { return audioManagementMode_; }
    Observable<bool>& suppressMeetingMic() override { return suppress_; }
    Observable<bool>& noiseSuppressionEnabled() override { return noiseOn_; }
    Observable<float>& noiseSuppressionLevel() override { return noiseLevel_; }
    Observable<bool>& echoCancellationEnabled() override { return echoOn_; }
    Observable<bool>& echoCancellationFailed() override { return echoFailed_; }
    Observable<bool>& isDuckingEnabled() override { return duckingOn_; }
    Observable<DuckingTrigger>& duckingTrigger() override { return trigger_; }
    Observable<std::vector<TalkbackChannelPtr>>& channels() override { return channels_; }
    float duckingVolume(int position) const override
    {
        const auto& levels = positionLevels.get();
        const auto it = levels.find(position);
        // A position without an entry reads as 0.4, and reading adds none: with {2: 0.7} stored,
        // position 2 gives 0.7 and position 3 gives 0.4.
        return it == levels.end() ? 0.4f : it->second;
    }
    void setDuckingVolume(float level, int position) override
    {
        // Counted by hand because the constructor does not observe positionLevels; a test that
        // assigns the map directly adds nothing here.
        ++writes["positionLevel"];
        // Works on a copy and assigns it whole, so that the change goes through the observable and
        // reaches the watchers.
        auto levels = positionLevels.get();
        levels[position] = level;
        positionLevels = levels;
    }
    std::vector<Subscription> watchDuckingLevels(std::function<void()> changed) override
    {
        // The caller receives the subscription and holds it; `changed` is copied into the
        // observer, so it outlasts this call.
        std::vector<Subscription> out;
        out.push_back(positionLevels.observe([changed](const auto&...) { changed(); }));
        return out;
    }
    bool isSoundIsolationAvailable() const override { return soundIsolationAvailable; }
    bool isEchoCancellationAvailable() const override { return echoCancellationAvailable; }
    Observable<bool>& isMeetingMicCleaned() override { return meetingMicCleaned_; }

    bool isHostOrCohostOrBreakoutRoomModerator() const override { return hostOrModerator; }
    Observable<bool>& hostRoleDismissed() override { return hostDismissed_; }
    // Points at a member, so it is never null and is valid as long as this object.
    talkback::TalkbackBanners* banners() override { return &bannerState; }

    bool sessionStarts = true;
    bool soundIsolationAvailable = true;
    bool echoCancellationAvailable = true;
    bool hostOrModerator = true;
    std::vector<std::string> calls;
    std::map<std::string, int> writes;
    Observable<std::map<int, float>> positionLevels{std::map<int, float>{}};
    talkback::TalkbackBanners bannerState;

    Observable<bool> talkingToAll_{false}, latched_{false}, session_{false};
    Observable<audioin::AudioManagementMode> audioManagementMode_{audioin::AudioManagementMode::mivoManaged};
    Observable<bool> suppress_{false}, noiseOn_{false}, echoOn_{false}, echoFailed_{false}, duckingOn_{true};
    Observable<float> noiseLevel_{50.0f};
    Observable<DuckingTrigger> trigger_{DuckingTrigger::audioDetected};
    Observable<std::vector<TalkbackChannelPtr>> channels_{std::vector<TalkbackChannelPtr>{}};
    Observable<bool> hostDismissed_{false};
    Observable<bool> meetingMicCleaned_{false};

private:
    // Declared last and therefore destroyed first, before the observables it watches and the map
    // the counters write to.
    std::vector<Subscription> watches_;
};

// Talkback enabled (or not), and the general reason following the flags.
class EnabledTalkback : public TalkbackOff {
public:
    // Read afresh at each call; changing `reason` by itself notifies nobody.
    QString talkbackDisabledReason() const override { return reason; }
    QString reason;
};

} // namespace mivo::test
