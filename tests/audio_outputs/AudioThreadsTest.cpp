// Routes, devices and video outputs change on the main thread while the
// simulated meeting's media pump delivers audio on its own thread and the
// virtual devices render on theirs (run under ThreadSanitizer as well).

#include "AudioTestSupport.h"

#include "mivosdk/sim/media/SimMedia.h"

using namespace mivo;
using namespace mivo::test;

namespace {

using Mode = MISOAudioChannelMode;

// Changes routes, streams and the active speaker for sixty rounds while audio is delivered and
// rendered on other threads. The sound itself is not examined: the value lies in the overlap of
// threads, backed by checks that blocks kept coming and that the replugged device is bound. Each
// round drains the main thread and waits for a media pass, so the changes are spread over the
// delivery.
class AudioThreads : public AudioFixture {
protected:
    std::shared_ptr<MISOLibAudioBackend> makeBackend() override
    {
        // Devices that render 10 ms blocks on a thread of their own.
        backend_ = std::make_shared<MISOLibVirtualAudioBackend>(
            std::vector<MISOLibVirtualAudioBackend::DeviceSpec>{{QStringLiteral("iso8"), QStringLiteral("ISO Eight"), 8},
                                                               {QStringLiteral("iso2"), QStringLiteral("ISO Two"), 2}},
            true);
        // Kept in backend_ as well, through which the test unplugs and replugs iso2.
        return backend_;
    }
};

TEST_F(AudioThreads, RoutesChangeWhileAudioFlows)
{
    startMeeting();
    const auto alice = addUser(QStringLiteral("Alice"));
    const auto bob = addUser(QStringLiteral("Bob"));
    settle();
    sim().setTalking(alice, true);
    sim().setTalking(bob, true);
    // The nodes below ask for German, so the meeting has to offer it.
    sim().media().setInterpretationLanguages({QStringLiteral("German")});
    sim().media().setRawDataRightHeld(true);
    sim().media().syncRoster();
    manager_->startAudio();
    ASSERT_TRUE(manager_->audioIsStarted());
    choose({QStringLiteral("iso8"), QStringLiteral("iso2")});

    auto model = StreamManagerModel::create();
    // The lambda holds its own reference to the model, which therefore lives at least until the
    // resolver is replaced at the end.
    MISOAudioDevice::setStreamModelResolver([model] { return model.get(); });
    auto a = MISOStream::create(QStringLiteral("A"));
    a->participant = MOSCParticipant::make(alice);
    model->append(a);
    manager_->setStreamModel(model);

    const Mode modes[] = {Mode::mix, Mode::participant, Mode::mixOfAllOutputs, Mode::mixOfUnassignedParticipants,
                          Mode::uniqueSpeaker, Mode::output, Mode::interpretation, Mode::off};
    // Taken before the first round, so the final check counts only blocks delivered since.
    const auto blocks = sim().media().blocksDelivered();
    for (int round = 0; round < 60; ++round) {
        auto nodes = device(0)->outputNodes();
        for (std::size_t c = 0; c < nodes.size(); ++c) {
            nodes[c]->setLanguage(QStringLiteral("German"));
            nodes[c]->setSelectionIndex(c % 2 ? int(alice) : 0);
            // Eight modes over eight channels, shifted by one each round: in round 3 channel index
            // 0 gets modes[3] and index 6 gets modes[1]. A mode thus moves between odd and even
            // channels and meets both selection indexes.
            nodes[c]->setMode(modes[(c + std::size_t(round)) % std::size(modes)]);
        }
        // Periods of three and two rounds bring up all four pairings within the first four rounds.
        a->audioMode = round % 3 == 0 ? MISOAudioMode::Mix : MISOAudioMode::ISO;
        a->mode = round % 2 ? MISOStreamInputMode::Participant : MISOStreamInputMode::ScreenShare;
        manager_->setActiveSpeakerUserID(round % 2 ? alice : bob);
        if (round == 20) { // one device leaves and comes back meanwhile
            backend_->unplug(QStringLiteral("iso2"));
            waitForRescan();
            backend_->plug({QStringLiteral("iso2"), QStringLiteral("ISO Two"), 2});
            waitForRescan();
        }
        if (round == 40) { // and the video outputs are replaced
            model->remove(a);
            a = MISOStream::create(QStringLiteral("B"));
            model->append(a);
        }
        drainMainThread();
        // Keeps the sixty rounds from finishing between two deliveries.
        ASSERT_TRUE(sim().media().waitForPasses(1));
    }
    EXPECT_GT(sim().media().blocksDelivered(), blocks + 30) << "audio flowed all along";
    EXPECT_TRUE(device(1)->device()) << "the replugged device is bound again";
    // Audio stops before the resolver and the streams go, so teardown does not compete with
    // delivery.
    manager_->stopAudio();
    MISOAudioDevice::setStreamModelResolver({});
    for (const auto& s : model->streams.get())
        s->destroy();
}

} // namespace
