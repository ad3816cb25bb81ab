// What the meeting preview shows, from the camera source, the meeting, the
// local video, the operator's switch and the desktop gate: an input always
// shows its own preview, only the local camera honours the rest.

#include "videoin/preview/MeetingPreviewContent.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;

namespace {

using Mode = MeetingCameraSource;
using C = MeetingPreviewContent;

// The expected order is: any source but the camera gives its own input; then a meeting without a
// known participant whose video is on gives the name card; then the switch gives off; then another
// desktop gives paused; and what is left is the camera. For example {camera, true, true, false,
// true, false} meets three of these rules and must stop at the name card.
TEST(MeetingPreviewContentTest, TheFirstMatchingRuleWins)
{
    struct Case {
        const char* what;
        // Filled by position with five bools in a row, so two swapped values still compile. Keep
        // to the order given here when adding a row.
        MeetingPreviewFacts facts; // source, inMeeting, haveMe, videoOn, disabled, onActiveSpace
        C expected;
    };
    // Rows where several rules apply fix their order; rows with one rule fix that rule alone. With
    // haveMe false, videoOn is true and the card is still expected, so the video flag counts only
    // for a known participant.
    const Case cases[] = {
        {"no meeting, allowed, on the desktop: the camera", {Mode::camera, false, false, false, false, true}, C::camera},
        {"window on another desktop", {Mode::camera, false, false, false, false, false}, C::previewPaused},
        {"switched off, whatever the desktop", {Mode::camera, false, false, false, true, false}, C::previewOff},
        {"switched off on the desktop", {Mode::camera, false, false, false, true, true}, C::previewOff},
        {"in a meeting with the video off: the name card", {Mode::camera, true, true, false, false, true}, C::videoOffCard},
        {"the name card beats the switch and the desktop", {Mode::camera, true, true, false, true, false}, C::videoOffCard},
        {"in a meeting before the local participant is known", {Mode::camera, true, false, true, false, true}, C::videoOffCard},
        {"in a meeting with the video on: the camera", {Mode::camera, true, true, true, false, true}, C::camera},
        {"video on, switched off", {Mode::camera, true, true, true, true, true}, C::previewOff},
        {"video on, another desktop", {Mode::camera, true, true, true, false, false}, C::previewPaused},
        {"NDI in a meeting with the video off", {Mode::ndi, true, true, false, false, true}, C::ndiInput},
        {"NDI with previews off on another desktop", {Mode::ndi, false, false, false, true, false}, C::ndiInput},
        {"Blackmagic", {Mode::sdi, true, false, false, true, false}, C::sdiInput},
        {"AJA", {Mode::aja, false, false, false, false, true}, C::ajaInput},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since the loop carries on after a failed EXPECT and the line
        // number is the same for each row.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseMeetingPreviewContent(c.facts), c.expected);
    }
}

// The In-meeting settings page: the meeting plays no part; the settings
// window must be shown for the local camera to run.
TEST(MeetingPreviewContentTest, TheSettingsPagesPreviewNeedsTheSwitchTheWindowAndTheDesktop)
{
    struct Case {
        const char* what;
        MeetingPreviewFacts facts; // source, inMeeting, haveMe, videoOn, disabled, onActiveSpace
        // Passed beside the facts, because the meeting preview's choice does not depend on it.
        bool settingsShown;
        C expected;
    };
    // Here the order is input, switch, hidden window, other desktop, camera. The second row has
    // the same facts that give the name card in the meeting preview, yet expects the camera.
    // Another desktop gives settingsPreviewPaused, not previewPaused, because the two carry
    // different texts.
    const Case cases[] = {
        {"allowed, shown, on the desktop: the camera", {Mode::camera, false, false, false, false, true}, true, C::camera},
        {"in a meeting with the video off: still the camera", {Mode::camera, true, true, false, false, true}, true, C::camera},
        {"switched off beats everything", {Mode::camera, false, false, false, true, true}, true, C::previewOff},
        {"switched off, window hidden", {Mode::camera, false, false, false, true, false}, false, C::previewOff},
        {"settings window hidden", {Mode::camera, false, false, false, false, true}, false, C::previewUnavailable},
        {"hidden beats another desktop", {Mode::camera, false, false, false, false, false}, false, C::previewUnavailable},
        {"another desktop", {Mode::camera, false, false, false, false, false}, true, C::settingsPreviewPaused},
        {"NDI, whatever the rest", {Mode::ndi, false, false, false, true, false}, false, C::ndiInput},
        {"Blackmagic", {Mode::sdi, true, true, true, false, true}, true, C::sdiInput},
        {"AJA", {Mode::aja, false, false, false, false, true}, false, C::ajaInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseSettingsPreviewContent(c.facts, c.settingsShown), c.expected);
    }
}

// An input has a caption and no placeholder, a preview that is not running has a placeholder and
// no caption, and the camera and the name card have neither. The texts are compared whole, so a
// change of wording must be made here too.
TEST(MeetingPreviewContentTest, CaptionsAndPlaceholderTexts)
{
    struct Case {
        C content;
        const char* caption;
        const char* placeholder;
    };
    const Case cases[] = {
        {C::ndiInput, "NDI Input", ""},
        {C::sdiInput, "Blackmagic Input", ""},
        {C::ajaInput, "AJA Input", ""},
        {C::previewOff, "", "Preview off"},
        {C::previewPaused, "", "Preview paused — open MivoISO desktop"},
        {C::previewUnavailable, "", "Preview unavailable"},
        {C::settingsPreviewPaused, "", "Preview paused — switch to the desktop where MivoISO is open"},
        {C::camera, "", ""},
        {C::videoOffCard, "", ""},
    };
    for (const Case& c : cases) {
        // The paused texts hold a dash outside Latin-1, so they must be read as UTF-8; fromLatin1
        // would turn its three bytes into three characters. A null QString equals an empty one, so
        // either passes for "".
        EXPECT_EQ(inputPreviewCaption(c.content), QString::fromUtf8(c.caption));
        EXPECT_EQ(meetingPreviewPlaceholderText(c.content), QString::fromUtf8(c.placeholder));
    }
}

} // namespace
