// A card channel captured as an input, as the operator sees it in the Video
// tab on a real X server: with a two-channel AJA card plugged and channel
// 2's audio role connected through the AJA input bridge, the destination
// picker offers channel 2 disabled with the tooltip "In use as AJA Input"
// and channel 1 as usual, in the table's picker and the card's; the
// pointer resting on the disabled entry shows that tooltip on screen. The test runs itself again as a child on the X
// platform of a private Xvfb; the screenshot is kept in the artifacts.

#include "OutputsViewsTestSupport.h"

#include "ui/outputs/OutputDevicePicker.h"

#include "misolib/SDIOutputs.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"
#include "videoin/AJAInputBridge.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>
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
    auto* table = new ui::OutputDevicePicker(stream(0), *model, false);
    auto* card = new ui::FillingOutputDevicePicker(stream(0), *model, true);
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(table);
    layout->addWidget(card);
    host.resize(420, 120);
    host.move(40, 40);
    host.show();
    drainMainThread();

    const auto& entries = model->streamOutputList.get();
    std::map<int, int> rowOfChannel;
    for (int row = 0; row < int(entries.size()); ++row)
        if (entries[std::size_t(row)]->destination().valueForKey(QStringLiteral("persistentIDObject")).toString() == QLatin1String("A1"))
            rowOfChannel[entries[std::size_t(row)]->destination().valueForKey(QStringLiteral("channelIndex")).toInt()] = row;
    ASSERT_EQ(rowOfChannel.size(), 2u);

    // Both forms: the captured channel cannot be chosen, and the pointer
    // resting on it in the open menu brings up the reason on screen.
    const std::vector<std::pair<QComboBox*, const char*>> forms{{table->picker(), "table"}, {card->picker(), "card"}};
    for (const auto& [box, form] : forms) {
        SCOPED_TRACE(form);
        auto* items = qobject_cast<QStandardItemModel*>(box->model());
        ASSERT_TRUE(items);
        EXPECT_FALSE(items->item(rowOfChannel[2])->isEnabled());
        EXPECT_TRUE(items->item(rowOfChannel[1])->isEnabled());
        EXPECT_NE(box->itemData(rowOfChannel[1], Qt::ToolTipRole).toString(), QStringLiteral("In use as AJA Input"));

        QToolTip::hideText();
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
        const QRect row = view->visualRect(items->index(rowOfChannel[2], 0));
        QCursor::setPos(view->viewport()->mapToGlobal(row.center()));
        // Qt's own hover delay, on a loaded machine: a generous deadline.
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10'000));
        EXPECT_EQ(QToolTip::text(), QStringLiteral("In use as AJA Input"));
        QTest::qWait(300); // the picture only: the tip's window painted on the X server
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(artifactsDir()).filePath(QStringLiteral("aja-input-claim-%1-picker.png").arg(QLatin1String(form))));
        box->hidePopup();
        QToolTip::hideText();
        drainMainThread();
    }

    // Released: the channel can be chosen again.
    bridge->disconnectAudioWithPersistentID(QStringLiteral("A1"), 2);
    drainMainThread();
    for (const auto& [box, form] : forms)
        EXPECT_TRUE(qobject_cast<QStandardItemModel*>(box->model())->item(rowOfChannel[2])->isEnabled()) << form;
    bridge->teardownAllInputs();
}

} // namespace
} // namespace mivo::test
