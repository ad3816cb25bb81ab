// The meeting's devices in the real program: a private sound server whose
// sources and sinks the simulated meeting client offers as microphones and
// speakers, cameras that the scenario plugs in, and an OSC client that lists
// and selects them over UDP. A source loaded while the program runs is
// listed within a second.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kMeetingDevicesShow = R"({
  "meeting": {"number": "555000777", "topic": "Devices"},
  "events": [
    {"time": 0, "event": "cameraPlug", "id": "cam-desk", "name": "Desk Camera"}
  ]
})";

class MeetingDevicesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("desk"), 2, QStringLiteral("DeskSpeakers")}}));
        pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=studio_mic")});
        program.setOscPorts(rx, client.port());
        program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
        const QString show = writeFile(dir.filePath(QStringLiteral("show.json")), kMeetingDevicesShow);
        ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), show}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("[DM] Device enumeration complete"), 60s))
            << program.output().right(4000).toStdString();
    }

    // The replies to `word` that one request brings, once `done` holds for them.
    std::vector<OscTestPeer::Received> ask(const QString& word, const QString& reply,
                                           const std::function<bool(const std::vector<OscTestPeer::Received>&)>& done,
                                           const QVariantList& args = {}, std::chrono::milliseconds timeout = 20s)
    {
        std::vector<OscTestPeer::Received> got;
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            client.clear();
            EXPECT_TRUE(client.send(rx, QStringLiteral("/mivo/") + word, args));
            client.waitFor(QStringLiteral("/mivoosc/") + reply, 2s);
            waitUntil([] { return false; }, 100ms); // the rest of the answer
            got.clear();
            for (const auto& m : client.received())
                if (m.path == QStringLiteral("/mivoosc/") + reply)
                    got.push_back(m);
            if (done(got))
                return got;
        }
        return got;
    }
    // Whether a device of this id (for the sound server: its name) or name is listed.
    static bool lists(const std::vector<OscTestPeer::Received>& replies, const QString& idOrName)
    {
        return std::any_of(replies.begin(), replies.end(), [&](const auto& m) {
            return m.args.value(2).toString() == idOrName || m.args.value(3).toString() == idOrName;
        });
    }

    PulseAudioServer pulse;
    OscTestPeer client;
    const std::uint16_t rx = freeUdpPort();
    QTemporaryDir dir;
    Program program;
};

} // namespace

TEST_F(MeetingDevicesE2E, AnOscClientListsAndSelectsTheSoundServersDevicesAndTheCameras)
{
    // The sound server's source and sink; the client's own microphone is not offered.
    const auto mics = ask(QStringLiteral("listMicDevices"), QStringLiteral("micDevices"),
                          [](const auto& r) { return lists(r, QStringLiteral("studio_mic")); });
    ASSERT_TRUE(lists(mics, QStringLiteral("studio_mic"))) << program.output().right(3000).toStdString();
    for (const auto& m : mics)
        EXPECT_FALSE(m.args.value(3).toString().startsWith(QStringLiteral("mivo_virtual_")));
    const auto speakers = ask(QStringLiteral("listSpeakerDevices"), QStringLiteral("speakerDevices"),
                              [](const auto& r) { return lists(r, QStringLiteral("DeskSpeakers")); });
    ASSERT_TRUE(lists(speakers, QStringLiteral("DeskSpeakers")));

    // A source loaded now is listed within a second of its arrival.
    pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=booth_mic")});
    const auto loaded = std::chrono::steady_clock::now();
    const auto after = ask(QStringLiteral("listMicDevices"), QStringLiteral("micDevices"),
                           [](const auto& r) { return lists(r, QStringLiteral("booth_mic")); }, {}, 10s);
    ASSERT_TRUE(lists(after, QStringLiteral("booth_mic")));
    for (const auto& m : after) {
        if (m.args.value(2).toString() == QStringLiteral("booth_mic")) {
            EXPECT_LT(m.at - loaded, 1s) << "the answer that listed it came within a second";
        }
    }

    // Selected by id; the meeting's choice comes back.
    EXPECT_TRUE(client.send(rx, QStringLiteral("/mivo/setMicDevice"), {QStringLiteral("booth_mic")}));
    const auto chosen = ask(QStringLiteral("getMicDevice"), QStringLiteral("micDevice"), [](const auto& r) {
        return !r.empty() && r.front().args.value(0).toString() == QStringLiteral("booth_mic");
    });
    ASSERT_FALSE(chosen.empty());

    // The scenario's camera, selected by its position; a volume out of range is refused.
    const auto cameras = ask(QStringLiteral("listCameraDevices"), QStringLiteral("cameraDevices"),
                             [](const auto& r) { return lists(r, QStringLiteral("Desk Camera")); });
    ASSERT_TRUE(lists(cameras, QStringLiteral("Desk Camera")));
    int desk = -1;
    for (const auto& m : cameras)
        if (m.args.value(3).toString() == QStringLiteral("Desk Camera"))
            desk = m.args.value(0).toInt();
    EXPECT_TRUE(client.send(rx, QStringLiteral("/mivo/setCameraDevice"), {desk}));
    const auto camera = ask(QStringLiteral("getCameraDevice"), QStringLiteral("cameraDevice"), [](const auto& r) {
        return !r.empty() && r.front().args.value(0).toString() == QStringLiteral("cam-desk");
    });
    ASSERT_FALSE(camera.empty());
    EXPECT_TRUE(client.send(rx, QStringLiteral("/mivo/setSpeakerVolume"), {150.0f}));
    EXPECT_TRUE(client.waitFor(QStringLiteral("/mivoosc/oscErrors"), 10s));
    const auto volume = ask(QStringLiteral("getSpeakerVolume"), QStringLiteral("speakerVolume"),
                            [](const auto& r) { return !r.empty(); });
    ASSERT_FALSE(volume.empty());
    EXPECT_LE(volume.front().args.value(0).toFloat(), 100.0f);
    EXPECT_EQ(program.terminate(), 0);
}
