// The Meeting tab of the real program on a private X server, as a new user
// meets it: the scenario's meeting runs without the operator, the program
// signs in by the stand-in, and the operator joins from the window alone.
// The controls are found in the program's widget tree (MIVO_WIDGET_TREE),
// clicked and typed into key by key with XTest; the screen's pixels show the
// status line's colour. A wrong passcode puts its text under the meeting ID
// field; the right one dims the sheet under its spinner, closes it, turns
// the status line green and shows the in-meeting row; "Leave" leaves. No
// text of the tab is cut short without a tooltip at 1350 × 700. The
// screenshots are kept in the build's artifacts.

#include "WindowedShow.h"
#include "XDisplayDriver.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <optional>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kShow = R"({
    "meeting": {"number": "555000123", "passcode": "pw", "topic": "Front of house"},
    "localUser": {"name": "MivoISO Control", "role": "attendee"},
    "settings": {"connectDelay": 3},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "role": "host", "video": true}
    ]
})";

// One widget as the program reports it.
struct Shown {
    QJsonObject o;
    QString text() const { return o.value(QStringLiteral("text")).toString(); }
    QRect rect() const
    {
        return {o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(), o.value(QStringLiteral("w")).toInt(),
                o.value(QStringLiteral("h")).toInt()};
    }
};

class Tree {
public:
    explicit Tree(QString path) : path_(std::move(path)) {}
    // Reads the program's latest picture of its widgets.
    bool read()
    {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (!doc.isArray())
            return false;
        widgets_ = doc.array();
        return true;
    }
    // The first widget named `name` (and of `cls` when given) whose path holds `under`.
    std::optional<Shown> find(const QString& name, const QString& under = {}, const QString& cls = {}) const
    {
        for (const auto& v : widgets_) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("name")).toString() == name && o.value(QStringLiteral("path")).toString().contains(under) &&
                (cls.isEmpty() || o.value(QStringLiteral("class")).toString().endsWith(cls)))
                return Shown{o};
        }
        return std::nullopt;
    }
    // Waits (real time) until `pred` holds for a fresh reading.
    bool waitFor(const std::function<bool(const Tree&)>& pred, std::chrono::seconds timeout)
    {
        return waitUntil([&] { return read() && pred(*this); }, timeout);
    }
    // Visible widgets under `under` whose text is cut short without a tooltip.
    QStringList clippedWithoutTooltip(const QString& under) const
    {
        QStringList out;
        for (const auto& v : widgets_) {
            const QJsonObject o = v.toObject();
            const QString path = o.value(QStringLiteral("path")).toString() + QLatin1Char('/') + o.value(QStringLiteral("name")).toString();
            if (!path.contains(under) || o.value(QStringLiteral("toolTip")).toString().size())
                continue;
            if (o.value(QStringLiteral("clipped")).toBool() ||
                (o.value(QStringLiteral("cut")).toBool() && !o.value(QStringLiteral("text")).toString().isEmpty()))
                out << o.value(QStringLiteral("class")).toString() + QStringLiteral(" '") + o.value(QStringLiteral("name")).toString() +
                           QStringLiteral("': ") + o.value(QStringLiteral("text")).toString();
        }
        return out;
    }

private:
    QString path_;
    QJsonArray widgets_;
};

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

} // namespace

TEST(MeetingTabXvfb, ANewUserJoinsAndLeavesFromTheWindowAlone)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    WindowedShow show;
    Program& program = show.program();
    const QString treePath = program.home() + QStringLiteral("/widgets.json");
    program.setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
    program.setEnvironmentValue(QStringLiteral("MIVO_KEYCHAIN"), QStringLiteral("memory"));
    const QString failed = show.start(kShow);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    XDisplayDriver x(show.display());
    ASSERT_TRUE(x.isOpen());
    const QRect window = show.controlWindow();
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
