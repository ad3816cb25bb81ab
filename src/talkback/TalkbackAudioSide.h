#pragma once
// What a talkback session asks of the audio side: the ducking manager and
// the voice gating of a session, the talkback part of the audio-input
// routing (which outputs are enabled, which input feeds an output, and the
// capture thread's hooks), and the capture settings a session switches.
//
// The audio-input subsystem installs its own (TalkbackModel's neighbours);
// the classes here are the defaults: no input is routed, nothing is ducked
// and no voice is gated. Main thread only: the audio threads read none of
// it, only the routes the voice gating makes of it.

#include "talkback/ReusedIdSet.h"

#include "core/Observable.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

namespace mivo {

class TalkbackModel;

// The ducking manager of one session: lowers the talked-to participants'
// meeting audio while the operator talks.
class TalkbackDucking {
public:
    virtual ~TalkbackDucking() = default;
    // Setting the same value changes nothing.
    virtual void setDuckingAllowed(bool allowed) { allowed_ = allowed; }
    bool isDuckingAllowed() const { return allowed_; }
    // The SDK channel ids ducked now.
    virtual QSet<QString> duckedChannelIDs() const { return {}; }
    // Restores every ducked channel and forgets what it knew.
    virtual void reset() {}
    // The active channels changed (ids of TalkbackChannel).
    virtual void activeChannelsChanged(const QSet<QUuid>& from, const QSet<QUuid>& to) { (void)from, (void)to; }
    // The trigger changed (DuckingTrigger's value), with the channels open now.
    virtual void triggerChanged(int trigger, const QSet<QUuid>& active, bool talkingToAll)
    {
        (void)trigger, (void)active, (void)talkingToAll;
    }
    // Talk to all started or ended (every channel is open while it lasts).
    virtual void talkToAllChanged(bool on) { (void)on; }
    // The talkback routing table changed.
    virtual void routingChanged() {}

protected:
    bool allowed_ = false;
};

// The voice detection and gating of one session over the chosen inputs.
class TalkbackVoiceGating {
public:
    virtual ~TalkbackVoiceGating() = default;
    // Starts consuming the inputs' captured audio.
    virtual void activate() {}
    // Stops consuming and lets go of every input.
    virtual void deactivate() {}
};

// An input channel routed to an output's talkback.
struct TalkbackRoutedInput {
    QString device;
    int channel = 0;
    // The input is among the chosen ones and present.
    bool usable = false;
};

// The talkback part of the audio-input routing.
class TalkbackRouting {
public:
    virtual ~TalkbackRouting() = default;

    // The outputs whose talkback channel is open now (the one copy: the
    // voice gating routes to these and no others).
    Observable<QSet<QUuid>> enabledTalkbackChannels;
    bool isTalkbackChannelEnabled(const QUuid& streamID) const { return enabledTalkbackChannels.get().contains(streamID); }
    void enableTalkbackChannel(const QUuid& streamID);
    void disableTalkbackChannel(const QUuid& streamID);
    // The whole open set at once: one change, whatever moved.
    void setEnabledTalkbackChannels(const QSet<QUuid>& streamIDs)
    {
        talkback::ReusedIdSet::Ids ids;
        for (const QUuid& id : streamIDs)
            ids.append(id);
        setEnabledTalkbackChannelList(std::span<const QUuid>(ids.data(), std::size_t(ids.size())));
    }
    // The same from a list of distinct outputs (a press: made without a set).
    void setEnabledTalkbackChannelList(std::span<const QUuid> streamIDs) { openIDs_.assign(enabledTalkbackChannels, streamIDs); }
    QSet<QUuid> enabledStreams() const { return enabledTalkbackChannels.get(); }
    // Whether `pred` holds for an output of `open` (the open set, now or as
    // its listeners are told the one it replaced), read without walking it.
    template <class Pred>
    bool anyEnabledIn(const QSet<QUuid>& open, Pred pred) const
    {
        return openIDs_.anyIn(open, pred);
    }

    // The talkback channels or their SDK ids changed: the sinks routes go to may have.
    virtual void channelsChanged() {}

    // The first input channel routed to the output, if any.
    virtual std::optional<TalkbackRoutedInput> routedDeviceChannel(const QUuid& streamID) const;
    // Only whether an input is routed to the output, without making its name.
    virtual bool isRouted(const QUuid& streamID) const;
    // Only whether that input can be used now (none routed: nullopt), without its name.
    virtual std::optional<bool> routedInputUsable(const QUuid& streamID) const
    {
        const auto routed = routedDeviceChannel(streamID);
        return routed ? std::optional<bool>(routed->usable) : std::nullopt;
    }
    // Routes an input to an output (the routing table of the audio inputs).
    virtual void setRoute(const QUuid& streamID, std::optional<TalkbackRoutedInput> input);

private:
    std::map<QUuid, TalkbackRoutedInput> routes_;
    talkback::ReusedIdSet openIDs_;
};

// Everything at once, as the model reaches it.
class TalkbackAudioSide {
public:
    virtual ~TalkbackAudioSide() = default;
    // The model that owns this side hands itself over once it is made, and
    // null when it goes; the side reads the model through it, never through
    // a look-up of the installed one.
    virtual void attach(TalkbackModel* model) { (void)model; }
    virtual std::unique_ptr<TalkbackDucking> makeDucking() { return std::make_unique<TalkbackDucking>(); }
    virtual std::unique_ptr<TalkbackVoiceGating> makeVoiceGating(TalkbackDucking&)
    {
        return std::make_unique<TalkbackVoiceGating>();
    }
    virtual TalkbackRouting& routing() { return routing_; }
    // The program's meeting microphone: silent while talkback carries the
    // operator (the active channels), when the operator asked for it.
    virtual void applySuppressState(const QSet<QUuid>& activeChannelIDs) { (void)activeChannelIDs; }
    virtual void releaseMeetingMicSuppression() {}
    // Events the warning banners follow, reported by the model: the active
    // channels changed during a session, the session started or ended, the
    // local meeting microphone was switched.
    virtual void activeChannelsChanged(const QSet<QUuid>& activeChannelIDs) { (void)activeChannelIDs; }
    virtual void sessionActiveChanged(bool active) { (void)active; }
    virtual void localMicrophoneChanged(bool on) { (void)on; }
    // What feeds the meeting microphone changed (camera source, its
    // microphone source, or the meeting client's microphone): the audio
    // inputs decide again who feeds it.
    virtual void meetingMicChoiceChanged() {}

private:
    TalkbackRouting routing_;
};

} // namespace mivo
