// The talkback settings that clean the capture: every change reaches the
// capture side with its log line, session or not, and switching echo
// cancellation on looks up the meeting's speaker among the outputs.

#include "TalkbackHarness.h"

#include "talkback/TalkbackCaptureSettings.h"

#include "support/LogTap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mivo;
using namespace mivo::test;

namespace {
// Adds nothing to the shared fixture. It gives these tests a suite name of their own, and TEST_F
// needs a class of that name.
class TalkbackCaptureSettingsTest : public TalkbackFixture {};
} // namespace

TEST_F(TalkbackCaptureSettingsTest, ChangesReachTheCaptureSideWithTheirLinesAndTheSpeakerDecidesTheFarEnd)
{
    // The three recorders and the speaker stand before the settings object, so they are destroyed
    // after it: the target's lambdas write into them by reference for as long as the settings can
    // call them.
    std::vector<std::pair<bool, float>> noise;
    std::vector<bool> echo;
    std::vector<std::uint32_t> reference;
    // Captured by reference below, so a step can swap the speaker and the next lookup sees the new
    // one. The id equals that of the second output while the names differ ("Desk" against "Desk
    // Speakers"), so a full name match could not find it.
    TalkbackCaptureSettings::Speaker speaker{QStringLiteral("desk"), QStringLiteral("Desk")};
    TalkbackCaptureSettings::Target target;
    target.setNoiseSuppression = [&](bool e, float l) { noise.emplace_back(e, l); };
    target.setEchoCancellation = [&](bool e) { echo.push_back(e); };
    target.setReferenceDevice = [&](std::uint32_t id) { reference.push_back(id); };
    target.speaker = [&] { return speaker; };
    // The wanted device stands second: a lookup that simply took the first output would report 12
    // instead of 13.
    target.outputs = [] {
        return std::vector<audioproc::OutputDeviceRecord>{{QStringLiteral("hdmi"), QStringLiteral("TV"), 12},
                                                          {QStringLiteral("desk"), QStringLiteral("Desk Speakers"), 13}};
    };
    TalkbackCaptureSettings settings(*model_, target);
    LogTap log;
    // Throws away what was logged so far, so the first step counts only its own line.
    log.take();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // An empty noise means the capture side must not hear about noise suppression at all, and an
    // empty reference means no device may be set. An empty echo is looser: the loop then leaves
    // the recorded echo calls unchecked.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<std::pair<bool, float>> noise; // what the capture side was given, if anything
        std::optional<bool> echo;
        std::optional<std::uint32_t> reference;
        int level;
        const char* line;
    };
    // The steps share one settings object and run in this order, each building on the state before
    // it: the 70.9 set while off is what "switched on" hands over as {true, 70.9}. Values reach
    // the capture side as stored, so 150 is not clamped and 70.9 keeps its fraction, while the log
    // line cuts it to 70%. The row after "off" needs that "off", or its switch to true would
    // change nothing.
    const Step steps[] = {
        {"the level moves while off", [&] { model_->settings().noiseSuppressionLevel = 70.9f; }, std::pair{false, 70.9f}, {}, {}, 3,
         "Talkback: noise suppression enabled=false level=70%"},
        {"switched on", [&] { model_->settings().noiseSuppressionEnabled = true; }, std::pair{true, 70.9f}, {}, {}, 3,
         "Talkback: noise suppression enabled=true level=70%"},
        {"a stored level beyond the range", [&] { model_->settings().noiseSuppressionLevel = 150.0f; }, std::pair{true, 150.0f}, {}, {}, 3,
         "Talkback: noise suppression enabled=true level=150%"},
        {"a level that is no number", [&] { model_->settings().noiseSuppressionLevel = nan; }, std::pair{true, nan}, {}, {}, 3,
         "Talkback: noise suppression enabled=true level=not a number%"},
        {"echo cancellation on, the speaker is ours", [&] { model_->settings().echoCancellationEnabled = true; }, {}, true, 13u, 3,
         "Talkback AEC: resolved speaker 'desk' → AudioDeviceID 13"},
        {"off", [&] { model_->settings().echoCancellationEnabled = false; }, {}, false, {}, 3, "Talkback: echo cancellation enabled=false"},
        {"on, the speaker is nowhere", [&] {
             // The speaker is swapped before the switch, because the lookup happens when
             // cancellation goes on. The switch itself still reaches the capture side; only the
             // reference is left unset, with a line at level 1 instead of 3.
             speaker = {QStringLiteral("nowhere"), QString()};
             model_->settings().echoCancellationEnabled = true;
         }, {}, true, {}, 1, "Talkback AEC: failed to resolve speaker 'nowhere' to AudioDeviceID — reference device not set"},
        {"off and on, the speaker has no id", [&] {
             // The step before left cancellation on, so it goes off first to make the second
             // assignment a real change. The recorder then holds false and true, which is why the
             // loop compares only the last entry.
             model_->settings().echoCancellationEnabled = false;
             speaker = {};
             model_->settings().echoCancellationEnabled = true;
         }, {}, true, {}, 1, "Talkback AEC: speaker deviceId is empty — reference device not set"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Without clearing, calls from earlier steps would count towards this one.
        noise.clear();
        echo.clear();
        reference.clear();
        s.change();
        if (s.noise) {
            // ASSERT rather than EXPECT: noise[0] below must not be read from an empty vector. A
            // failure here ends the whole test, as the later steps depend on this one.
            ASSERT_EQ(noise.size(), 1u);
            EXPECT_EQ(noise[0].first, s.noise->first);
            // NaN is unequal even to itself, so the float comparison would fail on a correct
            // result.
            if (std::isnan(s.noise->second))
                EXPECT_TRUE(std::isnan(noise[0].second));
            else
                EXPECT_FLOAT_EQ(noise[0].second, s.noise->second);
        } else {
            EXPECT_TRUE(noise.empty());
        }
        if (s.echo) {
            ASSERT_FALSE(echo.empty());
            EXPECT_EQ(echo.back(), *s.echo);
        }
        // Comparing whole vectors checks the number of calls too: {13} means set exactly once, and
        // an empty vector means never set.
        EXPECT_EQ(reference, s.reference ? std::vector<std::uint32_t>{*s.reference} : std::vector<std::uint32_t>{});
        EXPECT_EQ(LogTap::count(log.take(), s.level, QString::fromUtf8(s.line)), 1);
    }
}

// A session switches the capture side's cleaning on with the operator's
// settings and off at its end, and looks the speaker up again: here the
// sound server's first sink, which it numbers 0, is a reference like any
// other.
TEST_F(TalkbackCaptureSettingsTest, ASessionSwitchesTheCleaningAndTheFirstSinkIsAReference)
{
    std::vector<std::pair<bool, float>> noise;
    std::vector<bool> echo;
    std::vector<std::uint32_t> reference;
    TalkbackCaptureSettings::Target target;
    target.setNoiseSuppression = [&](bool e, float l) { noise.emplace_back(e, l); };
    target.setEchoCancellation = [&](bool e) { echo.push_back(e); };
    target.setReferenceDevice = [&](std::uint32_t id) { reference.push_back(id); };
    target.speaker = [] { return TalkbackCaptureSettings::Speaker{QStringLiteral("alsa_output.pci"), QStringLiteral("Built-in Audio")}; };
    target.outputs = [] {
        return std::vector<audioproc::OutputDeviceRecord>{{QStringLiteral("alsa_output.pci"), QStringLiteral("Built-in Audio"), 0},
                                                          {QStringLiteral("desk"), QStringLiteral("Desk Speakers"), 13}};
    };
    TalkbackCaptureSettings settings(*model_, target);
    model_->settings().noiseSuppressionLevel = 30.0f;
    model_->settings().noiseSuppressionEnabled = true;
    model_->settings().echoCancellationEnabled = true;
    // Comparing with {0} instead of testing the id for truth keeps "found, numbered 0" apart from
    // "nothing found", which would leave the vector empty.
    EXPECT_EQ(reference, std::vector<std::uint32_t>{0}) << "the switch found the first sink";
    // The three switches above already called the target outside a session. Dropping those calls
    // leaves only what the session start itself sends.
    noise.clear();
    echo.clear();
    reference.clear();
    LogTap log;
    log.take();

    enterMeeting();
    setOutputs(1);
    enableTalkback();
    ASSERT_TRUE(model_->isTalkbackSessionActive.get());
    // Nothing was changed since the clearing, so this single call is the session start passing on
    // the stored values.
    EXPECT_EQ(noise, (std::vector<std::pair<bool, float>>{{true, 30.0f}}));
    EXPECT_EQ(echo, std::vector<bool>{true});
    EXPECT_EQ(reference, std::vector<std::uint32_t>{0});
    EXPECT_EQ(LogTap::count(log.take(), 3, QStringLiteral("Talkback AEC: resolved speaker 'alsa_output.pci' → AudioDeviceID 0")), 1);

    noise.clear();
    echo.clear();
    // Switching talkback off ends the session. The capture side then gets false for both
    // cleanings, with the level still at the stored 30.
    model_->isTalkbackEnabled = false;
    run();
    EXPECT_FALSE(model_->isTalkbackSessionActive.get());
    EXPECT_EQ(noise, (std::vector<std::pair<bool, float>>{{false, 30.0f}}));
    EXPECT_EQ(echo, std::vector<bool>{false});
    EXPECT_TRUE(model_->settings().noiseSuppressionEnabled.get() && model_->settings().echoCancellationEnabled.get()) << "the settings stay as set";
}
