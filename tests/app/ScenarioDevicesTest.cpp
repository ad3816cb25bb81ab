// A scenario plugs simulated SDI devices in and pulls them out on the
// program's clock; the output library lists them meanwhile, and so do the
// output cards' destination popups and the audio device sheet's card inputs.

#include "app/AudioInputsTabStartup.h"
#include "app/MeetingClient.h"
#include "app/VirtualCameraStartup.h"

#include "ui/audio/AudioDeviceSheet.h"
#include "ui/audio/AudioTab.h"
#include "ui/audio/inputs/SourceAudioDeviceCheckbox.h"
#include "ui/controls/CustomPicker.h"
#include "ui/outputs/OutputDevicePicker.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/outputs/AudioManager.h"
#include "core/UserDefaults.h"
#include "core/media/MediaCore.h"
#include "misolib/VirtualAudioBackend.h"

#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/SDIOutputs.h"
#include "misolib/StandardKinds.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/sim/SimMeeting.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/rt/ReleasePool.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <map>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// Gives each test a new output library with the standard kinds, and counts the library's change
// notifications from then on.
class ScenarioDevicesTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        // The kinds are registered before setup() runs, and the observer is added after it, so
        // changes counts nothing from the start-up itself.
        kinds = registerStandardOutputKinds(MISOLib::sharedManager());
        MISOLib::sharedManager().setup();
        sub = NotificationCenter::shared().addObserver(
            QString::fromLatin1(MISOLibStreamOutputsChangedNotification), [this](const Notification&) { ++changes; });
    }
    void TearDown() override
    {
        // The observer goes first: it writes to this fixture, and the teardown below must not
        // reach it any more.
        sub = {};
        MISOLib::sharedManager().teardown();
        MivoSDK::setSharedSDK(nullptr);
        // Lets go of the kinds before the library they were registered with is reset.
        kinds = {};
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }

    bool install(const QByteArray& json, QString* error)
    {
        const QString path = dir.filePath(QStringLiteral("scenario.json"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(json);
        // Closed before the install, so that the whole text is on disk when the file is read. If
        // the file cannot be opened, the function returns false and leaves the error text as it
        // was.
        f.close();
        return installMeetingClient(path, error);
    }

    // The SDI destinations listed now, as "class:name".
    QStringList sdiDevices() const
    {
        // Keeps the library's own order, which the tests compare along with the names.
        QStringList out;
        for (const auto& d : MISOLib::sharedManager().availableDevices())
            if (const QString c = d->destination().className();
                c == QLatin1String("MISOLibBMDOutput") || c == QLatin1String("MISOLibAJAOutput"))
                out << c + QLatin1Char(':') + d->deviceName();
        return out;
    }

    QTemporaryDir dir;
    MISOLibStandardKinds kinds;
    Subscription sub;
    int changes = 0;
};

} // namespace

TEST_F(ScenarioDevicesTest, ScenarioPlugsAndUnplugsSimulatedSDIDevicesOnTheProgramClock)
{
    QString error;
    ASSERT_TRUE(install(R"({
      "meeting": {"number": "4242"},
      "events": [
        {"time": 2, "event": "sdiPlug", "maker": "bmd", "id": "700", "name": "Deck"},
        {"time": 3, "event": "sdiPlug", "maker": "aja", "id": "AJ1", "name": "Card A", "channels": 2, "uhd": false},
        {"time": 10, "event": "sdiUnplug", "maker": "bmd", "id": "0700"},
        {"time": 12, "event": "sdiUnplug", "maker": "aja", "id": "AJ1"}
      ]})",
                        &error))
        << error.toStdString();

    // The clock stands at 1.9 s, just short of the first event at 2 s.
    advance(1900ms);
    EXPECT_TRUE(sdiDevices().isEmpty());
    EXPECT_EQ(changes, 0);

    advance(100ms);
    EXPECT_EQ(sdiDevices(), QStringList{QStringLiteral("MISOLibBMDOutput:Deck")});
    EXPECT_EQ(changes, 1);
    // Held by the test across the unplugging, so the destination can still be asked about its
    // state afterwards.
    const auto deck = kinds.sdi->destinations(SDIMaker::BMD).at(0);
    EXPECT_EQ(deck->destination().persistentID(), 700u);
    EXPECT_TRUE(deck->destination().canAssign());

    advance(1s);
    EXPECT_EQ(sdiDevices(), (QStringList{QStringLiteral("MISOLibBMDOutput:Deck"), QStringLiteral("MISOLibAJAOutput:Card A (1)"),
                                         QStringLiteral("MISOLibAJAOutput:Card A (2)")}));
    // One notification per event, not per destination: the two-channel card adds two entries but
    // raises the count by one.
    EXPECT_EQ(changes, 2);
    for (const auto& r : kinds.sdi->destinations(SDIMaker::AJA).at(1)->destination().availableResolutions())
        EXPECT_LE(r.height, 1080) << "a card without UHD offers no UHD format";
    // The device list is the same objects between changes.
    EXPECT_EQ(kinds.sdi->destinations(SDIMaker::BMD).at(0), deck);

    // 3 s + 7 s reaches the unplug at 10 s. It names the deck "0700" although it was plugged in as
    // "700", and has to find it all the same.
    advance(7s);
    EXPECT_EQ(sdiDevices(), (QStringList{QStringLiteral("MISOLibAJAOutput:Card A (1)"), QStringLiteral("MISOLibAJAOutput:Card A (2)")}));
    EXPECT_EQ(changes, 3);
    // The removed device is out of the list, but the object still held here reports that its
    // hardware is gone.
    EXPECT_TRUE(deck->destination().amOrphaned());

    advance(2s);
    EXPECT_TRUE(sdiDevices().isEmpty());
    EXPECT_EQ(changes, 4);
}

TEST_F(ScenarioDevicesTest, TheDocumentedExampleBringsItsDevices)
{
    QString error;
    ASSERT_TRUE(installMeetingClient(QStringLiteral(MIVO_DOCS_DIR "/example-scenario.json"), &error))
        << error.toStdString();
    // The events after the operator's join wait for a ready SDK, which the program's start-up makes.
    const auto sim = mivosdk::sim::SimMeeting::currentPtr();
    ASSERT_TRUE(sim);
    // Lets the initialisation below make the SDK ready without an authorization step.
    sim->setRequireAuthorization(false);
    ASSERT_EQ(sim->initSDKWithParams({}), MivoSDKError_Success);
    advance(3s);
    EXPECT_EQ(sdiDevices(), (QStringList{QStringLiteral("MISOLibBMDOutput:Playout deck"),
                                         QStringLiteral("MISOLibAJAOutput:Studio card (1)"),
                                         QStringLiteral("MISOLibAJAOutput:Studio card (2)")}));
    // Now at 41 s: by then the example has pulled the deck out again, while both channels of the
    // card remain.
    advance(38s);
    EXPECT_EQ(sdiDevices(), (QStringList{QStringLiteral("MISOLibAJAOutput:Studio card (1)"),
                                         QStringLiteral("MISOLibAJAOutput:Studio card (2)")}));
}

TEST_F(ScenarioDevicesTest, DeviceEventsWithoutTheOutputLibraryAreSkipped)
{
    QString error;
    ASSERT_TRUE(install(R"({
      "meeting": {"number": "4242"},
      "events": [{"time": 1, "event": "sdiPlug", "maker": "bmd", "id": "700"}]})",
                        &error))
        << error.toStdString();
    // Taken away after the scenario was installed but before its event is due, so the event itself
    // has to cope with the lack.
    MISOLib::sharedManager().setSDIDevices(nullptr);
    advance(2s);
    EXPECT_TRUE(kinds.sdi->destinations(SDIMaker::BMD).empty());
    auto& log = MOSCLogging::sharedManager().model();
    // Queued lines only show up in messages() once drained.
    log.drainPending();
    bool said = false;
    for (const auto& m : log.messages())
        said = said || m->message.contains(QStringLiteral("bmd SDI device 700 not plugged in"));
    EXPECT_TRUE(said);
}

TEST_F(ScenarioDevicesTest, APluggedDeviceAppearsInAnOpenCardsDestinationPopupOnceItCloses)
{
    auto model = StreamManagerModel::create();
    auto stream = MISOStream::create(QStringLiteral("Cam 1"));
    model->append(stream);
    model->updateStreamOutputList();
    // Delivers the list update queued on the main thread, so the picker below starts from a filled
    // model.
    test::drainMainThread();
    ui::FillingOutputDevicePicker card(stream, *model, true);
    card.show();
    QString error;
    ASSERT_TRUE(install(R"({
      "meeting": {"number": "4242"},
      "events": [{"time": 2, "event": "sdiPlug", "maker": "bmd", "id": "700", "name": "Deck"}]})",
                        &error))
        << error.toStdString();
    // Reads the entries afresh at each call, as the picker may refill between the checks.
    auto titles = [&] {
        QStringList out;
        for (int i = 0; i < card.picker()->count(); ++i)
            out << card.picker()->itemText(i);
        return out;
    };
    // Without this, the check for a missing Deck would also pass on a popup that was never filled.
    ASSERT_FALSE(titles().isEmpty());
    EXPECT_FALSE(titles().contains(QStringLiteral("Deck")));
    // The operator has the menu open when the device comes: it shows up once the menu closes.
    card.picker()->showPopup();
    // Tells two failures apart: a device that never reached the model, and a popup that changed
    // while open.
    const std::size_t listedBefore = model->streamOutputList.get().size();
    advance(2s);
    test::drainMainThread();
    EXPECT_GT(model->streamOutputList.get().size(), listedBefore) << "the device did not reach the outputs model";
    EXPECT_FALSE(titles().contains(QStringLiteral("Deck"))) << "the open menu keeps its entries";
    card.picker()->hidePopup();
    // The held-back refill may be queued, so the main thread's work is run before the entries are
    // read.
    test::drainMainThread();
    EXPECT_TRUE(titles().contains(QStringLiteral("Deck")));
    // The stream is ended explicitly while the model and the card still exist.
    stream->destroy();
}

// The Audio tab's device sheet on its inputs side, with the program's
// video-input models over the plugged cards: each card input says how many
// channels its card really embeds.
TEST_F(ScenarioDevicesTest, TheAudioSheetListsEachCardInputWithTheChannelsItsCardEmbeds)
{
    QString error;
    ASSERT_TRUE(install(R"({
      "meeting": {"number": "4242"},
      "events": [
        {"time": 1, "event": "sdiPlug", "maker": "bmd", "id": "700", "name": "Deck"},
        {"time": 1, "event": "sdiPlug", "maker": "aja", "id": "AJ1", "name": "Card A", "channels": 2}
      ]})",
                        &error))
        << error.toStdString();
    // A backend without audio devices, so the rows counted below come from the cards alone.
    const auto backend = std::make_shared<MISOLibVirtualAudioBackend>(std::vector<MISOLibVirtualAudioBackend::DeviceSpec>{}, false);
    audioin::AudioInputCaptureManager::setShared(
        std::make_shared<audioin::AudioInputCaptureManager>(backend, media::MediaCore::sharedPtr()));
    installVirtualCamera();
    installAudioInputsTab();
    // The cards arrive after both installs, so the video-input models have to pick them up while
    // running.
    advance(1s);
    // Written before the tab is built, so the sheet opens on the view under test.
    UserDefaults::shared().setInteger(QString::fromLatin1(ui::AudioTab::kSelectedViewKey), 0);
    {
        // Declared before the tab and so destroyed after it; the inner scope ends both before the
        // services are reset.
        MISOAudioManager manager(backend);
        ui::AudioTab tab(manager);
        ui::CombinedAudioDeviceSheet* sheet = tab.openDeviceSheet();
        ASSERT_NE(sheet, nullptr);
        // Keyed by name, so the count of three also proves that the names differ: two rows with
        // one name would collapse into a single entry.
        std::map<QString, QString> shown; // name -> channel text
        for (auto* row : sheet->findChildren<ui::SourceAudioDeviceCheckbox*>())
            if (row->channelLabel())
                shown[row->nameLabel()->text()] = row->channelLabel()->text();
        EXPECT_EQ(shown.size(), 3u) << "the device and the card's two inputs";
        // The scenario's "channels": 2 means two SDI inputs on the card, not two audio channels;
        // each input shows the full embedded count.
        for (const auto& [name, text] : shown)
            EXPECT_EQ(text, QStringLiteral("%1 input channels").arg(kMISOLibSDIEmbeddedAudioChannels)) << name.toStdString();
        // Closes the sheet while the tab that opened it still exists.
        sheet->reject();
    }
    // Takes back the inputs side for the whole program, so tabs in later tests do not get it.
    ui::AudioTab::setInputsSide(std::nullopt);
    // The input bridges the models made go before the cards do.
    test::resetAllServices();
}
