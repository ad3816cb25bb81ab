// The simulated meeting's external microphone: registration, the sender, the
// delegate's callbacks, scripted faults, and the local user's voice taken
// from what the program sent.

#include "SimTestSupport.h"

#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKRawDataController.h"
#include "mivosdk/MivoSDKSettingService.h"
#include "mivosdk/sim/SimAudioSetting.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "mivosdk/sim/media/SimMicSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace mivo::test;
using namespace mivosdk::sim;
using namespace std::chrono_literals;

namespace {

// Records the microphone callbacks, from whatever thread they come.
class MicRecorder final : public MivoSDKVirtualAudioMicDelegate {
public:
    // Init stores the sender it is given, uninit stores null, and start and stop hand back the
    // current pointer so that add leaves it unchanged. A test can therefore tell from sender alone
    // whether it still holds one.
    void onMicInitialize(MivoSDKAudioRawDataSender* s) override { add("init", s); }
    void onMicStartSend() override { add("start", sender); }
    void onMicStopSend() override { add("stop", sender); }
    void onMicUninitialized() override { add("uninit", nullptr); }
    // The event and the sender change under one lock, because callbacks may come on another thread
    // while the test is polling the list.
    void add(const char* what, MivoSDKAudioRawDataSender* s)
    {
        std::lock_guard lock(mutex);
        events << QString::fromLatin1(what);
        sender = s;
    }
    // Taking empties the list, so each check sees only the callbacks since the previous take. The
    // sender is left alone.
    QStringList take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    // Waits, on the test's own thread, until `n` callbacks have come (they
    // may come on the client's thread).
    void awaitCount(qsizetype n)
    {
        for (int i = 0; i < 2000; ++i) {
            {
                // The lock lives in its own block so that it is released before the sleep;
                // otherwise a callback could hardly get in to add its event.
                std::lock_guard lock(mutex);
                if (events.size() >= n)
                    return;
            }
            // After 2000 tries, about two seconds, the wait simply returns. It reports nothing
            // itself and takes nothing, so the caller's next check on the events shows what is
            // missing.
            std::this_thread::sleep_for(1ms); // the client's own thread, not a program delay
        }
    }
    std::mutex mutex;
    QStringList events;
    MivoSDKAudioRawDataSender* sender = nullptr;
};

// Gathers the samples of one chosen user out of the per-user audio, so a test can compare a whole
// run of blocks at once.
class VoiceSink final : public MivoSDKAudioRawDataDelegate {
public:
    void onOneWayAudioRawDataReceived(MivoSDKAudioRawData* d, MivoSDKUserID id) override
    {
        // The buffer length is in bytes and a sample takes two, so a 960-byte block adds 480
        // samples.
        if (id == self)
            heard.insert(heard.end(), d->getSamples(), d->getSamples() + d->getBufferLen() / 2);
    }
    MivoSDKUserID self = 0;
    std::vector<std::int16_t> heard;
};

class SimMicSourceTest : public SimMeetingFixture {
protected:
    // Asks the shared SDK anew on each call, so it still finds the right helper after a test has
    // replaced the simulator.
    MivoSDKRawDataAudioSourceHelper& helper()
    {
        MivoSDKRawDataAudioSourceHelper* h = nullptr;
        EXPECT_EQ(MivoSDK::sharedSDK().getRawDataController()->getRawDataAudioSourceHelper(&h), MivoSDKError_Success);
        return *h;
    }
    SimMicSource& mic() { return sim().media().micSource(); }
    MicRecorder rec2;
};

} // namespace

// Follows the local user's voice through four states: synthetic before registration, the program's
// packets while registered, silence when muted or when no packet waits, and synthetic again after
// deregistration.
TEST_F(SimMicSourceTest, PacketsSentReplaceTheLocalUsersVoiceInTheRawAudio)
{
    makeSim();
    enter(true);
    auto& media = sim().media();
    // With manual stepping the media moves only on stepOnce, so the test decides exactly which
    // packet meets which block.
    media.setManualStepping(true);
    ASSERT_TRUE(media.setFrameRate(100)); // one frame time per 10 ms block
    media.setRawDataRightHeld(true);
    VoiceSink voice;
    voice.self = sim().myUserID();
    MivoSDKAudioRawDataHelper* raw = nullptr;
    ASSERT_EQ(MivoSDK::sharedSDK().getRawDataController()->getAudioRawDataHelper(&raw), MivoSDKError_Success);
    raw->setDelegate(&voice);
    ASSERT_EQ(raw->subscribe(), MivoSDKError_Success);
    ASSERT_TRUE(sim().setAudioUnmuted(voice.self, true));
    ASSERT_TRUE(sim().setTalking(voice.self, true));

    // Before any registration the meeting hears the client's own (synthetic) voice.
    ASSERT_TRUE(media.stepOnce(10));
    // Ten steps of 480 samples each, 10 ms at 48000 Hz, give 4800.
    ASSERT_EQ(voice.heard.size(), 4800u);
    EXPECT_TRUE(std::any_of(voice.heard.begin(), voice.heard.end(), [](auto v) { return v != 0; }));

    ASSERT_EQ(helper().setExternalAudioSource(&rec2), MivoSDKError_Success);
    // The same delegate is refused too, and the single init and start taken below show that the
    // refused call caused no callbacks of its own.
    EXPECT_EQ(helper().setExternalAudioSource(&rec2), MivoSDKError_WrongUsage) << "already registered";
    settle();
    EXPECT_EQ(rec2.take(), (QStringList{"init", "start"}));
    ASSERT_NE(rec2.sender, nullptr);
    // By default the callbacks come on the thread that runs the test; the scripted cases below
    // also try the other setting.
    EXPECT_EQ(mic().callbackThreads().back(), std::this_thread::get_id());

    // Ten 10 ms packets of a ramp, one per block: the local user's next ten blocks are those samples, exactly.
    voice.heard.clear();
    std::vector<std::int16_t> sent;
    for (int p = 0; p < 10; ++p) {
        std::int16_t packet[480];
        // The ramp runs from -2400 (p 0, i 0) to 2399 (p 9, i 479) with no value repeated, so a
        // lost, doubled or swapped block would show in the comparison.
        for (int i = 0; i < 480; ++i)
            packet[i] = std::int16_t(p * 480 + i - 2400);
        // The length is in bytes: 480 samples of two bytes are 960, which at 48000 Hz last 10 ms,
        // one block.
        ASSERT_EQ(rec2.sender->send(reinterpret_cast<const char*>(packet), 960, 48000, 0), MivoSDKError_Success);
        sent.insert(sent.end(), packet, packet + 480);
        ASSERT_TRUE(media.stepOnce(1));
    }
    EXPECT_EQ(voice.heard, sent);
    // Nothing waiting: the meeting hears silence, not the client's microphone.
    voice.heard.clear();
    ASSERT_TRUE(media.stepOnce(2));
    // Silence still arrives as blocks: two steps give 960 zero samples, not an empty list.
    EXPECT_EQ(voice.heard, std::vector<std::int16_t>(960, 0));
    auto rec = mic().record();
    EXPECT_EQ(rec.packets, 10u);
    // Ten packets of 960 bytes. The two steps without a packet add nothing to the record.
    EXPECT_EQ(rec.bytes, 9600u);
    EXPECT_EQ(rec.sampleRate, 48000u);
    EXPECT_EQ(rec.channelFlag, 0u);
    EXPECT_EQ(std::vector<std::int16_t>(rec.samples.begin(), rec.samples.end()), sent);

    // Muted, the meeting carries nothing of the packets; bad packets are refused.
    ASSERT_TRUE(sim().setAudioUnmuted(voice.self, false));
    voice.heard.clear();
    std::int16_t loud[960];
    std::fill(std::begin(loud), std::end(loud), std::int16_t(9000));
    // Sending while muted still succeeds, so the program gets no error; only what the meeting
    // hears changes.
    ASSERT_EQ(rec2.sender->send(reinterpret_cast<const char*>(loud), 1920, 48000, 1), MivoSDKError_Success);
    ASSERT_TRUE(media.stepOnce(1));
    // This also holds if no block arrives at all, so it fixes only that nothing loud gets through.
    EXPECT_TRUE(std::all_of(voice.heard.begin(), voice.heard.end(), [](auto v) { return v == 0; }));
    EXPECT_EQ(rec2.sender->send(nullptr, 960, 48000, 0), MivoSDKError_InvalidParameter);
    // Three bytes cannot be a whole number of 16-bit samples. The null pointer above comes with a
    // valid length, so each call has one thing wrong.
    EXPECT_EQ(rec2.sender->send(reinterpret_cast<const char*>(loud), 3, 48000, 0), MivoSDKError_InvalidParameter);

    // Deregistered: the sender is taken back and the client's own voice returns.
    ASSERT_TRUE(sim().setAudioUnmuted(voice.self, true));
    ASSERT_TRUE(sim().setTalking(voice.self, true));
    ASSERT_EQ(helper().setExternalAudioSource(nullptr), MivoSDKError_Success);
    // There is no settle before this take, which is what proves the callback ran within the call.
    // Deregistering gives uninit alone, without a stop before it.
    EXPECT_EQ(rec2.take(), (QStringList{"uninit"})) << "taken back inside the call";
    voice.heard.clear();
    ASSERT_TRUE(media.stepOnce(10));
    EXPECT_TRUE(std::any_of(voice.heard.begin(), voice.heard.end(), [](auto v) { return v != 0; }));
    EXPECT_EQ(rec2.sender, nullptr);
    // The sink is a local of this test, so the subscription and the delegate are removed before it
    // goes out of scope.
    raw->unSubscribe();
    raw->setDelegate(nullptr);
}

// Each scripted fault, and what the program sees of it, in order.
TEST_F(SimMicSourceTest, ScriptedFaultsAndTheirCallbacks)
{
    // One run goes: enter the meeting if asked, apply script, register, compare callbacks, then
    // run the follow-up if there is one and compare later.
    struct Case {
        const char* name;
        bool inMeeting;
        std::function<void(SimMicSource&)> script;
        // The list also sets how many registrations are made, one per entry. The number in each
        // entry is the error code answered, 0 for success.
        QStringList registers; // answers of three registrations in a row
        QStringList callbacks; // after the first and after the script's follow-up
        std::function<void(SimMicSource&)> then = {};
        QStringList later = {};
    };
    const std::vector<Case> cases = {
        {"plain, in a meeting", true, [](SimMicSource&) {}, {"register 0"}, {"init", "start"}},
        {"plain, before the meeting: asked only once it is entered", false, [](SimMicSource&) {}, {"register 0"}, {"init"},
         [this](SimMicSource&) { enter(true); }, {"start"}},
        {"refuses twice", true, [](SimMicSource& m) { m.refuseRegistrations(2, MivoSDKError_ServiceFailed); },
         {"register 3", "register 3", "register 0"}, {"init", "start"}},
        {"answers 4 and hands over nothing", true, [](SimMicSource& m) { m.answerRegisteredWithoutSender(1); },
         {"register 4", "register 4"}, {}},
        {"never asks for audio", true, [](SimMicSource& m) { m.withholdStartSend(1); }, {"register 0"}, {"init"},
         [this](SimMicSource& m) {
             // Supplies by hand the request that the script held back, so start arrives only now.
             m.startSend();
             settle();
         },
         {"start"}},
        {"takes the sender back unasked", true, [](SimMicSource&) {}, {"register 0"}, {"init", "start"},
         [this](SimMicSource& m) {
             m.uninitialize();
             settle();
             EXPECT_FALSE(m.registered());
         },
         {"stop", "uninit"}},
        {"raw data ends: teardown, then a stale registration", true, [](SimMicSource&) {}, {"register 0"},
         {"init", "start"},
         [this](SimMicSource& m) {
             auto& record = *MivoSDK::sharedSDK().getMeetingService()->getRecordController();
             ASSERT_EQ(record.startRawRecording(), MivoSDKError_Success);
             ASSERT_EQ(record.stopRawRecording(), MivoSDKError_Success);
             // Stopping the raw recording tears the microphone down after 200 ms: at 199 the
             // sender is still out, and one more millisecond takes it back.
             advance(199ms);
             EXPECT_TRUE(m.senderHandedOver()) << "the teardown comes later";
             advance(1ms);
             settle();
             // The teardown's stop and uninit may still be on their way on the
             // client's thread; a deregistration before they ran would rightly
             // drop them.
             rec2.awaitCount(2);
             // The teardown takes the sender but leaves the registration standing, so a new one is
             // refused until a null registration clears it. That clearing adds no second uninit.
             EXPECT_EQ(helper().setExternalAudioSource(&rec2), MivoSDKError_WrongUsage);
             EXPECT_EQ(helper().setExternalAudioSource(nullptr), MivoSDKError_Success);
             EXPECT_EQ(helper().setExternalAudioSource(&rec2), MivoSDKError_Success);
             settle();
         },
         {"stop", "uninit", "init", "start"}},
    };
    // The seven cases run once per callback thread, fourteen runs in all, and must give the same
    // events in the same order.
    for (const bool simThread : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (simThread ? " (callbacks on the client's thread)" : ""));
            makeSim();
            if (c.inMeeting)
                enter(true);
            // Set before the first registration, so that even init comes on the chosen thread.
            mic().setCallbacksOnSimThread(simThread);
            c.script(mic());
            for (int i = 0; i < c.registers.size(); ++i)
                helper().setExternalAudioSource(&rec2);
            EXPECT_EQ(mic().calls(), c.registers);
            settle();
            auto waitFor = [&](const QStringList& want) {
                QStringList got;
                // Callbacks from the client's thread may trickle in, so each take is added to what
                // came before until enough have arrived or the tries run out.
                for (int i = 0; i < 2000 && got.size() < want.size(); ++i) {
                    got << rec2.take();
                    if (got.size() < want.size())
                        std::this_thread::sleep_for(1ms); // the client's own thread, not a program delay
                }
                EXPECT_EQ(got, want);
            };
            waitFor(c.callbacks);
            if (c.then) {
                c.then(mic());
                waitFor(c.later);
            }
            for (auto id : mic().callbackThreads())
                EXPECT_EQ(id == std::this_thread::get_id(), !simThread);
            // The shared pointer is cleared before the simulator is destroyed, so that it never
            // refers to a dead one.
            MivoSDK::setSharedSDK(nullptr);
            sim_.reset();
            // Emptied after the simulator is gone, so that nothing from this run, including a
            // stale sender, reaches the next case.
            rec2.take();
            rec2.sender = nullptr;
        }
    }
}

TEST_F(SimMicSourceTest, ClientAudioSettingsAndJoiningComputerAudio)
{
    makeSim();
    enter(true);
    auto* audio = MivoSDK::sharedSDK().getSettingService()->getAudioSetting();
    ASSERT_NE(audio, nullptr);
    // Both settings are then flipped from these defaults, so a setter that did nothing would be
    // caught.
    EXPECT_TRUE(audio->isEchoCancellationOn());
    EXPECT_FALSE(audio->isShowOriginalSoundOptionInMeetingUIOn());
    EXPECT_EQ(audio->enableEchoCancellation(false), MivoSDKError_Success);
    EXPECT_EQ(audio->enableShowOriginalSoundOptionInMeetingUI(true), MivoSDKError_Success);
    EXPECT_FALSE(audio->isEchoCancellationOn());
    EXPECT_TRUE(audio->isShowOriginalSoundOptionInMeetingUIOn());
    sim().injectResult(MivoSDKError_Failed, 1, QStringLiteral("enableEchoCancellation"));
    EXPECT_EQ(audio->enableEchoCancellation(true), MivoSDKError_Failed);
    // The injected failure must leave the setting as it was, not just return an error.
    EXPECT_FALSE(audio->isEchoCancellationOn());
    sim().audioSetting().supportsOriginalSound = false;
    EXPECT_EQ(audio->enableShowOriginalSoundOptionInMeetingUI(false), MivoSDKError_UnSupportedFeature);
    const auto mics = audio->getMicList();
    ASSERT_EQ(mics.size(), 3u); // the client's own virtual microphone is the last
    EXPECT_EQ(audio->selectAudioDevice(true, mics[1].deviceId, mics[1].deviceName), MivoSDKError_Success);
    // The list is fetched again because mics is a copy from before the selection. Choosing one
    // device must also clear the mark on the others.
    EXPECT_TRUE(audio->getMicList()[1].isSelectedDevice);
    EXPECT_FALSE(audio->getMicList()[0].isSelectedDevice);
    EXPECT_EQ(audio->selectAudioDevice(true, QStringLiteral("nope"), QStringLiteral("nope")), MivoSDKError_InvalidParameter);

    // Command 13 moves the local user onto computer audio, with an audio-status callback.
    auto me = sim().user(sim().myUserID());
    // Starts from phone audio so that the move to computer audio is a visible change.
    me->audioType = MivoSDKAudioType_Phone;
    EXPECT_EQ(actions().actionMeetingWithCmd(ActionMeetingCmd_JoinVoip, 0, false), MivoSDKError_Success);
    EXPECT_EQ(me->audioType, MivoSDKAudioType_VoIP);
}
