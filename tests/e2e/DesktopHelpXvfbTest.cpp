// Two of the program's ways of helping the operator at the desktop, in the
// real program on a private X server at 1350 × 700, driven with XTest and
// read from the program's widget tree (MIVO_WIDGET_TREE):
// - while the program feeds the meeting microphone, the pointer resting on
//   the disabled microphone picker opens a popover 400 wide above it, clear
//   of the speaker row and the exit button; Escape closes it;
// - the OSC page's "Show in File Manager" shows the allow-list file through
//   the desktop: with no file manager on the session bus the list's folder
//   is opened with xdg-open (a stand-in on PATH notes what it was given).
// The screenshots are kept in the build's artifacts.

#include "TreeShow.h"
#include "WidgetTreeReader.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The operator starts the meeting as its host (so the exit button reads "End").
const QByteArray kHostedShow = R"({
    "meeting": {"number": "555000321", "topic": "Desk"},
    "localUser": {"name": "MivoISO Control", "role": "host"},
    "events": [
        {"time": 0, "event": "operator", "action": "start"},
        {"time": 1, "event": "join", "user": "ann", "name": "Ann Lee", "video": true}
    ]
})";

QByteArray document(const QJsonArray& stores) { return QJsonDocument(stores).toJson(QJsonDocument::Compact); }

class DesktopHelpXvfb : public TreeShow {
protected:
    void start(const std::vector<std::pair<QString, QByteArray>>& homeFiles)
    {
        TreeShow::start(kHostedShow, homeFiles);
        if (!IsSkipped() && !HasFatalFailure())
            ASSERT_EQ(window.width(), 1350);
    }
    void save(const QRect& area, const char* name)
    {
        show.screen().grab().copy(area).save(QDir(artifactsDir()).filePath(QString::fromLatin1(name)));
    }
};

} // namespace

TEST_F(DesktopHelpXvfb, TheManagedMicrophoneHintOpensAboveThePickerAndEscapeClosesIt)
{
    const QJsonObject inputs{{"audioManagementMode", "mivoIsoManaged"}, {"selectedInputDevices", QJsonArray{}}};
    start({{QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), document({QStringLiteral("audioInputStore"), compact(inputs)})}});
    if (IsSkipped() || HasFatalFailure())
        return;
    XDisplayDriver& x = *driver;
    Tree tree(treePath);
    const QString panel = QStringLiteral("MeetingPreviewAndControls");
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) {
        const auto mic = t.find(QStringLiteral("microphonePicker"), panel);
        return mic && !mic->enabled() && t.find(QStringLiteral("InMeetingExitMeetingButton")).has_value();
    }, 60s)) << "the panel in the meeting with the program's microphone";
    const QRect mic = tree.find(QStringLiteral("microphonePicker"), panel)->rect();
    const QRect speaker = tree.find(QStringLiteral("speakerPicker"), panel)->rect();
    const QRect exit = tree.find(QStringLiteral("InMeetingExitMeetingButton"))->rect();

    x.moveTo(mic.center());
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return t.find(QStringLiteral("hoverHint")).has_value(); }, 10s))
        << "no hint over the disabled picker";
    const QRect hint = tree.find(QStringLiteral("hoverHint"))->rect();
    save(window.united(hint), "microphone-hint-xvfb.png");
    EXPECT_EQ(hint.width(), 400);
    EXPECT_LE(hint.bottom(), mic.top()) << "the hint is not above the picker";
    EXPECT_FALSE(hint.intersects(speaker)) << "the hint covers the speaker row";
    EXPECT_FALSE(hint.intersects(exit)) << "the hint covers the exit button";
    EXPECT_TRUE(window.contains(hint)) << "the hint leaves the window";
    const auto text = tree.find(QStringLiteral("hoverHintText"));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->o.value(QStringLiteral("clipped")).toBool()) << "the hint's text is cut short";

    x.key("Escape");
    EXPECT_TRUE(tree.waitFor([](const Tree& t) { return !t.find(QStringLiteral("hoverHint")); }, 5s)) << "Escape left it open";
    // Away and back: it opens again, and goes with the pointer. (Two moves
    // in one breath would reach the program as one: the X client merges motion.)
    x.moveTo(window.topLeft() + QPoint(20, 300));
    QThread::msleep(300);
    x.moveTo(mic.center());
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return t.find(QStringLiteral("hoverHint")).has_value(); }, 10s));
    x.moveTo(window.topLeft() + QPoint(20, 300));
    EXPECT_TRUE(tree.waitFor([](const Tree& t) { return !t.find(QStringLiteral("hoverHint")); }, 5s)) << "still open after the pointer left";
    EXPECT_EQ(program.terminate(), 0);
}

TEST_F(DesktopHelpXvfb, ShowInFileManagerOpensTheAllowListsFolder)
{
    const QString list = program.home() + QStringLiteral("/lists/allow list.txt");
    const QString standIns = program.home() + QStringLiteral("/bin");
    const QString opened = program.home() + QStringLiteral("/opened");
    const QJsonObject osc{{"host", "127.0.0.1"},       {"txPort", 1234},         {"rxPort", 9090},
                          {"interface", QJsonValue()}, {"enabled", true},        {"oscBaudRate", 0},
                          {"oscPrepend", ""},          {"enableAllowList", false}, {"allowListURL", QUrl::fromLocalFile(list).toString(QUrl::FullyEncoded)},
                          {"disabledCommands", QJsonArray{}}};
    // No file manager answers on the session bus; xdg-open notes what it was asked to open.
    program.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + program.home() + QStringLiteral("/no-bus"));
    program.setEnvironmentValue(QStringLiteral("PATH"), standIns + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    start({{QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), document({QStringLiteral("oscStore"), compact(osc)})},
           {QStringLiteral("lists/allow list.txt"), "127.0.0.1"},
           {QStringLiteral("bin/xdg-open"), QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(opened).toUtf8()}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(QFile::setPermissions(standIns + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    XDisplayDriver& x = *driver;
    Tree tree(treePath);
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return t.find(QStringLiteral("SettingsButton")).has_value(); }, 60s));
    x.click(tree.find(QStringLiteral("SettingsButton"))->rect().center());
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return t.withText(QStringLiteral("OSC"), QStringLiteral("Settings")).has_value(); }, 10s));
    x.click(tree.withText(QStringLiteral("OSC"), QStringLiteral("Settings"))->rect().center());
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return t.find(QStringLiteral("allowListShow")).has_value(); }, 10s));
    const Shown button = *tree.find(QStringLiteral("allowListShow"));
    EXPECT_EQ(button.text(), QStringLiteral("Show in File Manager"));
    EXPECT_EQ(tree.clippedWithoutTooltip(QStringLiteral("allowList")), QStringList());
    EXPECT_EQ(tree.find(QStringLiteral("allowListFileName"))->text(), QStringLiteral("allow list.txt"));
    if (const auto settings = driver->windowRect(QStringLiteral("Settings")))
        save(*settings, "osc-allow-list-xvfb.png");

    x.click(button.rect().center());
    QByteArray asked;
    EXPECT_TRUE(waitUntil([&] {
        QFile f(opened);
        return f.open(QIODevice::ReadOnly) && !(asked = f.readAll()).isEmpty();
    }, 10s)) << "nothing was opened";
    EXPECT_EQ(QString::fromUtf8(asked).trimmed(), QUrl::fromLocalFile(program.home() + QStringLiteral("/lists")).toString(QUrl::FullyEncoded));
    EXPECT_EQ(program.terminate(), 0);
}
