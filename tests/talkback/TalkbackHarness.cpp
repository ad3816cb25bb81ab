/*
 * Builds a complete talkback environment for one test and takes it apart again. SetUp puts fresh
 * shared objects in place first and installs the model on them last; TearDown lets go of the model
 * first, because it was given the media core as a bare pointer. In between, the helpers change the
 * simulated meeting, the outputs and the talkback switch, and run() advances the clock and serves
 * the main thread so that the answers arrive. The fake ducking and gating objects work by
 * reference on fields of FakeAudioSide, which therefore has to outlive them.
 */
#include "TalkbackHarness.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include "misolib/MISOLib.h"
#include "misolib/ScreenOutput.h"

#include <QCoreApplication>

namespace mivo::test {

namespace {

// Counts into the audio side's field, so the number survives the gating itself. Back at 0 after a
// session means that every activate was matched by a deactivate.
class CountingGating : public TalkbackVoiceGating {
public:
    explicit CountingGating(int& running) : running_(running) {}
    void activate() override { ++running_; }
    void deactivate() override { --running_; }

private:
    int& running_;
};

// Holds a reference, not a copy: a test may change the ducked set in mid-session and the next
// query returns the new one.
class ReportingDucking : public TalkbackDucking {
public:
    explicit ReportingDucking(const QSet<QString>& ducked) : ducked_(ducked) {}
    QSet<QString> duckedChannelIDs() const override { return ducked_; }

private:
    const QSet<QString>& ducked_;
};

} // namespace

std::unique_ptr<TalkbackDucking> FakeAudioSide::makeDucking() { return std::make_unique<ReportingDucking>(ducked); }

std::unique_ptr<TalkbackVoiceGating> FakeAudioSide::makeVoiceGating(TalkbackDucking&)
{
    return std::make_unique<CountingGating>(gatingsRunning);
}

void TalkbackFixture::SetUp()
{
    SimFixture::SetUp();
    MISOLib::resetShared();
    useEngine();
    streams_ = StreamManagerModel::create();
    StreamManagerModel::setShared(streams_);
    ui_ = std::make_shared<MOSCMeetingUIManager>();
    MOSCMeetingUIManager::setShared(ui_);
    audio_ = std::make_shared<FakeAudioSide>();
    core_ = std::make_unique<media::MediaCore>();
    // The audio side and the core must exist by now. audioSideForModel() is virtual, so a derived
    // fixture can hand in another audio side here.
    model_ = TalkbackModel::install({audioSideForModel(), core_.get()});
    model_->registerMessages();
    // Setup lines are dropped, so a test's first look at the log shows only its own.
    takeLog();
}

void TalkbackFixture::TearDown()
{
    TalkbackViewModel::resetShared();
    model_.reset();
    drainMainThread();
    for (const auto& s : streams_->streams.get())
        s->destroy();
    streams_->streams = std::vector<MISOStreamPtr>{};
    StreamManagerModel::setShared(nullptr);
    streams_.reset();
    MOSCMeetingUIManager::resetShared();
    ui_.reset();
    // Work queued by the teardown so far still runs while core_ exists.
    drainMainThread();
    core_.reset();
    MISOLib::resetShared();
    SimFixture::TearDown();
}

void TalkbackFixture::enterMeeting()
{
    startMeeting();
    ui_->updateMeetingStatus(MivoSDKMeetingStatus_InMeeting);
    // Posted after the status is set, so whoever reacts to the start already finds the meeting in
    // progress.
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
    run(std::chrono::milliseconds(50));
}

namespace {

// An output whose screen is not plugged in: its lane never starts, so a
// test of twenty outputs fills no frame pools. Talkback never looks at an
// output's destination.
MISOStreamPtr makeOutput(const QString& name)
{
    auto screens = std::make_shared<MISOLibScreens>();
    return MISOStream::create(name, screens->makeOutput(QStringLiteral("unplugged-display"), name));
}

} // namespace

// Grows and shrinks at the end only, so the outputs that stay keep their identity and index. Names
// count from one: with two outputs present the next is "Out 3". The list is edited as a copy and
// assigned once.
void TalkbackFixture::setOutputs(int count)
{
    std::vector<MISOStreamPtr> list = streams_->streams.get();
    while (int(list.size()) < count)
        list.push_back(makeOutput(QStringLiteral("Out %1").arg(list.size() + 1)));
    while (int(list.size()) > count) {
        list.back()->destroy();
        list.pop_back();
    }
    streams_->streams = list;
}

MOSCParticipantPtr TalkbackFixture::join(const QString& name, bool supportsTalkback)
{
    mivosdk::sim::SimUserSpec spec;
    spec.name = name;
    spec.supportTalkback = supportsTalkback;
    const auto id = sim().addUser(spec);
    // The registry can return the participant only after the join has been delivered.
    settle();
    return registry().participantWithMivoID(id, false);
}

std::pair<MOSCParticipantPtr, MOSCParticipantPtr> TalkbackFixture::meetingWithAnnAndBob()
{
    enterMeeting();
    setOutputs(2);
    auto ann = join(QStringLiteral("Ann"));
    auto bob = join(QStringLiteral("Bob"));
    show(0, ann);
    show(1, bob);
    run();
    return {ann, bob};
}

void TalkbackFixture::enableTalkback()
{
    model_->isTalkbackEnabled = true;
    run();
}

void TalkbackFixture::run(Duration d)
{
    // Steps shorter than the shortest delay at work (the SDK's 50 ms
    // answers), each followed by the main-thread work it queued.
    constexpr Duration step = std::chrono::milliseconds(25);
    for (Duration t{}; t < d; t += step) {
        QCoreApplication::processEvents();
        // The last step is cut to what is left: 60 ms runs as 25, 25 and 10. Its queued work is
        // served by the drain after the loop.
        advance(std::min(step, d - t));
    }
    drainMainThread();
}

bool TalkbackFixture::isActive(int output) const
{
    // An output without a channel counts as not active rather than as an error.
    const auto c = channelOf(output);
    return c && model_->activeChannelIDs.get().contains(c->id);
}

bool TalkbackFixture::isLatched(int output) const
{
    const auto c = channelOf(output);
    return c && model_->latchedChannelIDs.get().contains(c->id);
}

QStringList TalkbackFixture::takeCalls()
{
    QStringList calls = sdk().calls();
    sdk().clearCalls();
    return calls;
}

void TalkbackFixture::expectInOrder(const QStringList& lines, const QStringList& expected)
{
    // Moves past each hit, so a line expected twice must occur twice. A missing line leaves it in
    // place, and the remaining lines are still checked.
    int at = 0;
    for (const QString& line : expected) {
        const int found = lines.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << lines.join('\n').toStdString();
        at = found < 0 ? at : found + 1;
    }
}

QStringList TalkbackFixture::takeTalkbackLog()
{
    QStringList out;
    // takeLog() empties the log, so lines filtered out here are gone as well. The test is for
    // "contains" because lines carry their level in front, as in "3 Talkback: dismissed".
    for (const QString& line : takeLog())
        if (line.contains(QStringLiteral("Talkback")) || line.contains(QStringLiteral("talkbackStore: ")) ||
            line.startsWith(QStringLiteral("osc ")))
            out << line;
    return out;
}

} // namespace mivo::test
