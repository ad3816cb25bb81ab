#pragma once
// The talkback model on a simulated meeting: a fresh OSC engine that records
// what it sends, a stream list of its own, the meeting state fed from the
// simulation, a media core of its own, and an audio side that counts the
// voice gatings running and lets a test say which channels are ducked.

#include "SimHarness.h"

#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackModel.h"

#include "meeting/session/MeetingUIManager.h"
#include "streams/StreamManagerModel.h"

#include "core/media/MediaCore.h"
#include "mivosdk/sim/SimTalkback.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace mivo::test {

class FakeAudioSide : public TalkbackAudioSide {
public:
    std::unique_ptr<TalkbackDucking> makeDucking() override;
    std::unique_ptr<TalkbackVoiceGating> makeVoiceGating(TalkbackDucking&) override;
    void applySuppressState(const QSet<QUuid>& active) override
    {
        suppressedFor = active;
        ++suppressDecisions;
    }
    void meetingMicChoiceChanged() override { ++meetingMicDecisions; }

    // Voice gatings that consume captured audio now.
    int gatingsRunning = 0;
    // SDK channel ids the session's ducking manager reports as ducked.
    QSet<QString> ducked;
    QSet<QUuid> suppressedFor;
    // How often the model asked the audio side to decide the suppression.
    int suppressDecisions = 0;
    // How often the model asked the audio side to decide who feeds the meeting microphone.
    int meetingMicDecisions = 0;
};

class TalkbackFixture : public SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // The audio side the model is made with (the fake one unless a fixture says otherwise).
    virtual std::shared_ptr<TalkbackAudioSide> audioSideForModel() { return audio_; }

    // The local user starts the meeting as host; the meeting state and the
    // start notification follow, as the meeting manager makes them.
    void enterMeeting();
    // The stream list holds `count` outputs named "Out 1" ... (all Participant mode).
    void setOutputs(int count);
    MISOStreamPtr output(int index) const { return streams_->streams.get().at(std::size_t(index)); }
    // A participant joins (and is known to the registry).
    MOSCParticipantPtr join(const QString& name, bool supportsTalkback = true);
    void show(int index, const MOSCParticipantPtr& p) { output(index)->participant = p; }
    // In a meeting as host with two outputs: Ann on the first, Bob on the second.
    std::pair<MOSCParticipantPtr, MOSCParticipantPtr> meetingWithAnnAndBob();
    // Talkback switched on, and the SDK's answers delivered.
    void enableTalkback();
    // Advances the clock in short steps, serving the main thread after each.
    void run(Duration d = std::chrono::milliseconds(400));

    TalkbackChannelPtr channelOf(int index) const { return model_->channelForStream(output(index)->id); }
    bool isActive(int output) const;
    bool isLatched(int output) const;
    bool isPending(int index) const { return model_->pendingLatchedStreamIDs.get().contains(output(index)->id); }
    mivosdk::sim::SimTalkback& sdk() { return sim().talkback(); }
    // The SDK calls since the last call (audio sends are not listed).
    QStringList takeCalls();
    // Log lines beginning with "Talkback: " (and OSC errors) since the last call.
    QStringList takeTalkbackLog();
    // Each of `expected` among `lines`, in this order (others between them allowed).
    static void expectInOrder(const QStringList& lines, const QStringList& expected);

    std::shared_ptr<StreamManagerModel> streams_;
    std::shared_ptr<MOSCMeetingUIManager> ui_;
    std::shared_ptr<FakeAudioSide> audio_;
    std::unique_ptr<media::MediaCore> core_;
    std::shared_ptr<TalkbackModel> model_;
};

} // namespace mivo::test
