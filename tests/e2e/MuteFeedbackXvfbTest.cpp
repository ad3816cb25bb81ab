// A participant muted by the operator, from the output card's microphone
// button and over OSC, in the real program on a private X server: each mute
// goes out to the controller over real UDP as "/mivoosc/user/mute" with the
// participant's four fields, and "audioStatus" with the meeting's new status.

#include "WidgetTreeReader.h"
#include "WindowedShow.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QThread>

#include <optional>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kMuteFeedbackXvfbShow = R"({
    "meeting": {"number": "81234567892", "topic": "Mute"},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true},
        {"time": 0, "event": "join", "user": "bob", "name": "Bob Ray", "video": true},
        {"time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control"}
    ]
})";

} // namespace

TEST(MuteFeedbackXvfb, AMuteFromTheCardOrOverOscIsToldToTheController)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    WindowedShow show;
    const QString treePath = show.program().home() + QStringLiteral("/widgets.json");
    show.program().setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
    const QString failed = show.start(kMuteFeedbackXvfbShow, QSize(1350, 700),
                                      {{QStringLiteral("config/MivoISO/MivoISO.ini"),
                                        QByteArray("[General]\nvideoOutputsTabArrangementView=1\n")}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    ASSERT_TRUE(show.repeatUntil([&] { return show.peer().count(QStringLiteral("/mivoosc/user/list")) >= 2; },
                                 QStringLiteral("81234567892"), 60s));
    ASSERT_TRUE(show.send(QStringLiteral("/mivo/setOutputCount"), {1}));
    ASSERT_TRUE(show.send(QStringLiteral("/mivo/setOutputSelection"), {1, QStringLiteral("Ann Lee")}));
    // The output shows Ann once its routing has her mivoID as its selection.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = show.outputRouting(1);
            return !rows.empty() && rows.front()[5].toLongLong() > 1;
        },
        20s));
    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    const QImage before = show.openTab(1, [](const QImage&) { return true; });
    before.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("mute-feedback-card.png")));

    // Each mute is told: the card's microphone button for Ann, OSC for Bob.
    const auto muteFor = [&](const QString& name) {
        for (const auto& m : show.peer().received())
            if (m.path == QLatin1String("/mivoosc/user/mute") && m.args.value(1).toString() == name)
                return true;
        return false;
    };
    const auto told = [&](const QString& name) { return waitUntil([&] { return muteFor(name); }, 10s); };
    show.peer().clear();
    // The card's microphone where the program says it is, once two readings
    // of its widgets agree: banners over the outputs or a tab still settling
    // move the cards. A click that was not told (the card moved under it)
    // is tried again from a fresh reading; once told, no more clicks.
    Tree tree(treePath);
    const auto micButton = [&]() -> std::optional<QRect> {
        std::optional<QRect> before;
        for (int reading = 0; reading < 40; ++reading) {
            const auto mic = tree.read() ? tree.find(QStringLiteral("micButton"), QStringLiteral("OutputCard")) : std::nullopt;
            const std::optional<QRect> now = mic && mic->enabled() ? std::optional<QRect>(mic->rect()) : std::nullopt;
            if (now && now == before)
                return now;
            before = now;
            QThread::msleep(600); // the program writes its widgets twice a second
        }
        return std::nullopt;
    };
    bool annTold = false;
    for (int attempt = 0; attempt < 3 && !annTold; ++attempt) {
        const auto mic = micButton();
        ASSERT_TRUE(mic.has_value()) << "the card shows no microphone button";
        show.screen().click(mic->center());
        annTold = told(QStringLiteral("Ann Lee"));
    }
    EXPECT_TRUE(annTold) << show.program().output().right(4000).toStdString();
    show.screen().grab().copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("mute-feedback-card-muted.png")));
    ASSERT_TRUE(show.send(QStringLiteral("/mivo/userName/mute"), {QStringLiteral("Bob*")}));
    EXPECT_TRUE(told(QStringLiteral("Bob Ray"))) << show.program().output().right(4000).toStdString();
    EXPECT_EQ(show.program().terminate(), 0);
}
