// A stream's output object: replacing it, its share cursor, its resolution.

#include "streams/ProcAmpLink.h"
#include "streams/StreamManagerModel.h"

#include "StreamsTestSupport.h"
#include "support/TestDisplay.h"

#include "misolib/OutputLane.h"
#include "misolib/SDIOutputs.h"
#include "misolib/StandardKinds.h"

#include "core/media/MediaCore.h"

#include <QScreen>

namespace mivo::test {
namespace {

using StreamOutputObjectTest = StreamKindsFixture;

// One stream goes through four replacements in turn: to an output without audio, back to one with
// audio, to one while following the default mode, and finally to the object it already has. Each
// step starts from the state the step before left, so the order matters.
TEST_F(StreamOutputObjectTest, AReplacedOutputHandsOverItsPictureAndAudioChoice)
{
    // All three callbacks write into one list. Comparing that list as a whole later checks the
    // order of the calls and also that nothing else was reported, such as a "new size" entry.
    std::vector<QString> recording;
    model->recordingOutputTypeChanged = [&](const MISOStreamPtr& st) { recording.push_back("new output " + st->name.get()); };
    model->recordingResolutionChanged = [&](const MISOStreamPtr& st) { recording.push_back("new size " + st->name.get()); };
    model->recordingStreamEnabledWritten = [&](const MISOStreamPtr& st) {
        recording.push_back(QStringLiteral("enabled %1").arg(st->enabled.get()));
    };
    auto first = network("Wide");
    // The first output must take audio, otherwise the later switch to Off would prove nothing
    // about losing it.
    ASSERT_TRUE(first && first->destination().acceptsAudio());
    auto s = MISOStream::create("Wide", first);
    model->append(s);
    drainMainThread();
    // The picture is fetched, edited and set back as a whole, and the same local copy is what the
    // replacement's picture is compared with later.
    auto picture = first->picture();
    picture.crop.scale = 1.4f;
    picture.nameTag.overlaySubtitle = QStringLiteral("Host");
    picture.nameTagZIndex = 3;
    first->setPicture(picture);
    // With the default mode off, the stream's own choice counts. ISO is the choice that has to
    // survive the stretch on an output without audio.
    s->useDefaultAudioMode.set(false);
    s->audioMode.set(MISOAudioMode::ISO);
    // Drops whatever the set-up reported, so the exact comparisons below cover the replacement
    // alone.
    recording.clear();
    std::vector<MISOLibStreamOutputPtr> followed; // the previous object of each replacement
    // The handler is set on the class, not on this stream, and holds references to the locals s
    // and followed. It therefore has to be taken out again before the test returns.
    ProcAmpLink::setPreviewReattacher([&](MISOStream& st, const MISOLibStreamOutputPtr& previous) {
        EXPECT_EQ(&st, s.get());
        followed.push_back(previous);
    });

    // To an output without audio: the choice is remembered, the audio goes off.
    s->setOutputStream(MISOLibStreamOutput::create());
    // Lets work queued for the main thread finish before the old object, the new object and the
    // list of followers are examined.
    drainMainThread();
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_EQ(followed, std::vector<MISOLibStreamOutputPtr>{first}) << "an open effects window follows";
    EXPECT_EQ(s->outputStream()->picture(), picture) << "the committed picture moves over";
    EXPECT_EQ(s->audioMode.get(), MISOAudioMode::Off);
    // The mode in force and the remembered choice are separate values: the first drops to Off
    // while the second keeps ISO for the next output with audio.
    EXPECT_EQ(s->lastManuallySelectedAudioMode.get(), MISOAudioMode::ISO);
    EXPECT_FALSE(s->acceptsAudio.get());
    // The route is looked up from the renderer's source to the lane of the stream's present
    // output, so a route still leading to the first object would not pass.
    EXPECT_TRUE(media::MediaCore::shared().routes()->video->connects(s->frameReceiver().source(),
                                                                      s->outputStream()->routes().laneEndpoint()))
        << "frames go to the new object";
    EXPECT_EQ(recording, (std::vector<QString>{"new output Wide"})) << "an active recording moves to a new file";
    // Writing false twice is deliberate. The second write changes nothing, yet must add its own
    // "enabled 0", which shows that the callback follows writes and not changes.
    s->enabled.set(false);
    s->enabled.set(false);
    s->enabled.set(true);
    EXPECT_EQ(recording, (std::vector<QString>{"new output Wide", "enabled 0", "enabled 0", "enabled 1"}))
        << "every write of enabled reaches the recording";

    // Back to an output with audio: the remembered choice returns.
    s->setOutputStream(network("Wide"));
    drainMainThread();
    EXPECT_EQ(s->audioMode.get(), MISOAudioMode::ISO);
    EXPECT_TRUE(s->acceptsAudio.get());

    // Following the default: the default mode applies.
    model->embeddedAudioDefaultModeProvider = [] { return MISOAudioMode::Mix; };
    // The remembered ISO is still there, so getting Mix shows that the provider's answer wins once
    // the stream follows the default. The mode is read without a drain and must be in place when
    // setOutputStream returns.
    s->useDefaultAudioMode.set(true);
    s->setOutputStream(network("Wide"));
    EXPECT_EQ(s->audioMode.get(), MISOAudioMode::Mix);

    // The same object again changes nothing.
    const auto changes = s->outputStreamChanges.get();
    // Assigning the current object must return early: treating it as a replacement would destroy
    // the very output the stream goes on using.
    s->setOutputStream(s->outputStream());
    EXPECT_EQ(s->outputStreamChanges.get(), changes);
    EXPECT_FALSE(s->outputStream()->isDestroyed());
    // The handler refers to locals of this test, so leaving it installed would let a later
    // replacement write into a list that no longer exists.
    ProcAmpLink::setPreviewReattacher(nullptr);
    followed.clear();
}

// The stream's route intent in the media core: its renderer's source feeds
// its output's lane; replacing the object moves the lane route and any
// embedded-audio route to the new object in one publication; removing the
// stream leaves nothing routed from its source.
TEST_F(StreamOutputObjectTest, ReplacingTheOutputMovesItsVideoAndAudioRoutesInOnePublication)
{
    auto& core = media::MediaCore::shared();
    auto first = network("Wide");
    auto s = MISOStream::create("Wide", first);
    model->append(s);
    drainMainThread();
    // The endpoint id is kept by itself because it is needed once more after the stream has been
    // destroyed.
    const media::EndpointId source = s->frameReceiver().source();
    EXPECT_TRUE(core.routes()->video->connects(source, first->routes().laneEndpoint()));
    EXPECT_EQ(core.descriptor(source)->name, "Wide");

    // Someone (the ISO audio manager) routes a voice into the embedded audio.
    auto voice = core.addAudioSource({"meeting-audio", media::Medium::Audio, media::Role::Source, "voice"});
    // The voice's route is published under an owner of its own, so the replacement has to carry
    // over a route that the stream did not make.
    ASSERT_TRUE(core.apply(core.newOwner(), {{}, {{voice->id(), first->embeddedAudio().endpoint(), {.gain = 0.5f}}}}).ok());

    // The second output is made before the generation is read, so anything published while making
    // it is not counted as part of the replacement.
    auto second = network("Wide");
    const auto generation = core.routes()->generation;
    s->setOutputStream(second);
    // One snapshot serves all the checks, taken with no drain after the replacement. Video and
    // audio are thus judged in the same publication, for example generation 8 if it was 7 before.
    const auto routes = core.routes();
    // One publication: the move of both routes, and the old object's own
    // routes (its Program stage to its destination) leaving with them.
    EXPECT_EQ(routes->generation, generation + 1);
    EXPECT_TRUE(routes->video->connects(source, second->routes().laneEndpoint()));
    EXPECT_FALSE(routes->video->feeds(first->routes().laneEndpoint()));
    // Stops the test if the new object has no audio endpoint, because the next check needs one to
    // look for the voice's route.
    ASSERT_TRUE(second->embeddedAudio().endpointIfMade());
    EXPECT_TRUE(routes->audio->connects(voice->id(), second->embeddedAudio().endpointIfMade()));
    EXPECT_FALSE(routes->audio->feeds(first->embeddedAudio().endpointIfMade()));
    // The route moves with its settings: the gain of 0.5 given on the first object is found again
    // on the second.
    EXPECT_FLOAT_EQ(routes->audio->from(voice->id())[0].route.settings.gain, 0.5f);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_FALSE(first->amRunning()) << "the replaced object stops at once; its threads are joined on a worker";

    // The stream leaves the model before it is destroyed, and the drain lets queued work finish
    // before its source is checked for leftover routes.
    model->remove(s);
    s->destroy();
    drainMainThread();
    EXPECT_TRUE(core.routes()->video->from(source).empty());
    // The core is shared, and the voice was added by the test and not by the stream, so the test
    // has to remove it itself.
    core.remove(voice->id());
}

// The sharer's pointer over a share: shown inside the last frame, hidden
// outside it, when stale (5 s, tested per frame) and when switched off.
TEST_F(StreamOutputObjectTest, TheShareCursorFollowsValidPositionsOnly)
{
    auto sharer = MOSCParticipant::make(16778240);
    // The share's id ties pointer data to this stream: the positions below carry 77 as their first
    // value, and the one sent with 78 must be ignored.
    sharer->shareSourceID.set(77);
    auto s = MISOStream::create("Share");
    model->append(s);
    drainMainThread();
    s->mode.set(MISOStreamInputMode::ScreenShare);
    s->participant.set(sharer);
    auto& rx = s->frameReceiver();
    const MISOLibCursorState& cursor = s->outputStream()->routes().lane().cursor();
    // An I420 picture holds a full-size luma plane and two quarter-size chroma planes: 1920 x 1080
    // x 3 / 2 = 3110400 bytes. The chroma planes start at 2073600 and 2592000, the second after
    // another 960 x 540 bytes.
    std::vector<std::uint8_t> planes(std::size_t(1920 * 1080 * 3 / 2), 16);
    MivoSDKYUVRawDataI420 frame;
    frame.setPicture(1920, 1080, planes.data(), planes.data() + 1920 * 1080, planes.data() + 1920 * 1080 + 960 * 540);
    // A frame has to come first, because its size is what pointer positions are measured against.
    rx.onRawDataReceived(&frame);

    // The last pixel inside the frame. Positions are stored as fractions of its size: 1919 / 1920
    // is about 0.9995 and 1079 / 1080 about 0.9991.
    rx.onShareCursorDataReceived({77, 1919, 1079});
    ASSERT_TRUE(cursor.visible.load());
    EXPECT_NEAR(cursor.x.load(), 0.9995f, 1e-4);
    EXPECT_NEAR(cursor.y.load(), 0.9991f, 1e-4);
    // Columns run from 0 to 1919, so 1920 is the first one outside although the row is valid. One
    // coordinate out of range is enough to hide the pointer.
    rx.onShareCursorDataReceived({77, 1920, 500});
    EXPECT_FALSE(cursor.visible.load()) << "outside the frame: hidden, not clamped";
    rx.onShareCursorDataReceived({77, -1, 5});
    EXPECT_FALSE(cursor.visible.load());

    rx.onShareCursorDataReceived({77, 100, 100});
    ASSERT_TRUE(cursor.visible.load());
    rx.onShareCursorDataReceived({78, 5, 5});
    EXPECT_TRUE(cursor.visible.load()) << "another share's pointer changes nothing";
    EXPECT_NEAR(cursor.x.load(), 100.f / 1920.f, 1e-6);
    // Age counts from the last position for this share. The frame at 4 s does not renew it, so 2 s
    // more make 6 s, past the limit of 5 s.
    advance(std::chrono::seconds(4));
    rx.onRawDataReceived(&frame);
    EXPECT_TRUE(cursor.visible.load()) << "4 s is not stale";
    advance(std::chrono::seconds(2));
    EXPECT_TRUE(cursor.visible.load()) << "without frames it stays";
    rx.onRawDataReceived(&frame);
    EXPECT_FALSE(cursor.visible.load()) << "6 s without a position: hidden at the next frame";

    // Shows the pointer again, since switching it off would prove nothing while it is still hidden
    // from the stale check.
    rx.onShareCursorDataReceived({77, 100, 100});
    ASSERT_TRUE(cursor.visible.load());
    MISOLib::sharedManager().propertiesModel().displayShareCursor.set(false);
    EXPECT_FALSE(cursor.visible.load()) << "switched off: hidden at once";
    rx.onShareCursorDataReceived({77, 100, 100});
    EXPECT_FALSE(cursor.visible.load());
    // The setting belongs to the shared manager, so it is turned on again for the steps that
    // follow.
    MISOLib::sharedManager().propertiesModel().displayShareCursor.set(true);

    rx.onShareCursorDataReceived({77, 100, 100});
    ASSERT_TRUE(cursor.visible.load());
    s->mode.set(MISOStreamInputMode::Participant);
    rx.onShareCursorDataReceived({77, 100, 100});
    EXPECT_FALSE(cursor.visible.load()) << "a camera shows no pointer";
}

// While auto-crop is on, each frame goes to the face-framing engine with
// the stream's settings, before the output takes it, with the crop of the
// output it goes to (a tap routed from the stream's source).
TEST_F(StreamOutputObjectTest, AutoCropIsFedEachFrameWithTheStreamsSettings)
{
    // Stands in for the face-framing engine and notes what each call received. It keeps the
    // address of the crop, not its values, so the test can tell whose crop was handed over.
    struct Engine final : StreamAutoCropIngest {
        void ingest(const media::VideoFrame& frame, const StreamAutoCropFeed& f, media::LivePose& crop) override
        {
            feeds.push_back(f);
            widths.push_back(frame.picture.width);
            crops.push_back(&crop);
        }
        std::vector<StreamAutoCropFeed> feeds;
        std::vector<int> widths;
        std::vector<media::LivePose*> crops;
    };
    auto engine = std::make_shared<Engine>();
    auto s = MISOStream::create("Faces");
    model->append(s);
    drainMainThread();
    s->setAutoCropIngest(engine);
    // A 64 x 36 picture in I420 takes 3456 bytes: 2304 for luma and 576 for each chroma plane,
    // which puts those planes at 2304 and 2880.
    std::vector<std::uint8_t> planes(std::size_t(64 * 36 * 3 / 2), 16);
    MivoSDKYUVRawDataI420 frame;
    frame.setPicture(64, 36, planes.data(), planes.data() + 64 * 36, planes.data() + 64 * 36 + 32 * 18);
    auto& rx = s->frameReceiver();

    rx.onRawDataReceived(&frame);
    EXPECT_TRUE(engine->feeds.empty()) << "auto-crop off: no engine";

    s->autoCropEnabled.set(true);
    s->autoCropTargetSize.set(0.4);
    // Both overscans are set but only the vertical extension is switched on, so the feed must
    // carry 0 across and 0.2 down.
    s->autoCropOverscanHorizontal.set(0.3);
    s->autoCropOverscanVertical.set(0.2);
    s->autoCropExtendVertical.set(true);
    s->autoCropResponsiveness.set(PAAutoCropResponsiveness::high);
    rx.onRawDataReceived(&frame);
    // The feed is read right after the frame with no drain, so the engine has to be called within
    // onRawDataReceived.
    ASSERT_EQ(engine->feeds.size(), 1u);
    const auto& f = engine->feeds[0];
    EXPECT_EQ(f.streamName, "Faces");
    EXPECT_TRUE(f.tracking);
    EXPECT_DOUBLE_EQ(f.targetSize, 0.4);
    EXPECT_DOUBLE_EQ(f.overscanX, 0.0) << "no horizontal extension: no horizontal overscan";
    EXPECT_DOUBLE_EQ(f.overscanY, 0.2);
    EXPECT_EQ(f.responsiveness, 2);
    EXPECT_EQ(engine->widths[0], 64);
    // Compares addresses: the engine must get the live crop of the output itself, since changes to
    // some other object would not reach that output.
    EXPECT_EQ(engine->crops[0], s->outputStream()->routes().livePose().get());

    frame.setBufferLen(100); // short: dropped before anything looks at it
    rx.onRawDataReceived(&frame);
    EXPECT_EQ(engine->feeds.size(), 1u);

    s->autoCropEnabled.set(false);
    // Restores a full-length picture. With the short one the count would stay at 1 whatever the
    // auto-crop switch does.
    frame.setPicture(64, 36, planes.data(), planes.data() + 64 * 36, planes.data() + 64 * 36 + 32 * 18);
    rx.onRawDataReceived(&frame);
    EXPECT_EQ(engine->feeds.size(), 1u);
}

// Output hardware that comes back restarts the outputs on it; a
// notification about another output object is not this stream's.
TEST_F(StreamOutputObjectTest, ReturningHardwareRestartsOnlyItsOwnOutputs)
{
    const MISOLibDisplay panel = testPanelDisplay();
    kinds.screens->addDisplay(panel);
    kinds.sdi->plug({SDIMaker::AJA, QStringLiteral("Studio card"), 0, QStringLiteral("AJA-1"), 2, false});
    drainMainThread();
    MISOLibStreamOutputPtr cardChannel;
    // Takes the first card channel in the device list and leaves it at that, whatever further ones
    // follow.
    for (const auto& d : MISOLib::sharedManager().availableDevices())
        if (d->destination().className() == QLatin1String("MISOLibAJAOutput") && !cardChannel)
            cardChannel = d;
    ASSERT_TRUE(cardChannel);
    auto onScreen = MISOStream::create("Stage", kinds.screens->makeOutput(panel.uuid, QStringLiteral("Stage")));
    auto onCard = MISOStream::create("Card", MISOLib::sharedManager().makeOutputWith(cardChannel, {}, QString()));
    auto bystander = MISOStream::create("Bystander");
    for (const auto& s : {onScreen, onCard, bystander})
        model->append(s);
    drainMainThread();
    // Empties the log, so that the counts below see only the lines written from the removal
    // onwards.
    takeLog();

    kinds.screens->removeDisplay(panel.uuid);
    kinds.sdi->unplug(SDIMaker::AJA, QStringLiteral("AJA-1"));
    // The loss is handled to the end before the hardware returns, so the streams meet a real
    // disconnection and then a return.
    drainMainThread();
    kinds.screens->addDisplay(panel);
    kinds.sdi->plug({SDIMaker::AJA, QStringLiteral("Studio card"), 0, QStringLiteral("AJA-1"), 2, false});
    drainMainThread();
    const auto lines = takeLog();
    // Each reconnection line must name its own stream exactly once. The zero counts look for the
    // other streams' names, which would turn up if a notification reached every stream.
    EXPECT_EQ(count(lines, 4, "[Stream] screenOutputReconnected: display restored for 'Stage'"), 1);
    EXPECT_EQ(count(lines, 4, "screenOutputReconnected: display restored for 'Card'"), 0);
    EXPECT_EQ(count(lines, 4, "for 'Bystander'"), 0);
    EXPECT_EQ(count(lines, 3, QStringLiteral("[Stream] ajaDeviceReconnected: AJA card returned for 'Card' \u2014 restarting stream")), 1);
    EXPECT_EQ(count(lines, 3, "ajaDeviceReconnected: AJA card returned for 'Stage'"), 0);
    EXPECT_TRUE(onScreen->outputStream()->amRunning());
    EXPECT_TRUE(onCard->outputStream()->amRunning());
    EXPECT_EQ(onScreen->acceptsAudio.get(), onScreen->outputStream()->destination().acceptsAudio());
}

} // namespace
} // namespace mivo::test
