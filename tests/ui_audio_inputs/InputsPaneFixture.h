/*
 * Wires up the models behind the audio inputs pane and publishes them as the shared instances, so
 * code that asks for a shared object meets the test's own. SetUp builds the routing managers and
 * the stream list before the inputs model, then gives the pane callbacks that read the fixture's
 * members. A test changes levels, outputs or sessionActive and the pane reads the new values
 * through those callbacks. Several callbacks capture the fixture itself, so TearDown replaces the
 * pane model before the members go.
 */
#pragma once
// The inputs pane's models without an engine: an inputs model whose inputs
// are records only (no capture), both routing managers, an output list, a
// talkback model that records the talk buttons' calls, levels a test sets,
// and the Audio tab selected.

#include "support/TestSupport.h"

#include "audio/inputs/VideoInputSources.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "ui/audio/AudioTableState.h"
#include "ui/audio/AudioTableStyles.h"
#include "ui/audio/inputs/AudioInputsPaneModel.h"
#include "ui/shell/Navigation.h"

#include <QApplication>

#include <map>

namespace mivo::test {

// Appends one text per call, such as "latch:Out 1", so a test can compare the order of calls as
// well as their kind.
class RecordingTalkback : public TalkbackOff {
public:
    QStringList calls;
    void latch(const MISOStream& s) override { calls << QStringLiteral("latch:") + s.name.get(); }
    void unlatch(const MISOStream& s) override { calls << QStringLiteral("unlatch:") + s.name.get(); }
};

class InputsPaneFixture : public CoreFixture {
protected:
    using DeviceID = audioin::AudioDeviceIdentifier;
    using Device = audioin::AudioInputDevice;

    void SetUp() override
    {
        CoreFixture::SetUp();
        // This setting outlives the fixture, which is why TearDown writes 250 back.
        ui::AudioTableCollapse::animationMilliseconds() = 0;
        // These states are shared between tests, so what an earlier test left in them is cleared
        // before the models are built.
        ui::AudioTableReorderState::shared().reset();
        ui::AudioInputsTableUIState::shared().reset();
        mic = std::make_shared<meetingmic::MeetingMicrophoneRoutingManager>();
        meetingmic::MeetingMicrophoneRoutingManager::setShared(mic);
        routing = std::make_shared<talkback::AudioInputRoutingManager>();
        talkback::AudioInputRoutingManager::setShared(routing);
        streams = StreamManagerModel::create();
        StreamManagerModel::setShared(streams);
        // The first callback reads the stream list at the time of the call, so outputs made later
        // need no new wiring. The second accepts every device.
        routing->setNeighbours({[this] {
                                    std::vector<QUuid> ids;
                                    for (const auto& s : streams->streams.get())
                                        ids.push_back(s->id);
                                    return ids;
                                },
                                [](const DeviceID&) { return true; }, [](const DeviceID& id) { return id.describe(); }});
        inputs = std::make_shared<meetingmic::AudioInputsViewModel>(*mic);
        meetingmic::AudioInputsViewModel::setShared(inputs);
        inputs->connectRouting({});
        // Channel choices made in the inputs model go on to the routing manager. The second
        // callback is left empty, so a call to it changes nothing here.
        inputs->setTalkbackRouting([this](const DeviceID& id, int n) { routing->configureDevice(id, n); },
                                   [](const DeviceID&, const DeviceID&) {});
        talkbackModel = std::make_shared<RecordingTalkback>();
        TalkbackViewModel::setShared(talkbackModel);
        sources = std::make_shared<audioin::ListedVideoInputSources>();
        audioin::VideoInputSources::setShared(sources);
        ui::AudioInputsPaneModel pane;
        // A channel without an entry reads as 0.0. Using find keeps a read from adding entries to
        // the map.
        pane.level = [this](const DeviceID& id, int channel) {
            auto it = levels.find({id.describe(), channel});
            return it == levels.end() ? 0.0f : it->second;
        };
        pane.isTalkbackSessionActive = [this] { return sessionActive.get(); };
        pane.hasSDKChannel = [](const QUuid&) { return true; };
        // Only sessionActive triggers the watcher; setLevel changes the map without telling
        // anyone. The caller holds the returned subscriptions.
        pane.watch = [this](std::function<void()> fn) {
            std::vector<Subscription> s;
            s.push_back(sessionActive.observe([fn](bool, bool) { fn(); }));
            return s;
        };
        ui::AudioInputsPaneModel::setShared(pane);
        ui::GlobalNavigationController::shared().selectedTab = ui::AppScreen::audio;
    }
    void TearDown() override
    {
        // Queued events run while the pane model and its callbacks are still in place.
        QApplication::processEvents();
        ui::AudioInputsPaneModel::setShared({});
        ui::AudioTableCollapse::animationMilliseconds() = 250;
        CoreFixture::TearDown();
    }

    // Outputs "Out 1".."Out n".
    void makeOutputs(int n)
    {
        // Replaces the whole list, so a second call does not add to the first and n = 0 leaves no
        // outputs. The sync follows the assignment because routing reads the ids from it.
        std::vector<MISOStreamPtr> list;
        for (int i = 1; i <= n; ++i)
            list.push_back(MISOStream::create(QStringLiteral("Out %1").arg(i)));
        streams->streams = list;
        routing->syncWithStreams();
    }
    // A sound-server input of `channels` channels, bound (connected) unless told.
    Device::Ptr addServerInput(const QString& name, int channels, bool connected = true)
    {
        // Ids count up from 41, so two inputs with the same name still differ in their number. An
        // unconnected input loses its device before it is added, so the model first meets it
        // unbound.
        auto d = Device::fromDevice(MISOLibAudioDevice::input(++nextID, name.toLower(), name, channels));
        if (!connected)
            d->device = nullptr;
        inputs->addAndConfigureInputDevice(d);
        return d;
    }
    void setLevel(const Device::Ptr& d, int channel, float level)
    {
        // The key must be built just as the pane's level callback builds it: the described id and
        // the channel.
        levels[{d->cachedAudioDeviceID.get().describe(), channel}] = level;
    }

    std::shared_ptr<meetingmic::MeetingMicrophoneRoutingManager> mic;
    std::shared_ptr<talkback::AudioInputRoutingManager> routing;
    std::shared_ptr<StreamManagerModel> streams;
    std::shared_ptr<meetingmic::AudioInputsViewModel> inputs;
    std::shared_ptr<RecordingTalkback> talkbackModel;
    std::shared_ptr<audioin::ListedVideoInputSources> sources;
    std::map<std::pair<QString, int>, float> levels;
    Observable<bool> sessionActive{false};
    std::uint32_t nextID = 40;
};

} // namespace mivo::test
