// The output settings pages of the real program on a private X server
// (Xvfb), with a stored show: an SRT channel, and an output in Profile
// Picture mode with settings of its own. The program's screenshot hook opens
// a settings page, saves it into the artifacts and lists its visible texts.

#include "ProgramSupport.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"

#include "misolib/Resolution.h"
#include "misolib/SRTOutput.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The initials tile colour of the output's own settings.
const QColor kTile(40, 160, 90);

// Runs before the program starts, so the show is already on disk when it does. The function has to
// stay void, because ASSERT_FALSE returns from it without a value.
void storeShow(Program& program)
{
    // The SRT page is searched for these values as text, the port as "9710", the mode as "Caller"
    // and the key length as "AES-128", so a change here needs the same change in the test's list.
    MISOLibSRTOutputSettings s;
    s.ip_address = QStringLiteral("192.0.2.44");
    s.port = 9710;
    s.latency = 250;
    s.mode = SRTModeCaller;
    s.pbkeylen = SRTEncryptionKeyLengthAES128;
    s.passphrase = QStringLiteral("Stage0Pass1");
    s.streamID = QStringLiteral("iso/stage");
    auto channel = MISOLibSRTOutput::make(s, QStringLiteral("Stage feed"));
    // The archive is bytes, which JSON can't hold directly; base64 turns it into plain ASCII, so
    // Latin-1 loses nothing.
    const QJsonObject srt{{"outputs", QJsonArray{QString::fromLatin1(channel->archive().toBase64())}}};
    // The mode here, 6, differs from the 3 at the top level of the stream store, which tells the
    // output's own settings from the shared ones. The colour is stored as fractions of 255:
    // kTile's 40, 160, 90 become about 0.157, 0.627, 0.353, followed by an alpha of 1.
    const QJsonObject ownLoss{{"videoLossMode", 6},
                              {"profilePictureSize", 0.5},
                              {"profilePictureForceInitials", true},
                              {"profilePictureOverrideInitialsBgColor", true},
                              {"profilePictureInitialsBgColor",
                               QJsonArray{kTile.redF(), kTile.greenF(), kTile.blueF(), 1.0}},
                              {"profilePictureShowName", true}};
    const QJsonObject pp{{"name", "Cam PP"}, {"mode", 0}, {"enabled", true}, {"videoLoss", ownLoss}};
    // Taken from the same channel object as the srtStore entry, so the output and the channel list
    // agree.
    const QJsonObject onSrt{{"name", "Stage"}, {"mode", 2}, {"enabled", true}, {"outputStream", channel->output().archiveBase64()}};
    const QJsonObject streams{{"streams", QJsonArray{pp, onSrt}}, {"videoLossMode", 3}, {"perOutputVideoLossEnabled", true}};
    // One flat array in which each key is followed by its value.
    const QJsonArray document{QStringLiteral("srtStore"), compact(srt), QStringLiteral("streamStore"), compact(streams)};
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"),
                           QJsonDocument(document).toJson(QJsonDocument::Compact))
                     .isEmpty());
}

struct Shot {
    QImage image;
    // One entry per listed text, with three tab-separated fields: text, name and
    // "x,y,width,height".
    QStringList lines;
    // The first line whose text or name equals `what`; its rectangle.
    QRect find(const QString& what) const
    {
        for (const QString& l : lines) {
            const QStringList f = l.split(QLatin1Char('\t'));
            // The match is exact, case included, and lines without exactly three fields are passed
            // over. A last field of "10,20,300,24" gives a rectangle 300 wide and 24 high at (10,
            // 20).
            if (f.size() == 3 && (f[0] == what || f[1] == what)) {
                const QStringList r = f[2].split(QLatin1Char(','));
                return QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
            }
        }
        // A default QRect is null, which is how has() and the test recognise a missing entry.
        return {};
    }
    bool has(const QString& text) const { return !find(text).isNull(); }
};

// Each call runs a fresh program with its own stored show. Failures here are EXPECTs, since a
// function that returns a Shot can't use ASSERT; a picture that could not be loaded comes back as
// a null image, which the caller checks.
Shot photographPage(const QString& display, int page, const QString& name)
{
    Program program;
    storeShow(program);
    const QString path = artifactsDir() + QStringLiteral("/%1.png").arg(name);
    // A picture left by an earlier run would otherwise load and hide a failed screenshot.
    QFile::remove(path);
    program.setEnvironmentValue(QStringLiteral("DISPLAY"), display);
    // Makes Qt use its X11 plugin, so that DISPLAY decides where the window opens.
    program.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT"), path);
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_DELAY_MS"), QStringLiteral("6000"));
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_QUIT"), QStringLiteral("1"));
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_SETTINGS_PAGE"), QString::number(page));
    EXPECT_TRUE(program.start({})) << program.output().toStdString();
    // The 60 s limit has to cover the start of the program as well as the 6 s delay set above.
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("screenshot saved:"), 60s)) << program.output().right(3000).toStdString();
    program.terminate();
    Shot shot;
    shot.image = QImage(path);
    QFile texts(path + QStringLiteral(".txt"));
    // If the list can't be opened, lines stays empty and every find() returns a null rectangle.
    if (texts.open(QIODevice::ReadOnly))
        shot.lines = QString::fromUtf8(texts.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return shot;
}

} // namespace

TEST(OutputSettingsScreenshotE2E, TheStoredShowAppearsOnTheNDIAndSRTAndVideoLossPages)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    XvfbServer xvfb;
    // The server object has to outlive both photographs, as both runs draw on its display.
    const QString display = xvfb.start();
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();

    const Shot srt = photographPage(display, 5, QStringLiteral("settings-ndi-and-srt-xvfb"));
    ASSERT_FALSE(srt.image.isNull());
    // EXPECT keeps the loop going, so one run reports every missing text.
    for (const char* text : {"NDI output mode", "SRT Outputs Settings", "Channel Name", "Stage feed", "iso/stage",
                             "192.0.2.44", "9710", "250", "Caller", "AES-128", "Stage0Pass1", "Add Channel",
                             "H.264 Main (Most Compatible)"})
        EXPECT_TRUE(srt.has(QString::fromUtf8(text))) << text;

    const Shot loss = photographPage(display, 3, QStringLiteral("settings-video-loss-xvfb"));
    ASSERT_FALSE(loss.image.isNull());
    for (const char* text : {"Video loss settings", "Output", "Cam PP", "Profile Picture", "Profile picture size",
                             "Force initials for all participants", "Initials background color"})
        EXPECT_TRUE(loss.has(QString::fromUtf8(text))) << text;
    // The preview draws the output's own initials tile: 0.5 of the height, centred.
    const QRect preview = loss.find(QStringLiteral("VideoLossPreviewView"));
    ASSERT_FALSE(preview.isNull());
    // The factor is the stored profilePictureSize. In a 320 × 180 preview the side is 90 and the
    // tile starts 115 from the left, so the samples fall at 120 and 110, both at half height.
    // Staying 5 pixels from the edge keeps the inner sample away from the initials in the middle.
    const double side = 0.5 * preview.height();
    const QPoint insideTile(preview.x() + int((preview.width() - side) / 2) + 5, preview.y() + preview.height() / 2);
    const QPoint besideTile(preview.x() + int((preview.width() - side) / 2) - 5, preview.y() + preview.height() / 2);
    const QColor tile = loss.image.pixelColor(insideTile);
    // Each channel may be off by up to 6, so red passes from 34 to 46.
    EXPECT_NEAR(tile.red(), kTile.red(), 6);
    EXPECT_NEAR(tile.green(), kTile.green(), 6);
    EXPECT_NEAR(tile.blue(), kTile.blue(), 6);
    EXPECT_NEAR(loss.image.pixelColor(besideTile).red(), 36, 6) << "the frame's background";
}
