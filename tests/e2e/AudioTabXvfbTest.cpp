// The Audio tab of the real program on a private X server, against a private
// PulseAudio with an eight- and a two-channel null sink. The operator chose
// the eight-channel sink in an earlier run, with channels 3 and 4 waiting for
// a participant (their rows carry a meter) and the others Off. Rosa speaks in
// the simulated meeting; the operator clicks the Audio tab and a show
// controller routes her to channel 3 over OSC. Two screenshots 300 ms apart
// (kept in the build's artifacts) show meter 3 lit and moving, meter 4 dark,
// and the orange "Live: ..." text in channel 3's row: what plays there is not
// what the row stores.

#include "WindowedShow.h"

#include "support/MeterBars.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <map>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kAudioTabXvfbShow = R"({
  "meeting": {"number": "555000391", "topic": "Audio tab"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "rosa", "name": "Rosa", "persistentId": "pid-rosa", "video": false},
    {"time": 1, "event": "join", "user": "bob", "name": "Bob", "persistentId": "pid-bob", "video": false},
    {"time": 2, "event": "speech", "user": "rosa", "duration": 600}
  ]
})";

// The settings document of the earlier run: the sink "ISO8" chosen (by its
// server name and description), channels 3 and 4 in Participant mode with no
// participant chosen yet, the others Off; the capture engine starts with the
// meeting, and the meeting's audio with it.
QByteArray storedDocument()
{
    QJsonArray nodes;
    for (int c = 0; c < 8; ++c)
        nodes.append(QJsonObject{{"audioMode", c == 2 || c == 3 ? 3 : 0}, {"selectionIndex", -1}});
    const QJsonObject device{{"deviceName", "ISO8"}, {"deviceID", 0}, {"deviceUID", "iso8"}, {"outputNodes", nodes}};
    const QJsonObject audio{{"devices", QJsonArray{device}}, {"sortOrder", "manual"}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    return QJsonDocument(QJsonArray{QStringLiteral("audioStore"), compact(audio), QStringLiteral("captureEngineStore"),
                                    compact(engine)})
        .toJson(QJsonDocument::Compact);
}

bool near(QRgb p, int r, int g, int b, int tolerance)
{
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance && std::abs(qBlue(p) - b) <= tolerance;
}

// The gauge's cover ("meter-bg"); its green, yellow and red are isGaugeLit's.
bool isCover(QRgb p) { return near(p, 58, 58, 60, 2); }

// The level bars in `area`: rectangles 3 to 8 pixels high and at least 40
// wide of gauge colour only, top to bottom.
std::vector<QRect> findMeters(const QImage& image, const QRect& area)
{
    std::map<std::pair<int, int>, QRect> open; // by (left, right)
    std::vector<QRect> done;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        std::map<std::pair<int, int>, QRect> next;
        if (y <= area.bottom()) {
            int start = -1;
            for (int x = area.left(); x <= area.right() + 1; ++x) {
                const bool gauge = x <= area.right() && (isCover(image.pixel(x, y)) || isGaugeLit(image.pixel(x, y)));
                if (gauge && start < 0)
                    start = x;
                if (!gauge && start >= 0) {
                    if (x - start >= 40) {
                        const auto key = std::make_pair(start, x - 1);
                        const auto it = open.find(key);
                        next[key] = it != open.end() ? it->second.united(QRect(start, y, x - start, 1))
                                                     : QRect(start, y, x - start, 1);
                    }
                    start = -1;
                }
            }
        }
        for (const auto& [key, r] : open)
            if (!next.count(key) && r.height() >= 3 && r.height() <= 8)
                done.push_back(r);
        open = std::move(next);
    }
    std::sort(done.begin(), done.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    return done;
}

// Orange ("fill-global-warning") ink in `r`: the live text.
int warningInk(const QImage& image, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 150 && qGreen(p) > 70 && qGreen(p) < qRed(p) - 50 && qBlue(p) < qGreen(p) / 2;
        }
    return n;
}

} // namespace

TEST(AudioTabXvfb, ChannelThreeRoutedOverOscLightsItsMeterAndShowsItsLiveText)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    if (!PulseAudioServer::available())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.start({{QStringLiteral("iso8"), 8, QStringLiteral("ISO8")}, {QStringLiteral("iso2"), 2, QStringLiteral("ISO2")}}));
    WindowedShow show;
    Program& program = show.program();
    program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
    program.setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
    const QString failed =
        show.start(kAudioTabXvfbShow, QSize(1600, 900), {{QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), storedDocument()}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("found a previously orphaned audio device - ISO8"), 60s))
        << program.output().right(4000).toStdString();

    // The Audio tab by a click: its one table shows the two metered rows.
    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    const QRect page = window.adjusted(0, 80, 0, -40);
    std::vector<QRect> meters;
    const QImage opened = show.openTab(2, [&](const QImage& shot) { return (meters = findMeters(shot, page)).size() == 2; });
    saveScreenArtifact(opened, window, QStringLiteral("audio-tab-xvfb-opened.png"));
    ASSERT_EQ(meters.size(), 2u) << "meters of channels 3 and 4 (screenshot audio-tab-xvfb-opened.png)";
    // Channel 3's row: from above its meter to halfway to channel 4's, left of the meter.
    const QRect before(QPoint(window.left(), meters[0].top() - 30),
                       QPoint(meters[0].left() - 1, (meters[0].bottom() + meters[1].top()) / 2));
    EXPECT_EQ(warningInk(opened, before), 0) << "a live text before any route";

    // A show controller routes Rosa to channel 3 (sent again until the
    // routing report names her there: she joins a moment after the start).
    OscTestPeer& peer = show.peer();
    const bool routed = show.repeatUntil(
        [&] {
            show.send(QStringLiteral("/mivo/userName/audioISO"), {QStringLiteral("Rosa"), 3});
            peer.clear();
            show.send(QStringLiteral("/mivo/getAudioRouting"));
            waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/audioRouting")) >= 8; }, 2s);
            for (const auto& m : peer.received())
                if (m.path == QLatin1String("/mivoosc/audioRouting") && m.args.size() >= 6 && m.args[2].toInt() == 3)
                    return m.args[5].toString() == QLatin1String("Rosa");
            return false;
        },
        QStringLiteral("555000391"), 90s);
    ASSERT_TRUE(routed) << program.output().right(4000).toStdString();

    // Her speech reaches the meter; then the two screenshots 300 ms apart.
    // (Channel 3's row has grown by its live text: the meters are found again.)
    QImage first, second;
    const bool lit = waitUntil(
        [&] {
            first = show.screen().grab();
            meters = findMeters(first, page);
            return meters.size() == 2 && litGaugePixels(first, meters[0]) > 0;
        },
        30s);
    if (!lit)
        saveScreenArtifact(first, window, QStringLiteral("audio-tab-xvfb-unlit.png"));
    ASSERT_TRUE(lit) << "meter 3 never lit (screenshot audio-tab-xvfb-unlit.png)";
    const QRect meter3 = meters[0], meter4 = meters[1];
    const QRect row3(QPoint(window.left(), meter3.top() - 30), QPoint(meter3.left() - 1, (meter3.bottom() + meter4.top()) / 2));
    // A pair 300 ms apart in which meter 3 is lit in both and moved: speech
    // holds a level now and then (at the top of the range, say), falls
    // silent between words, and on a loaded machine a tick can come late;
    // up to twenty pairs are taken for one that shows it.
    const auto moved = [&](const QImage& a, const QImage& b) {
        int changed = 0;
        for (int y = meter3.top(); y <= meter3.bottom(); ++y)
            for (int x = meter3.left(); x <= meter3.right(); ++x)
                changed += a.pixel(x, y) != b.pixel(x, y);
        return changed;
    };
    int changed = 0;
    const auto shows = [&] { return changed > 0 && litGaugePixels(first, meter3) > 0 && litGaugePixels(second, meter3) > 0; };
    for (int pair = 0; pair < 20 && !shows(); ++pair) {
        if (pair > 0)
            first = show.screen().grab();
        QThread::msleep(300);
        second = show.screen().grab();
        changed = moved(first, second);
    }
    saveScreenArtifact(first, window, QStringLiteral("audio-tab-xvfb-1.png"));
    saveScreenArtifact(second, window, QStringLiteral("audio-tab-xvfb-2.png"));

    EXPECT_GT(litGaugePixels(first, meter3), 0) << "meter 3 lit in the first screenshot";
    EXPECT_GT(litGaugePixels(second, meter3), 0) << "meter 3 lit in the second screenshot";
    EXPECT_GT(changed, 0) << "meter 3 moved between the screenshots";
    EXPECT_EQ(litGaugePixels(first, meter4), 0) << "meter 4 dark";
    EXPECT_EQ(litGaugePixels(second, meter4), 0) << "meter 4 dark";
    EXPECT_GT(warningInk(second, row3), 20) << "the live text in channel 3's row";
    const QRect row4(QPoint(window.left(), (meter3.bottom() + meter4.top()) / 2 + 1), QPoint(meter4.left() - 1, meter4.bottom() + 10));
    EXPECT_EQ(warningInk(second, row4), 0) << "no live text in channel 4's row";

    // The sink carries her on channel 3 alone.
    const auto s = pulse.record(QStringLiteral("iso8"), PulseAudioServer::defaultPositions(8), 1.0);
    std::vector<double> e(8);
    for (std::size_t i = 0; i < s.size(); ++i)
        e[i % 8] += double(s[i]) * s[i];
    for (auto& v : e)
        v = std::sqrt(v / double(std::max<std::size_t>(1, s.size() / 8))) * 32768.0;
    EXPECT_GT(e[2], 100.0) << "Rosa on channel 3";
    for (int c : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_LT(e[std::size_t(c)], 1.0) << "channel " << c + 1 << " under 1 LSB RMS";
    EXPECT_EQ(program.terminate(), 0);
}
