// The 27 meeting device commands through the OSC engine, each with its table
// of arguments: what goes back to the client, the refusals, and what the
// simulated meeting client was told.

#include "SimHarness.h"

#include "videoin/devices/DeviceModel.h"

#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/sim/SimAudioSetting.h"
#include "mivosdk/sim/SimDevices.h"

#include <cmath>
#include <limits>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using Kind = mivosdk::sim::SimDevices::Kind;

namespace {

// Runs each command over the whole path: a message goes in through the OSC engine, the registered
// device model acts on it, and the test reads the answers from the wire, the refusals from the OSC
// log and the effect from the simulated client. The tests compare whole lists of replies and
// errors, so nothing from start-up or an earlier command may be left in the wire or the log.
class DeviceCommandsTest : public SimFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because everything below works on the simulated client. The
        // extra devices are added before the model is built, so that its first look at the client
        // already finds two cameras, two speakers and a background without a name.
        SimFixture::SetUp();
        client().plugCamera(QStringLiteral("cam-2"), QStringLiteral("Desk Camera"));
        client().list(Kind::Speaker).push_back({QStringLiteral("sim-speaker-2"), QStringLiteral("Headphones"), false});
        client().backgrounds.push_back(std::make_shared<mivosdk::sim::SimDevices::Item>(std::nullopt));
        useEngine();
        model_ = std::make_shared<DeviceModel>();
        DeviceModel::setShared(model_);
        model_->registerMessages();
        settle();
        // Whatever the start-up sent or logged is thrown away, otherwise the first command would
        // be credited with it.
        wire.clear();
        takeOscLog();
    }
    void TearDown() override
    {
        // Two references keep the model alive, this one and the shared one. Both are let go before
        // the base class takes the simulation down, so the fixture does not hold a model that
        // outlives its client.
        model_.reset();
        DeviceModel::resetShared();
        SimFixture::TearDown();
    }
    mivosdk::sim::SimDevices& client() { return sim().devices(); }

    struct Run {
        QStringList replies; // "/mivoosc/word [values]"
        QStringList errors;  // the OSC group's error lines
    };
    // Sends one command, lets it settle and returns what it caused. It empties both the wire and
    // the log on the way out, so consecutive calls do not see each other's results. The word is
    // given without its "/mivo/" prefix.
    Run send(const QString& word, OscValues args)
    {
        receive(QStringLiteral("/mivo/") + word, std::move(args));
        // A second on, the same refusal is written again instead of being counted as a repeat.
        settle(1100ms);
        Run r;
        // Refusals are compared by their log lines, so messages to the error address are not
        // counted as replies.
        for (const auto& m : wire)
            if (m.address != QStringLiteral("/mivoosc/oscErrors"))
                r.replies << m.address + QLatin1Char(' ') + renderOscValues(m.values);
        wire.clear();
        // Only log lines that begin with "1 " belong to the group wanted here. The two characters
        // are cut off, so "1 Got OSC Error x" is compared as "Got OSC Error x".
        for (const QString& line : takeOscLog())
            if (line.startsWith(QStringLiteral("1 ")))
                r.errors << line.mid(2);
        return r;
    }

    std::shared_ptr<DeviceModel> model_;
};

// The log puts this prefix before the text of a refusal, so the tables need to give only the text.
QString error(const QString& text) { return QStringLiteral("Got OSC Error ") + text; }

// One command with its exact outcome: empty lists mean that no reply or no error may appear. The
// check is optional and looks at the client and the model after the command has settled.
struct Row {
    const char* word;
    OscValues args;
    QStringList replies;
    QStringList errors;
    std::function<void(mivosdk::sim::SimDevices&, DeviceModel&)> check = {};
};

// NaN is neither below 0 nor above 100, so a range test made of those two comparisons alone would
// let it through; it needs a row of its own.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rows share one client and one model and run in order, so each starts from the state the
// earlier ones left. The microphone volume is set to 40, then 150, -0.5 and NaN are refused, and
// the later query still answers 40. Moving or inserting a row can change what the following ones
// should expect.
TEST_F(DeviceCommandsTest, EveryCommandWithItsArguments)
{
    // The OSC type is part of what is tested: for a microphone an int32 1 is an index, a string is
    // an ID, and a float 1.0 is refused although its value would fit.
    auto i = [](int v) { return OscValue::int32(v); };
    auto f = [](float v) { return OscValue::float32(v); };
    auto s = [](const char* v) { return OscValue::string(QString::fromLatin1(v)); };
    const QString volumeRange = error(QStringLiteral("volume must be a finite number from 0 to 100"));
    // A device reply holds index, count, ID, name and a selected flag, so [1, 2, "sim-mic-2", "USB
    // Headset", 0] is the second of two and not selected. Backgrounds and filters have no ID
    // field. Indexes start at 0, which makes 2 the first one refused in a list of two. The
    // capital-letter row shows that the command word is matched without regard to case.
    const Row rows[] = {
        // Microphones: the client's own microphone is not listed.
        {"listMicDevices", {}, {R"(/mivoosc/micDevices [0, 2, "sim-mic-1", "Built-in Microphone", 1])",
                                R"(/mivoosc/micDevices [1, 2, "sim-mic-2", "USB Headset", 0])"}, {}},
        {"LISTMICDEVICES", {}, {R"(/mivoosc/micDevices [0, 2, "sim-mic-1", "Built-in Microphone", 1])",
                                R"(/mivoosc/micDevices [1, 2, "sim-mic-2", "USB Headset", 0])"}, {}},
        {"setMicDevice", {i(1)}, {}, {}, [](auto& c, auto& m) {
             // A selection has to arrive on both sides, as the flag in the client's list and as
             // the model's selected record.
             EXPECT_TRUE(c.list(Kind::Mic)[1].isSelectedDevice);
             EXPECT_EQ(m.selectedMic.get().deviceId, QStringLiteral("sim-mic-2"));
         }},
        {"setMicDevice", {s("sim-mic-1")}, {}, {}, [](auto& c, auto&) { EXPECT_TRUE(c.list(Kind::Mic)[0].isSelectedDevice); }},
        {"setMicDevice", {i(-1)}, {}, {error("mic device index out of range")}},
        {"setMicDevice", {i(2)}, {}, {error("mic device index out of range")}},
        {"setMicDevice", {f(1.0f)}, {}, {error("no valid argument sent")}},
        {"setMicDevice", {s("mivo_virtual_mic")}, {}, {error("no mic with selected ID sent")}},
        {"getMicDevice", {}, {R"(/mivoosc/micDevice ["sim-mic-1", "Built-in Microphone"])"}, {}},
        {"setMicVolume", {f(40.0f)}, {}, {}, [](auto& c, auto&) { EXPECT_EQ(c.micVolume, 40.0f); }},
        {"setMicVolume", {i(40)}, {}, {error("set volume requires a Float argument")}},
        {"setMicVolume", {s("40")}, {}, {error("set volume requires a Float argument")}},
        {"setMicVolume", {f(150.0f)}, {}, {volumeRange}, [](auto& c, auto&) { EXPECT_EQ(c.micVolume, 40.0f); }},
        {"setMicVolume", {f(-0.5f)}, {}, {volumeRange}},
        {"setMicVolume", {f(kNaN)}, {}, {volumeRange}, [](auto& c, auto&) { EXPECT_EQ(c.micVolume, 40.0f); }},
        {"getMicVolume", {}, {"/mivoosc/micVolume [40]"}, {}},
        // Speakers.
        {"listSpeakerDevices", {}, {R"(/mivoosc/speakerDevices [0, 2, "sim-speaker-1", "Built-in Speakers", 1])",
                                    R"(/mivoosc/speakerDevices [1, 2, "sim-speaker-2", "Headphones", 0])"}, {}},
        {"setSpeakerDevice", {s("sim-speaker-2")}, {}, {}, [](auto& c, auto& m) {
             EXPECT_TRUE(c.list(Kind::Speaker)[1].isSelectedDevice);
             EXPECT_EQ(m.selectedSpeaker.get().deviceId, QStringLiteral("sim-speaker-2"));
         }},
        {"setSpeakerDevice", {s("nope")}, {}, {error("no speaker with selected ID sent")}},
        {"setSpeakerDevice", {i(2)}, {}, {error("speaker device index out of range")}},
        {"setSpeakerVolume", {f(20.5f)}, {}, {}, [](auto& c, auto&) { EXPECT_EQ(c.speakerVolume, 20.5f); }},
        {"setSpeakerVolume", {f(100.5f)}, {}, {volumeRange}},
        {"getSpeakerVolume", {}, {"/mivoosc/speakerVolume [20.5]"}, {}},
        {"getSpeakerDevice", {}, {R"(/mivoosc/speakerDevice ["sim-speaker-2", "Headphones"])"}, {}},
        // Cameras.
        {"listCameraDevices", {}, {R"(/mivoosc/cameraDevices [0, 2, "sim-camera-1", "Integrated Camera", 1])",
                                   R"(/mivoosc/cameraDevices [1, 2, "cam-2", "Desk Camera", 0])"}, {}},
        {"setCameraDevice", {i(1)}, {}, {}, [](auto& c, auto&) { EXPECT_TRUE(c.list(Kind::Camera)[1].isSelectedDevice); }},
        {"setCameraDevice", {i(5)}, {}, {error("camera device index out of range")}},
        {"setCameraDevice", {s("cam-9")}, {}, {error("no camera with selected ID sent")}},
        {"getCameraDevice", {}, {R"(/mivoosc/cameraDevice ["cam-2", "Desk Camera"])"}, {}},
        // Backgrounds: a nameless one is "NO NAME"; none selected answers nothing.
        {"getBackground", {}, {}, {}},
        {"listBackgrounds", {}, {R"(/mivoosc/backgrounds [0, 4, "Blur", 0])", R"(/mivoosc/backgrounds [1, 4, "Studio", 0])",
                                 R"(/mivoosc/backgrounds [2, 4, "Skyline", 0])", R"(/mivoosc/backgrounds [3, 4, "NO NAME", 0])"}, {}},
        {"setBackground", {i(1)}, {}, {}, [](auto& c, auto&) { EXPECT_TRUE(c.backgrounds[1]->selected); }},
        {"setBackground", {s("1")}, {}, {error("background needs an int for index (Int32)")}},
        {"setBackground", {i(4)}, {}, {error("background index out of range")}},
        {"getBackground", {}, {R"(/mivoosc/selectedBackground ["Studio"])"}, {}},
        // Filters.
        {"getFilter", {}, {}, {}},
        {"listFilters", {}, {R"(/mivoosc/filters [0, 3, "Sepia", 0])", R"(/mivoosc/filters [1, 3, "Black and White", 0])",
                             R"(/mivoosc/filters [2, 3, "Vintage", 0])"}, {}},
        {"setFilter", {i(2)}, {}, {}, [](auto& c, auto&) { EXPECT_TRUE(c.filters[2]->selected); }},
        {"setFilter", {f(2.0f)}, {}, {error("filter needs an int for index (Int32)")}},
        {"setFilter", {i(-1)}, {}, {error("filter index out of range")}},
        {"getFilter", {}, {R"(/mivoosc/selectedFilter ["Vintage"])"}, {}},
        // The four options (arguments are ignored).
        {"enableUsernameLabels", {i(7)}, {}, {}, [](auto& c, auto&) { EXPECT_TRUE(c.userNamesOnVideo); }},
        {"disableUsernameLabels", {}, {}, {}, [](auto& c, auto&) { EXPECT_FALSE(c.userNamesOnVideo); }},
        {"enableMirrorVideo", {}, {}, {}, [](auto& c, auto&) { EXPECT_TRUE(c.mirrorVideo); }},
        {"disableMirrorVideo", {}, {}, {}, [](auto& c, auto&) { EXPECT_FALSE(c.mirrorVideo); }},
        {"enableHDVideo", {}, {}, {}, [](auto& c, auto&) { EXPECT_TRUE(c.hdVideo); }},
        {"disableHDVideo", {}, {}, {}, [](auto& c, auto&) { EXPECT_FALSE(c.hdVideo); }},
        // Original sound is the meeting's switch (outside a meeting the client refuses it).
        {"enableOriginalSound", {}, {}, {}, [this](auto&, auto&) {
             // This record belongs to the audio settings and not to the device object handed to
             // the check, hence the captured fixture. Only the last entry counts, as earlier calls
             // stay in the list.
             EXPECT_EQ(sim().audioSetting().calls.last(), QStringLiteral("enableUseOriginalSound 1"));
         }},
        {"disableOriginalSound", {}, {}, {}, [this](auto&, auto&) {
             EXPECT_EQ(sim().audioSetting().calls.last(), QStringLiteral("enableUseOriginalSound 0"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(row.word), renderOscValues(row.args)).toStdString());
        const Run r = send(QString::fromLatin1(row.word), row.args);
        EXPECT_EQ(r.replies, row.replies);
        EXPECT_EQ(r.errors, row.errors);
        // Most rows have no check, and calling an empty std::function throws.
        if (row.check)
            row.check(client(), *model_);
    }
}

TEST_F(DeviceCommandsTest, RefusalsOfTheClientAndItsAbsence)
{
    // The client refuses a background: its error's description goes back.
    sim().injectResult(MivoSDKError_NoPermission, 1, QStringLiteral("useBGItem"));
    // Index 0 is within the list of four, so the refusal can only be the injected one and not the
    // range check.
    EXPECT_EQ(send(QStringLiteral("setBackground"), {OscValue::int32(0)}).errors,
              QStringList{error(QStringLiteral("got mivo error ") + MivoSDKErrorDescription(MivoSDKError_NoPermission)
                                + QStringLiteral(" when selecting background"))});
    // A camera chosen while a raw input is the meeting camera stays in the model.
    model_->activateNDIInput();
    // Calls recorded so far are dropped, so that a selectCamera found below could only come from
    // this command.
    client().calls.clear();
    EXPECT_TRUE(send(QStringLiteral("setCameraDevice"), {OscValue::int32(1)}).errors.isEmpty());
    EXPECT_EQ(model_->selectedCamera.get().deviceId, QStringLiteral("cam-2"));
    EXPECT_TRUE(client().calls.filter(QStringLiteral("selectCamera")).isEmpty());
    // Without device lists: the placeholder is listed; with no camera at all, nothing.
    client().listsAvailable = false;
    // The placeholder counts as a single selected entry, which gives index 0, count 1 and flag 1.
    EXPECT_EQ(send(QStringLiteral("listMicDevices"), {}).replies,
              QStringList{R"(/mivoosc/micDevices [0, 1, "", "No devices found", 1])"});
    // The lists are available again before the cameras are removed, because an available but empty
    // list is a different case from no list: it gives no reply at all instead of the placeholder.
    client().listsAvailable = true;
    client().list(Kind::Camera).clear();
    EXPECT_TRUE(send(QStringLiteral("listCameraDevices"), {}).replies.isEmpty());
    // Too few arguments never reach a setter.
    for (const char* word : {"setMicDevice", "setSpeakerVolume", "setCameraDevice", "setFilter"}) {
        const Run r = send(QString::fromLatin1(word), {});
        EXPECT_TRUE(r.replies.isEmpty()) << word;
        // Another kind of error line may appear here; what is ruled out is a complaint about an
        // index, since no index was sent.
        EXPECT_TRUE(r.errors.filter(QStringLiteral("index")).isEmpty()) << word;
    }
}

} // namespace
