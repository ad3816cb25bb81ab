// The inputs model on a real sound server: the server renumbers a source
// that is unloaded and loaded again; the chosen input follows it by name,
// and its capture and its meeting-microphone route follow the record.

#include "MeetingMicTestSupport.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"

#include "core/media/MediaCore.h"
#include "misolib/PulseAudioBackend.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace std::chrono_literals;
using audioin::AudioDeviceIdentifier;
using audioin::AudioInputCaptureManager;
using audioin::AudioInputDevice;
using meetingmic::AudioInputsViewModel;
using meetingmic::MeetingMicrophoneRoutingManager;
using mivo::test::waitUntil;

namespace {

// Runs the inputs model against a real PulseAudio server to see one chosen input through the
// unloading and reloading of its source. The fixture starts the server, connects a backend to it,
// builds the capture manager on that backend and hands both to the model as callbacks. Server
// changes then reach the model on their own, so the test polls with time limits instead of calling
// a refresh. Disconnect and reconnect notifications collect in one list, in order.
class AudioInputsModelPulse : public mivo::test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, with backend, captures and model all null.
        if (!mivo::test::PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("in8"), 8, {}}}));
        // Connecting is retried for up to ten seconds, as a server just started may not answer
        // yet. The assignment sits inside the condition so that the connection that succeeds is
        // the one kept.
        ASSERT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(pulse.server().constData())) != nullptr; },
                              10s));
        captures = std::make_unique<AudioInputCaptureManager>(backend, std::make_shared<media::MediaCore>());
        AudioInputsViewModel::Neighbours n;
        n.startCapture = [this](const AudioInputDevice::Ptr& d) { captures->startCapture(d); };
        n.stopCapture = [this](const AudioInputDevice::Ptr& d) { captures->stopCapture(d); };
        n.channelCount = [this](const AudioDeviceIdentifier& id) { return captures->channelCount(id); };
        n.inputDevices = [this] { return backend->inputDevices(); };
        model = std::make_unique<AudioInputsViewModel>(routing, n);
        model->connectRouting({});
        watches = mivo::test::collectNotes(
            {AudioInputsViewModel::deviceDidDisconnectNotification, AudioInputsViewModel::deviceDidReconnectNotification}, notes);
    }
    void TearDown() override
    {
        // Taken down in reverse order of use: the model's callbacks use captures and backend, the
        // capture manager was built on the backend, and the backend is a client of the server.
        watches.clear();
        model.reset();
        captures.reset();
        backend.reset();
        pulse.stop();
        CoreFixture::TearDown();
    }
    // Looks up by name, since the number changes on a reload. Null for an absent source lets a
    // caller poll until it appears.
    static MISOLibAudioDevicePtr find(const std::vector<MISOLibAudioDevicePtr>& list, const QString& uid)
    {
        for (const auto& d : list)
            if (d->uid() == uid)
                return d;
        return nullptr;
    }

    mivo::test::PulseAudioServer pulse;
    std::shared_ptr<MISOLibPulseAudioBackend> backend;
    std::unique_ptr<AudioInputCaptureManager> captures;
    MeetingMicrophoneRoutingManager routing;
    std::unique_ptr<AudioInputsViewModel> model;
    std::vector<Subscription> watches;
    QStringList notes;
};

} // namespace

TEST_F(AudioInputsModelPulse, AReloadedSourceIsBoundAgainByNameWithItsCaptureAndRoute)
{
    const QStringList remap = mivo::test::PulseAudioServer::remapSourceArguments(QStringLiteral("remap2"), QStringLiteral("in8.monitor"));
    // The text pactl returns identifies the loaded module and is what unload-module needs further
    // down.
    QString module = pulse.pactl(remap);
    MISOLibAudioDevicePtr source;
    ASSERT_TRUE(waitUntil([&] { return (source = find(backend->inputDevices(), QStringLiteral("remap2"))) != nullptr; }, 10s));
    // Set before routing: while the client manages its own microphone, the routing selects no
    // input, and the selection is checked at the end.
    model->audioManagementMode.set(audioin::AudioManagementMode::mivoIsoManaged);
    const auto record = AudioInputDevice::fromDevice(source);
    model->addAndConfigureInputDevice(record);
    ASSERT_TRUE(routing.replaceRouting(record, 1, 0));
    // The record's identifier is replaced when it is bound again, so the old one is kept to check
    // what remains under it.
    const AudioDeviceIdentifier before = record->cachedAudioDeviceID.get();
    ASSERT_TRUE(waitUntil([&] { return captures->isRunning(before); }, 10s));

    // Unloaded: kept, shown disconnected, its capture ended.
    pulse.pactl({QStringLiteral("unload-module"), module});
    // Losing the device and ending the capture are awaited together, so neither has to come first.
    ASSERT_TRUE(waitUntil([&] { return record->device.get() == nullptr && !captures->isRunning(before); }, 10s));
    EXPECT_EQ(notes, QStringList{"deviceDidDisconnect"});
    EXPECT_EQ(model->selectedInputDevices.get().size(), 1u);

    // Loaded again under a new number: the same record, bound by its name.
    module = pulse.pactl(remap);
    // The identifier is read afresh on each poll, because the capture restarts under the new
    // number, not under the one in `before`.
    ASSERT_TRUE(waitUntil([&] { return record->device.get() != nullptr && captures->isRunning(record->cachedAudioDeviceID.get()); },
                          10s));
    const AudioDeviceIdentifier after = record->cachedAudioDeviceID.get();
    EXPECT_NE(after.as<AudioDeviceIdentifier::CoreAudio>()->audioDeviceID, before.as<AudioDeviceIdentifier::CoreAudio>()->audioDeviceID);
    EXPECT_EQ(after.as<AudioDeviceIdentifier::CoreAudio>()->sourceName, QStringLiteral("remap2"));
    // The list was not cleared in between, so this also shows that each notification came exactly
    // once.
    EXPECT_EQ(notes, (QStringList{"deviceDidDisconnect", "deviceDidReconnect"}));
    // The route moved with it; nothing is left under the old number.
    EXPECT_TRUE(routing.isSelectedAsMeetingMic(after, 1));
    // Compares pointers: the selection is still the very record added at the start, not a new one
    // with the same name.
    EXPECT_EQ(routing.selectedDevice.get(), record);
    EXPECT_TRUE(routing.matrix(before).empty());
    EXPECT_FALSE(captures->isRunning(before));
    EXPECT_EQ(captures->channelCount(after), 2);
}
