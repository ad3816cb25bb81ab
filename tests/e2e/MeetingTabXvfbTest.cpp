// The Meeting tab of the real program on a private X server, as a new user
// meets it: the scenario's meeting runs without the operator, the program
// signs in by the stand-in, and the operator joins from the window alone.
// The controls are found in the program's widget tree (MIVO_WIDGET_TREE),
// clicked and typed into key by key with XTest; the screen's pixels show the
// status line's colour. The passcode's eye is struck through while the
// passcode is masked and open once clicked. A wrong passcode puts its text
// under the meeting ID field; the right one dims the sheet under its
// spinner, closes it, turns the status line green and shows the in-meeting
// row; "Leave" leaves. No text of the tab is cut short without a tooltip at
// 1350 × 700. The operator also turns the meeting camera to an NDI source
// from the panel's pickers: the virtual camera follows, the panel's preview
// shows the source's live picture, and so does the return feed on the other
// tabs.
// The screenshots are kept in the build's artifacts.

#include "StandInPicture.h"
#include "TreeShow.h"
#include "WidgetTreeReader.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <optional>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kMeetingTabXvfbShow = R"({
    "meeting": {"number": "555000123", "passcode": "pw", "topic": "Front of house"},
    "localUser": {"name": "MivoISO Control", "role": "attendee"},
    "settings": {"connectDelay": 3},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "role": "host", "video": true}
    ]
})";

// The same meeting with an NDI source on the network.
const QByteArray kShowWithNDI = R"json({
    "meeting": {"number": "555000123", "passcode": "pw", "topic": "Front of house"},
    "localUser": {"name": "MivoISO Control", "role": "attendee"},
    "events": [
        {"time": 0, "event": "ndiAnnounce", "name": "STAGE (Cam 1)", "url": "127.0.0.1:5961"}
    ]
})json";

// Pixels of the status line's ink: red ("fill-global-error") or green ("fill-global-success").
int redInk(const QImage& image, const QRect& r)
{
    int n = 0;
    const QRect area = r.adjusted(-2, -2, 2, 2).intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 120 && qRed(p) > qGreen(p) + 70 && qRed(p) > qBlue(p) + 70;
        }
    return n;
}

int greenInk(const QImage& image, const QRect& r)
{
    int n = 0;
    const QRect area = r.adjusted(-2, -2, 2, 2).intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qGreen(p) > 100 && qGreen(p) > qRed(p) + 50 && qGreen(p) > qBlue(p) + 30;
        }
    return n;
}

class MeetingTabXvfb : public TreeShow {};

} // namespace

TEST_F(MeetingTabXvfb, ANewUserJoinsAndLeavesFromTheWindowAlone)
{
    start(kMeetingTabXvfbShow);
    if (IsSkipped() || HasFatalFailure())
        return;
    XDisplayDriver& x = *driver;
    // The window's first size (its menu bar above the 700 points of content).
    ASSERT_EQ(window.width(), 1350);
    ASSERT_GE(window.height(), 700);
    const auto save = [&](const char* name) {
        show.screen().grab().copy(window).save(QDir(artifactsDir()).filePath(QString::fromLatin1(name)));
    };
    const auto centre = [](const Shown& s) { return s.rect().center(); };

    // Signed in by the stand-in, the Meeting tab shows its four buttons.
    Tree tree(treePath);
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return t.find(QStringLiteral("Join Meeting"), QStringLiteral("MeetingTab")).has_value(); }, 60s))
        << program.output().right(3000).toStdString();
    QThread::msleep(500);
    ASSERT_TRUE(tree.read());
    EXPECT_EQ(tree.clippedWithoutTooltip(QStringLiteral("MeetingTab")), QStringList()) << "at 1350 x 700";
    const Shown status = *tree.find(QStringLiteral("meetingStatusText"));
    EXPECT_EQ(status.text(), QStringLiteral("Not in Meeting"));
    // The tab fades in after sign-in; on a slow machine the fade is still under way here.
    EXPECT_TRUE(waitUntil([&] { return redInk(show.screen().grab(), status.rect()) > 10; }, 10s))
        << "the status line in the error colour";
    save("meeting-tab-xvfb.png");

    // The join sheet; the number typed key by key, and a wrong passcode.
    x.click(centre(*tree.find(QStringLiteral("Join Meeting"), QStringLiteral("MeetingButtonGroup"))));
    const QString pane = QStringLiteral("Meeting Info pane");
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return t.find(QStringLiteral("Meeting ID"), pane, QStringLiteral("QLineEdit")).has_value(); }, 20s));
    x.click(centre(*tree.find(QStringLiteral("Meeting ID"), pane, QStringLiteral("QLineEdit"))));
    x.type(QStringLiteral("555 000 123"));
    x.click(centre(*tree.find(QStringLiteral("Passcode"), pane, QStringLiteral("QLineEdit"))));
    x.type(QStringLiteral("nope"));

    // The passcode's eye: struck through while masked (as the sheet opens), open once clicked.
    // `eye(t, tip)`: the passcode field's icon button with the tooltip `tip` (the eye, or "Clear").
    const auto eye = [&](const Tree& t, const QString& tip) -> std::optional<Shown> {
        for (const Shown& b : t.all(QStringLiteral("QLineEditIconButton")))
            if (b.o.value(QStringLiteral("path")).toString().endsWith(pane + QStringLiteral("/Passcode")) &&
                b.o.value(QStringLiteral("toolTip")).toString() == tip)
                return b;
        return std::nullopt;
    };
    // Read once the typed passcode is in: its clear button beside the eye, the eye moved to make room.
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) {
        return eye(t, QStringLiteral("Show passcode")).has_value() && eye(t, QStringLiteral("Clear")).has_value();
    }, 10s));
    const QRect eyeRect = eye(tree, QStringLiteral("Show passcode"))->rect();
    const QRect field = tree.find(QStringLiteral("Passcode"), pane, QStringLiteral("QLineEdit"))->rect();
    const QImage masked = show.screen().grab();
    masked.copy(field).save(QDir(artifactsDir()).filePath(QStringLiteral("join-sheet-eye-masked-xvfb.png")));
    masked.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("join-sheet-passcode-masked-xvfb.png")));
    x.click(eyeRect.center());
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return eye(t, QStringLiteral("Hide passcode")).has_value(); }, 10s))
        << "the eye shows the passcode";
    QImage open;
    EXPECT_TRUE(x.waitForScreen([&](const QImage& s) { return (open = s).copy(eyeRect) != masked.copy(eyeRect); }, 5s))
        << "the eye looks the same shown as masked";
    open.copy(field).save(QDir(artifactsDir()).filePath(QStringLiteral("join-sheet-eye-shown-xvfb.png")));
    EXPECT_GT(inkPixels(masked.copy(eyeRect)), 20) << "no eye while masked";
    EXPECT_GT(inkPixels(open.copy(eyeRect)), 20) << "no eye while shown";
    save("join-sheet-passcode-shown-xvfb.png");
    x.click(eyeRect.center()); // masked again
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return eye(t, QStringLiteral("Show passcode")).has_value(); }, 10s));
    ASSERT_TRUE(tree.waitFor([](const Tree& t) {
        const auto join = t.find(QStringLiteral("Join"), QStringLiteral("JoinSheetFooter"));
        return join && join->o.value(QStringLiteral("enabled")).toBool();
    }, 10s)) << "Join offered for the typed number";
    x.click(centre(*tree.find(QStringLiteral("Join"), QStringLiteral("JoinSheetFooter"))));
    const QString passcodeText =
        QStringLiteral("The meeting passcode is incorrect. Check the passcode from the invite and try again. (MivoSDKMeetingError: 4)");
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) {
        const auto error = t.find(QStringLiteral("Meeting ID error"), pane);
        return error && error->text() == passcodeText;
    }, 30s)) << "the wrong passcode's text under the meeting ID field";
    save("join-sheet-wrong-passcode-xvfb.png");
    EXPECT_EQ(tree.clippedWithoutTooltip(QStringLiteral("JoinMeetingSheet")), QStringList());

    // The right passcode: the spinner, then the sheet closes in the meeting.
    x.click(centre(*tree.find(QStringLiteral("Passcode"), pane, QStringLiteral("QLineEdit"))));
    x.key("a", true);
    x.type(QStringLiteral("pw"));
    x.click(centre(*tree.find(QStringLiteral("Join"), QStringLiteral("JoinSheetFooter"))));
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return t.find(QStringLiteral("BusySpinner")).has_value(); }, 10s))
        << "the spinner while joining";
    save("join-sheet-joining-xvfb.png");
    ASSERT_TRUE(tree.waitFor([](const Tree& t) {
        return !t.find(QStringLiteral("JoinMeetingSheet")) && t.find(QStringLiteral("inMeetingRow")).has_value();
    }, 30s)) << "the sheet closed and the in-meeting row appeared";
    const Shown connected = *tree.find(QStringLiteral("meetingStatusText"));
    EXPECT_EQ(connected.text(), QStringLiteral("Connected to: 555 000 123"));
    EXPECT_TRUE(x.waitForScreen([&](const QImage& s) { return greenInk(s, connected.rect()) > 10 && redInk(s, connected.rect()) == 0; }, 5s))
        << "the status line in the success colour";
    save("meeting-tab-in-meeting-xvfb.png");

    // Leave from the window.
    const auto leave = tree.find(QStringLiteral("InMeetingExitMeetingButton"));
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->text(), QStringLiteral("Leave"));
    x.click(centre(*leave));
    ASSERT_TRUE(tree.waitFor([](const Tree& t) {
        const auto s = t.find(QStringLiteral("meetingStatusText"));
        return s && s->text() == QStringLiteral("Not in Meeting") && !t.find(QStringLiteral("inMeetingRow"));
    }, 20s)) << "left the meeting";
    save("meeting-tab-left-xvfb.png");
    EXPECT_EQ(program.terminate(), 0);
}

TEST_F(MeetingTabXvfb, TheOperatorTurnsTheMeetingCameraToAnNDISourceFromThePickers)
{
    start(kShowWithNDI);
    if (IsSkipped() || HasFatalFailure())
        return;
    XDisplayDriver& x = *driver;
    const QString panel = QStringLiteral("MeetingPreviewAndControls");
    Tree tree(treePath);
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return t.find(QStringLiteral("inputSourcePicker"), panel).has_value(); }, 60s))
        << program.output().right(3000).toStdString();
    EXPECT_EQ(tree.find(QStringLiteral("inputSourcePicker"), panel)->text(), QStringLiteral("Webcam"));
    show.screen().grab().copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("meeting-tab-pickers-xvfb.png")));

    // A picker takes the keyboard once its menu is closed: the arrow keys
    // choose the next enabled entry. The tab may still be fading in at the
    // first try, so a choice that shows nothing is made again.
    const auto chooseNext = [&](const QString& picker, const QString& then, const QString& shows) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            x.click(tree.find(picker, panel)->rect().center());
            QThread::msleep(300);
            x.key("Escape");
            QThread::msleep(200);
            x.key("Down");
            if (tree.waitFor([&](const Tree& t) {
                    const auto shown = t.find(then, panel);
                    return shown && shown->text() == shows;
                }, 10s))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(chooseNext(QStringLiteral("inputSourcePicker"), QStringLiteral("ndiSourcePicker"), QStringLiteral("None")))
        << "the NDI source row replaces the camera row";
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("activeVideoSource changed: 0 → 1"), 10s)) << "the virtual camera takes NDI";

    // Down skips the machine's header to its one source.
    ASSERT_TRUE(chooseNext(QStringLiteral("ndiSourcePicker"), QStringLiteral("ndiSourcePicker"), QStringLiteral("Cam 1")));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("[NDI-VM] connectToSource mediaType=video"), 10s));

    // The source's live picture in the panel's preview: two grabs 500 ms
    // apart, the stand-in's counter counted on and its bar moved there.
    const auto livePicture = [&](const QString& under, const char* first, const char* later) {
        const QString preview = QStringLiteral("MeetingVideoPreview");
        if (!tree.waitFor([&](const Tree& t) { return t.find(preview, under).has_value(); }, 20s))
            return testing::AssertionFailure() << "no preview under " << under.toStdString();
        const TwoGrabs grabs = grabUntilCountedOn(show.screen(), tree.find(preview, under)->rect(), 20s);
        grabs.first.copy(window).save(QDir(artifactsDir()).filePath(QString::fromLatin1(first)));
        grabs.later.copy(window).save(QDir(artifactsDir()).filePath(QString::fromLatin1(later)));
        if (grabs.countedOn())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "in " << under.toStdString() << ": " << grabs.describe() << " (screenshots in the artifacts)";
    };
    EXPECT_TRUE(livePicture(panel, "meeting-tab-ndi-source-xvfb.png", "meeting-tab-ndi-source-later-xvfb.png"));

    // The Video tab: the panel is gone, the bottom bar's return feed shows
    // the same input live, its feed kept while the panel's view let go.
    const QString returnFeed = QStringLiteral("ReturnFeed");
    show.openTab(1, [&](const QImage&) {
        return tree.read() && tree.find(QStringLiteral("MeetingVideoPreview"), returnFeed) &&
               !tree.find(QStringLiteral("MeetingVideoPreview"), panel);
    });
    EXPECT_TRUE(livePicture(returnFeed, "return-feed-ndi-source-xvfb.png", "return-feed-ndi-source-later-xvfb.png"));
    EXPECT_EQ(program.terminate(), 0);
}
