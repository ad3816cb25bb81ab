// A card channel captured as an input, as the operator sees it in the Video
// tab on a real X server: with a two-channel AJA card plugged and channel
// 2's audio role connected through the AJA input bridge, the destination
// picker offers channel 2 disabled with the tooltip "In use as AJA Input"
// and channel 1 as usual. The test runs itself again as a child on the X
// platform of a private Xvfb; the screenshot is kept in the artifacts.

#include "OutputsViewsTestSupport.h"

#include "ui/outputs/OutputDevicePicker.h"

#include "misolib/SDIOutputs.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"
#include "videoin/AJAInputBridge.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace mivo::test {
namespace {

constexpr const char* kChildFlag = "MIVO_XVFB_CHILD";

// In the parent: runs this very test in a child process on a private Xvfb;
// true when this is the child, which then does the work.
bool runOnXvfb(const char* testName)
{
    if (qEnvironmentVariableIsSet(kChildFlag))
        return true;
    if (!XvfbServer::installed()) {
        ADD_FAILURE() << "Xvfb is not installed (scripts/deps.sh installs it)";
        return false;
    }
    XvfbServer xvfb;
    const QString display = xvfb.start(QSize(1350, 700));
    EXPECT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    if (display.isEmpty())
        return false;
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    // The X platform's session-bus client keeps a buffer until exit; this
    // code's own leaks are checked by its offscreen tests.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(testName)});
    const bool ended = child.waitForFinished(90'000);
    const QByteArray out = child.readAll();
    EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return false;
}

using AJAInputClaimXvfbTest = OutputsViewFixture;

TEST_F(AJAInputClaimXvfbTest, AChannelCapturedAsAnInputIsDisabledInUseAsAJAInputInTheDestinationPicker)
{
    if (!runOnXvfb("AJAInputClaimXvfbTest.*"))
        return;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    addOutputs(1);
    kinds.sdi->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 2, true});
    rt::ManualMediaClock clock(rt::MediaTimePoint{} + std::chrono::hours(1));
    auto bridge = std::make_shared<MISOAJAInputBridge>(std::make_shared<media::MediaCore>(), kinds.sdi, clock);
    model->cardInputClaim = [bridge](const QVariant& id, int channel) {
        return bridge->hasInputClaimForPersistentID(id, channel);
    };
    bridge->onClaimsChanged = [this] { model->updateStreamOutputList(); };
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(QStringLiteral("A1"), 2, kMISOMediaTypeAudio));
    drainMainThread();

    QWidget host;
    auto* picker = new ui::OutputDevicePicker(stream(0), *model, false);
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(picker);
    host.resize(420, 80);
    host.show();
    drainMainThread();

    auto* box = picker->picker();
    auto* items = qobject_cast<QStandardItemModel*>(box->model());
    ASSERT_TRUE(items);
    const auto& entries = model->streamOutputList.get();
    std::map<int, int> rowOfChannel;
    for (int row = 0; row < int(entries.size()); ++row)
        if (entries[std::size_t(row)]->valueForKey(QStringLiteral("persistentIDObject")).toString() == QLatin1String("A1"))
            rowOfChannel[entries[std::size_t(row)]->valueForKey(QStringLiteral("channelIndex")).toInt()] = row;
    ASSERT_EQ(rowOfChannel.size(), 2u);
    EXPECT_FALSE(items->item(rowOfChannel[2])->isEnabled());
    EXPECT_EQ(box->itemData(rowOfChannel[2], Qt::ToolTipRole).toString(), QStringLiteral("In use as AJA Input"));
    EXPECT_TRUE(items->item(rowOfChannel[1])->isEnabled());
    EXPECT_NE(box->itemData(rowOfChannel[1], Qt::ToolTipRole).toString(), QStringLiteral("In use as AJA Input"));
    box->showPopup();
    drainMainThread();
    EXPECT_TRUE(saveScreenshot(*box->view()->window(), QStringLiteral("aja-input-claim-picker")));
    box->hidePopup();

    // Released: the channel can be chosen again.
    bridge->disconnectAudioWithPersistentID(QStringLiteral("A1"), 2);
    drainMainThread();
    EXPECT_TRUE(items->item(rowOfChannel[2])->isEnabled());
    bridge->teardownAllInputs();
}

} // namespace
} // namespace mivo::test
