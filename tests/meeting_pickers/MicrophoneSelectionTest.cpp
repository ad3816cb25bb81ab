// What feeds the meeting microphone as one value, read from the camera
// source, its microphone source and the meeting client's microphone; and the
// watch that tells of a change of exactly what that value was read from,
// once per burst, on a later turn of the main thread.

#include "videoin/pickers/MicrophoneSelectionViewModel.h"

#include "videoin/models/NDIInputViewModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;

namespace {

class MicrophoneSelectionTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        NDIInputViewModel::setShared(std::make_shared<NDIInputViewModel>());
        DeviceModel::shared().selectedMic = desk;
    }
    void TearDown() override
    {
        NDIInputViewModel::setShared(nullptr);
        CoreFixture::TearDown();
    }
    static void camera(InputSourceMode mode) { NDIInputViewModel::shared().setInputSourceMode(mode); }
    static void micSource(MicSourceMode mode) { NDIInputViewModel::shared().setMicSourceMode(mode); }
    static MicOption now() { return MicrophoneSelectionViewModel::shared().currentSelection(); }

    SDKDeviceInfoStruct desk{QStringLiteral("mic-1"), QStringLiteral("Desk Mic")};
    SDKDeviceInfoStruct usb{QStringLiteral("mic-2"), QStringLiteral("USB Mic")};
};

} // namespace

TEST_F(MicrophoneSelectionTest, TheChoiceFollowsTheCameraSourceAndItsMicrophoneSource)
{
    struct Case {
        InputSourceMode camera;
        MicSourceMode mic;
        MicOption expected;
    };
    const MicOption hw = MicOption::hardware(desk);
    const std::vector<Case> cases{
        {InputSourceMode::NDI, MicSourceMode::SourceAudio, MicOption::sourceAudio()},
        {InputSourceMode::SDI, MicSourceMode::SourceAudio, MicOption::sourceAudio()},
        {InputSourceMode::AJA, MicSourceMode::SourceAudio, MicOption::sourceAudio()},
        {InputSourceMode::NDI, MicSourceMode::HardwareMic, hw},
        {InputSourceMode::AJA, MicSourceMode::HardwareMic, hw},
        {InputSourceMode::Hardware, MicSourceMode::SourceAudio, hw},
        {InputSourceMode::Hardware, MicSourceMode::HardwareMic, hw},
    };
    for (const auto& c : cases) {
        // The microphone source first, while a raw input is the camera (the webcam ignores it).
        camera(InputSourceMode::NDI);
        micSource(c.mic);
        camera(c.camera);
        if (c.camera == InputSourceMode::Hardware)
            micSource(c.mic); // switching to the webcam resets it; set what the case names
        EXPECT_EQ(now(), c.expected) << int(c.camera) << "/" << int(c.mic);
    }
}

TEST_F(MicrophoneSelectionTest, OptionsAreEqualByKindAndByTheMicrophonesIdAndName)
{
    SDKDeviceInfoStruct deskFlagged = desk;
    deskFlagged.isSelectedDevice = true;
    const SDKDeviceInfoStruct sameNameOtherID{QStringLiteral("mic-9"), desk.deviceName};
    EXPECT_EQ(MicOption::hardware(desk), MicOption::hardware(deskFlagged));
    EXPECT_EQ(std::hash<MicOption>{}(MicOption::hardware(desk)), std::hash<MicOption>{}(MicOption::hardware(deskFlagged)));
    EXPECT_NE(MicOption::hardware(desk), MicOption::hardware(sameNameOtherID));
    EXPECT_NE(MicOption::hardware(desk), MicOption::hardware(usb));
    EXPECT_NE(MicOption::hardware(desk), MicOption::sourceAudio());
    EXPECT_EQ(MicOption::sourceAudio(), MicOption::sourceAudio());
}

// The watch follows exactly what the value was read from.
TEST_F(MicrophoneSelectionTest, TheWatchTellsOfChangesOfWhatTheChoiceWasReadFromOncePerBurst)
{
    int told = 0;
    auto watch = MicrophoneSelectionViewModel::shared().observeSelection([&] { ++told; });
    auto& devices = DeviceModel::shared();

    // Webcam: the microphone source is not read.
    micSource(MicSourceMode::SourceAudio);
    test::drainMainThread();
    EXPECT_EQ(told, 0);
    // The client's microphone is: a burst tells once, on a later turn.
    devices.selectedMic = usb;
    devices.selectedMic = desk;
    EXPECT_EQ(told, 0) << "never inline";
    test::drainMainThread();
    EXPECT_EQ(told, 1);

    // A raw input with its own sound: the client's microphone is not read.
    camera(InputSourceMode::NDI);
    micSource(MicSourceMode::SourceAudio);
    test::drainMainThread();
    told = 0;
    devices.selectedMic = usb;
    test::drainMainThread();
    EXPECT_EQ(told, 0);
    micSource(MicSourceMode::HardwareMic);
    test::drainMainThread();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(now(), MicOption::hardware(usb));
    // Now it is.
    devices.selectedMic = desk;
    test::drainMainThread();
    EXPECT_EQ(told, 2);

    // Gone: nothing more.
    watch.reset();
    camera(InputSourceMode::Hardware);
    devices.selectedMic = usb;
    test::drainMainThread();
    EXPECT_EQ(told, 2);
}
