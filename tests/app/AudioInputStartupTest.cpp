// The audio inputs in the running program: the composition root makes the
// capture manager on the audio manager's own backend, and system sleep
// releases the open inputs while the wake's recovery opens them again.

#include "app/AudioInputStartup.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/outputs/AudioManager.h"
#include "misolib/VirtualAudioBackend.h"
#include "streams/sleepwake/StreamManagerSleepWake.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

class AudioInputStartupTest : public test::CoreFixture {
protected:
    void TearDown() override
    {
        // The capture manager runs on the audio manager's backend, so it goes first and the audio
        // manager last, all before the base fixture ends.
        audioin::AudioInputCaptureManager::resetShared();
        MOSCStreamManagerSleepWake::resetShared();
        MISOAudioManager::resetShared();
        CoreFixture::TearDown();
    }
};

TEST_F(AudioInputStartupTest, InputsLetGoBeforeSleepAndComeBackAfterTheWakeRecoveryAndAtQuit)
{
    auto backend = std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices(), false);
    backend->plugInput({QStringLiteral("desk8"), QStringLiteral("Desk"), 8});
    // Has to be in place before the install call below, which takes the backend from the shared
    // audio manager.
    MISOAudioManager::setShared(std::make_shared<MISOAudioManager>(backend));
    installAudioInputCapture();
    connectAudioInputSleepWake();

    auto& captures = audioin::AudioInputCaptureManager::shared();
    auto record = audioin::AudioInputDevice::fromDevice(backend->inputDevices().front());
    captures.startCapture(record);
    const auto id = record->cachedAudioDeviceID.get();
    ASSERT_TRUE(captures.isRunning(id)) << "the manager runs on the audio manager's backend";

    auto& sleepWake = MOSCStreamManagerSleepWake::shared();
    sleepWake.handleWillSleep();
    // Closed by the time handleWillSleep() returns: no clock step lies between the call and this
    // check.
    EXPECT_FALSE(captures.isRunning(id));
    sleepWake.handleDidWake();
    EXPECT_FALSE(captures.isRunning(id)) << "nothing opens before the settle delay";
    // Advances by exactly the delay, so the recovery has to be due at that moment and not later.
    advance(MOSCStreamManagerSleepWake::kSettleDelay);
    EXPECT_TRUE(captures.isRunning(id)) << "the wake's recovery opens the wanted input again";
    // The eight channels are those plugged in above, so the input came back with its full width.
    EXPECT_EQ(captures.channelCount(id), 8);

    // The input is open again here, so this shows that quitting closes it without any sleep
    // notice.
    stopAudioInputsForQuit();
    EXPECT_FALSE(captures.isRunning(id));
}

} // namespace
