// The paced sender, the engine's own commands and the SDK command queue, on
// virtual time.

#include "OscTestSupport.h"

#include "core/Version.h"
#include "mivosdk/MivoSDKErrorHelp.h"

#include <gmock/gmock.h>

#include <QFile>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// Drives the engine on a virtual clock and checks what reaches the recording transport, what is
// logged and what is printed. The tests send through doSendOSC, feed incoming messages with
// receive or queue SDK calls, move time with advance, then read sent_, oscLog(), stdout_ or runs_.
// One fixture covers pacing and the built-in commands, one swaps in a host resolver answered by
// hand, and one scripts SDK calls and notes when each ran. Order matters: reading oscLog() also
// empties it, so a second read shows only newer lines.
class SenderTest : public OscFixture {
protected:
    // Offsets count from origin, not from the first send, so a first message that leaves late
    // shows up as a non-zero first entry.
    std::vector<Duration> sendOffsets(TimePoint origin) const
    {
        std::vector<Duration> out;
        for (const auto& s : *sent_)
            out.push_back(s.at - origin);
        return out;
    }
    OscMessage msg(const char* address) { return OscMessage{QString::fromUtf8(address), {}}; }
};

TEST_F(SenderTest, ABurstLeavesOneGapApartAtEverySetting)
{
    for (const int gap : {0, 5, 10, 20, 50, 100, 250}) {
        SCOPED_TRACE(gap);
        sent_->clear();
        // One second outlasts the longest gap in the list, 250 ms, so the last send of the
        // previous round cannot delay the first of this one.
        advance(1s);
        // The raw value is the gap in milliseconds. The result is dereferenced, so a number added
        // to the list needs a matching setting.
        engine().setOscBaudRate(*baudRateFromRaw(gap));
        const TimePoint origin = clock().now();
        for (int k = 0; k < 3; ++k)
            engine().doSendOSC(msg("/mivoosc/x"));
        advance(1s);
        ASSERT_EQ(sent_->size(), 3u);
        const auto at = sendOffsets(origin);
        // At a gap of 20 the expected offsets are 0, 20 and 40 ms; at 0 all three messages share
        // offset 0.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(at[static_cast<std::size_t>(k)], std::chrono::milliseconds(gap * k));
    }
}

TEST_F(SenderTest, SpacedMessagesLeaveAtOnce)
{
    // The enumerator's number is not the gap in milliseconds: the backlog test below sets ms500
    // and finds sends 5 ms apart. Here the gap must be over within the 25 ms advanced, so the
    // second message has nothing to wait for.
    engine().setOscBaudRate(MOSCBaudRate::ms2000);
    engine().doSendOSC(msg("/mivoosc/a"));
    advance(25ms);
    engine().doSendOSC(msg("/mivoosc/b"));
    EXPECT_EQ(sent_->size(), 2u);
    // Gap 0: separate turns both leave at once.
    engine().setOscBaudRate(MOSCBaudRate::fastest);
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/c"));
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/d"));
    EXPECT_EQ(sent_->size(), 4u);
}

TEST_F(SenderTest, PrependReplacesTheWordAndLogShowsFoldedValues)
{
    engine().setHost(QStringLiteral("127.0.0.9"));
    engine().setTxPort(5555);
    // The slashes around the word are not doubled: /mivoosc/pong becomes /show/pong. Only the
    // leading word is swapped, so the deeper path of /mivoosc/user/videoOn survives.
    engine().setOscPrepend(QStringLiteral("/show/"));
    engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/pong"), {OscValue::string(QStringLiteral("Zoë"))}});
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/user/videoOn"));
    // An empty prepend brings back the built-in word instead of producing an address with an empty
    // first segment.
    engine().setOscPrepend(QString());
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/pong"));
    ASSERT_EQ(sent_->size(), 3u);
    EXPECT_EQ(sent_->at(0).message.address, QStringLiteral("/show/pong"));
    // The transport gets the text unchanged; folding Zoë to Zoe is done for the log line alone.
    EXPECT_EQ(sent_->at(0).message.values[0].s, QStringLiteral("Zoë"));
    EXPECT_EQ(sent_->at(0).host, QStringLiteral("127.0.0.9"));
    EXPECT_EQ(sent_->at(0).port, 5555);
    EXPECT_EQ(sent_->at(1).message.address, QStringLiteral("/show/user/videoOn"));
    EXPECT_EQ(sent_->at(2).message.address, QStringLiteral("/mivoosc/pong"));
    EXPECT_EQ(oscLog().front(), QStringLiteral("4 sending /show/pong with [\"Zoe\"]"));
}

TEST_F(SenderTest, DisabledDropsNewAndWaitingMessages)
{
    engine().setOscBaudRate(MOSCBaudRate::ms10000);
    // The first message leaves inside the call and the other two wait for their gaps, which gives
    // setEnabled(false) something to discard.
    for (int k = 0; k < 3; ++k)
        engine().doSendOSC(msg("/mivoosc/x"));
    EXPECT_EQ(sent_->size(), 1u);
    engine().setEnabled(false);
    engine().doSendOSC(msg("/mivoosc/y"));
    // Long enough for two gaps even at 250 ms, so messages merely held back rather than dropped
    // would have left by now.
    advance(1s);
    EXPECT_EQ(sent_->size(), 1u);
    transport_->failWith = QStringLiteral("network down");
    engine().setEnabled(true);
    engine().doSendOSC(msg("/mivoosc/z"));
    EXPECT_TRUE(stdout_.contains(QStringLiteral("network down")));
}

TEST_F(SenderTest, ABacklogIsBoundedByDroppingTheOldestAndTheDropsAreLoggedAtMostOnceASecond)
{
    engine().setOscBaudRate(MOSCBaudRate::ms500);
    const std::size_t cap = MOSCManager::kMaxPendingSends;
    const std::size_t extra = 25;
    const TimePoint origin = clock().now();
    // The clock stands still while 0 to cap + 25 are sent: 0 leaves, 1 to cap fill the backlog,
    // and each of the last 25 pushes out the oldest one waiting. So 1 to 25 are lost and 26 to cap
    // + 25 remain.
    for (std::size_t k = 0; k < 1 + cap + extra; ++k)
        engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/n"), {I(static_cast<std::int64_t>(k))}});
    // The first left at once; the 25 oldest of those that had to wait made room.
    EXPECT_EQ(sent_->size(), 1u);
    EXPECT_EQ(engine().pendingSendCount(), cap);
    EXPECT_EQ(engine().droppedSends(), extra);
    // Each call drains the log, so the result holds only lines written since the previous call;
    // the lines of ordinary sends are filtered out.
    auto dropLines = [&] {
        QStringList out;
        for (const auto& l : oscLog())
            if (l.contains(QStringLiteral("queue full")))
                out << l;
        return out;
    };
    // The first drop is logged on the spot with a count of 1. The other 24 fall within the same
    // second and are added up until it ends.
    EXPECT_THAT(dropLines(), ElementsAre("2 OSC send queue full: dropped 1 of the oldest waiting messages"));
    advance(999ms);
    EXPECT_TRUE(dropLines().isEmpty());
    advance(1ms);
    EXPECT_THAT(dropLines(), ElementsAre("2 OSC send queue full: dropped 24 of the oldest waiting messages"));

    // The newest wait on, one gap apart from the first: the dropped ones left
    // their slots to the rest, so the backlog never drifts further out.
    advance(std::chrono::milliseconds(5 * (cap + 10)));
    ASSERT_EQ(sent_->size(), 1 + cap);
    EXPECT_EQ(sent_->at(0).message.values[0], I(0));
    EXPECT_EQ(sent_->at(1).message.values[0], I(1 + static_cast<std::int64_t>(extra)));
    EXPECT_EQ(sent_->back().message.values[0], I(static_cast<std::int64_t>(cap + extra)));
    // Slots count from the first send: number 26 is the second to leave and goes at 5 ms, not at
    // the 130 ms it would have had with nothing dropped.
    for (std::size_t k = 1; k < sent_->size(); ++k)
        ASSERT_EQ(sent_->at(k).at - origin, std::chrono::milliseconds(5 * k)) << k;
    EXPECT_TRUE(dropLines().isEmpty());
}

// ---- the destination host ----

class HostLookupTest : public SenderTest {
protected:
    void SetUp() override
    {
        SenderTest::SetUp();
        // The resolver only stores the request, so a test chooses when a lookup ends and how: the
        // callback takes an address for success, or std::nullopt with an error text for failure.
        engine().setHostResolver([this](const QString& name, MOSCHostLookupDone done) {
            lookups_.push_back({name, std::move(done)});
        });
    }
    // Names come back in the order asked, repeats included, so a second lookup of the same name is
    // visible.
    QStringList asked() const
    {
        QStringList out;
        for (const auto& l : lookups_)
            out << l.first;
        return out;
    }
    // The 1 ms step separates each message from the one before. The number identifies it, so order
    // and loss can be read back through sentNumbers.
    void send(std::int64_t n)
    {
        advance(1ms);
        engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/n"), {I(n)}});
    }
    // Filters by the host handed to the transport, which shows the address a message really went
    // to. The first value is read directly, so messages recorded for that host must carry a
    // number.
    std::vector<std::int64_t> sentNumbers(const QString& host) const
    {
        std::vector<std::int64_t> out;
        for (const auto& m : *sent_)
            if (m.host == host)
                out.push_back(m.message.values[0].i);
        return out;
    }
    // Entries stay after they are answered, so a test can call an old callback again.
    std::vector<std::pair<QString, MOSCHostLookupDone>> lookups_;
};

TEST_F(HostLookupTest, ANameIsLookedUpOnceWhenSentToAndMessagesWaitForItsAddress)
{
    // Typed letter by letter: nothing is looked up yet.
    for (const char* typed : {"s", "st", "stu", "studio.example"})
        engine().setHost(QString::fromLatin1(typed));
    // Gives a delayed lookup time to show up: setHost alone must start none, or half-typed names
    // would be asked for.
    advance(1s);
    EXPECT_TRUE(lookups_.empty());

    // The first send starts the lookup; the second finds it running and joins the wait.
    send(1);
    send(2);
    EXPECT_TRUE(sent_->empty()); // nothing leaves with a name the client would have to look up
    EXPECT_EQ(asked(), QStringList{"studio.example"});
    lookups_[0].second(QStringLiteral("10.0.0.7"), QString());
    advance(1ms);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.7")), (std::vector<std::int64_t>{1, 2}));

    // The address is kept: later messages leave at once.
    send(3);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.7")), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(lookups_.size(), 1u);
    // A literal address is used as it is.
    engine().setHost(QStringLiteral("::1"));
    send(4);
    EXPECT_EQ(sentNumbers(QStringLiteral("::1")), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(lookups_.size(), 1u);
    // After a while the name is looked up again in the background; the address in hand serves meanwhile.
    engine().setHost(QStringLiteral("studio.example"));
    advance(MOSCManager::kHostRefreshInterval);
    send(5);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.7")), (std::vector<std::int64_t>{1, 2, 3, 5}));
    ASSERT_EQ(asked(), (QStringList{"studio.example", "studio.example"}));
    lookups_[1].second(QStringLiteral("10.0.0.8"), QString());
    send(6);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.8")), (std::vector<std::int64_t>{6}));
}

// Waiting messages are not tied to the host in force when they were sent: 1 was sent under
// a.example, yet it leaves for the address of b.example.
TEST_F(HostLookupTest, OneLookupAtATimeAndTheNameInForceWins)
{
    engine().setHost(QStringLiteral("a.example"));
    send(1);
    engine().setHost(QStringLiteral("b.example"));
    // The lookup of a.example is still unanswered, so this send starts no second one although the
    // host has changed.
    send(2);
    advance(5ms);
    EXPECT_EQ(asked(), QStringList{"a.example"});
    // An answer for a name no longer in force releases no message. It ends the running lookup, and
    // b.example is asked for within this same call.
    lookups_[0].second(QStringLiteral("10.0.0.1"), QString());
    // The host changed meanwhile: its own name is looked up before anything leaves.
    EXPECT_EQ(asked(), (QStringList{"a.example", "b.example"}));
    EXPECT_TRUE(sent_->empty());
    lookups_[1].second(QStringLiteral("10.0.0.2"), QString());
    advance(1ms);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.2")), (std::vector<std::int64_t>{1, 2}));
    // An answer for a lookup that is over changes nothing.
    lookups_[0].second(QStringLiteral("10.9.9.9"), QString());
    send(3);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.2")), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(HostLookupTest, AFailedLookupDropsWhatWaitedCountsItAndIsTriedAgainLater)
{
    engine().setHost(QStringLiteral("nowhere.invalid"));
    send(1);
    send(2);
    // The failure ends the wait for both messages: they are dropped and counted, not kept for a
    // retry. One log line gives the cause, a second the number lost.
    lookups_[0].second(std::nullopt, QStringLiteral("Host not found"));
    EXPECT_TRUE(sent_->empty());
    EXPECT_EQ(engine().droppedSends(), 2u);
    EXPECT_THAT(oscLog(), ElementsAre("2 cannot look up the OSC transmission host nowhere.invalid: Host not found",
                                      "2 dropped 2 OSC messages: no address for the transmission host nowhere.invalid"));
    // Within the retry interval the name is not asked again.
    send(3);
    EXPECT_EQ(engine().droppedSends(), 3u);
    EXPECT_EQ(lookups_.size(), 1u);
    // An empty host is no name to look up.
    engine().setHost(QString());
    send(4);
    EXPECT_EQ(engine().droppedSends(), 4u);
    EXPECT_EQ(lookups_.size(), 1u);

    engine().setHost(QStringLiteral("nowhere.invalid"));
    // The interval has now passed, so message 5 starts a new lookup and waits for it instead of
    // being dropped.
    advance(MOSCManager::kHostRetryInterval);
    send(5);
    ASSERT_EQ(lookups_.size(), 2u);
    // While the answer is awaited, what waits is bounded too.
    for (std::size_t k = 0; k < MOSCManager::kMaxPendingSends + 2; ++k)
        engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/n"), {I(100)}});
    EXPECT_EQ(engine().pendingSendCount(), MOSCManager::kMaxPendingSends);
    EXPECT_EQ(engine().droppedSends(), 4u + 3u);
    lookups_[1].second(QStringLiteral("10.0.0.3"), QString());
    advance(1ms);
    EXPECT_EQ(sent_->size(), MOSCManager::kMaxPendingSends);
    EXPECT_EQ(engine().pendingSendCount(), 0u);
}

TEST_F(SenderTest, PingAnswersPongWithVersionAndState)
{
    engine().registerMessages();
    participants_->members = {{1, 1}, {2, 3}};
    participants_->inMeeting = true;
    const QString version = QStringLiteral("MISO_") + QString::fromLatin1(kShortVersion) + QStringLiteral("_MAC");
    // Matching ignores case, and the /me/ form below reaches the same command. Only the first
    // argument is echoed in the reply.
    receive(QStringLiteral("/MIVO/Ping"), {I(42), S("ignored")});
    advance(1ms);
    receive(QStringLiteral("/mivo/me/ping"));
    advance(1ms);
    receive(QStringLiteral("/mivo/ping"), {S("tag")});
    ASSERT_EQ(sent_->size(), 3u);
    EXPECT_EQ(sent_->at(0).message.address, QStringLiteral("/mivoosc/pong"));
    // The echo comes first, then the version text, then five integers of state.
    EXPECT_EQ(sent_->at(0).message.values,
              (OscValues{I(42), OscValue::string(version), I(2), I(1), I(1), I(0), I(2)}));
    // Without an argument the echo's place is filled with 0; a text argument, as in the third
    // ping, comes back as text.
    EXPECT_EQ(sent_->at(1).message.values[0], I(0));
    EXPECT_EQ(sent_->at(2).message.values[0], S("tag"));

    // Switched off: consumed with a verbose line, no answer.
    engine().fullOSCMessageBlocks().value(QStringLiteral("ping")).commandInfo->enables[0] = false;
    // Discards the lines of the three earlier pings, so the check below sees only the disabled
    // one.
    oscLog();
    advance(1ms);
    receive(QStringLiteral("/mivo/ping"));
    EXPECT_EQ(sent_->size(), 3u);
    EXPECT_THAT(oscLogWithoutReceived(), ElementsAre("4 message: ping is disabled"));
}

TEST_F(SenderTest, RegistryOrderAndLinksOfTheEngineCommands)
{
    engine().registerMessages();
    const auto& all = engine().allMessages();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0]->messages, QStringList{QStringLiteral("ping")});
    EXPECT_EQ(all[0]->type, MOSCCOmmandType::incomingCommand);
    EXPECT_EQ(all[1]->messages, QStringList{QStringLiteral("pong")});
    EXPECT_EQ(all[1]->type, MOSCCOmmandType::messageResponse);
    EXPECT_EQ(all[1]->minArgCount, 0);
    // The link runs both ways and is compared by pointer, so parent and child must lead to the
    // registered entries themselves, not to copies.
    EXPECT_EQ(all[1]->parentInfo(), all[0]);
    ASSERT_TRUE(all[0]->children.has_value());
    EXPECT_EQ(all[0]->children->front(), all[1]);
    EXPECT_EQ(all[2]->messages, QStringList{QStringLiteral("exportAllMessages")});
    // The list is present but empty here, which the first half of the condition tells apart from a
    // list that was not set.
    EXPECT_TRUE(all[2]->children && all[2]->children->empty());
    EXPECT_EQ(all[2]->category, QStringLiteral("-none-"));
}

TEST_F(SenderTest, ExportAllMessagesWritesTheCommandTable)
{
    engine().registerMessages();
    auto info = engine().allMessages()[0];
    // Changes the registered entry itself, so the export picks it up. The quotes exercise the CSV
    // escaping: each one is doubled inside the quoted field.
    info->titles[0] = QStringLiteral("Say \"hi\"");
    // The file is complete when receive returns, so no time has to pass before it is opened.
    receive(QStringLiteral("/mivo/exportAllMessages"));
    QFile f(testRoot() + QStringLiteral("/desktop/export.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral("Messages,Type,Parent,Children,Getter,App, RequireHost,MinArgs,Title(e),Category(e),Syntax(e),Description(e)"));
    EXPECT_EQ(lines[1], QStringLiteral(R"("ping","Incoming Command","","pong","",ISO,"None",0,"Say ""hi""","-none-","","")"));
    EXPECT_EQ(lines[2], QStringLiteral(R"("pong","Response to incoming message","ping","","",ISO,"None",0,"","-none-","","")"));
    EXPECT_TRUE(stdout_.contains(QStringLiteral("CSV exported to: ") + f.fileName()));
}

// ---- SDK command queue ----

class QueueTest : public OscFixture {
protected:
    // An SDK call that answers from a script and notes when it ran.
    std::function<int()> call(const QString& name, std::vector<int> answers = {0})
    {
        // The list is shared because a std::function may be copied; with a list of its own, each
        // copy would start the script over.
        auto left = std::make_shared<std::vector<int>>(std::move(answers));
        return [this, name, left]() {
            runs_.push_back({name, clock().now()});
            if (left->empty())
                return 0;
            const int code = left->front();
            // The last answer stays and repeats: {8, 8, 8, 0} gives 0 from the fourth call on, and
            // {8} gives 8 for as long as the call is retried.
            if (left->size() > 1)
                left->erase(left->begin());
            return code;
        };
    }
    // Refused attempts are recorded too, so one entry may appear several times.
    std::vector<std::pair<QString, TimePoint>> runs_;
};

TEST_F(QueueTest, EntriesRunOneGapApartAndTheTimerLivesOnlyWhileEntriesWait)
{
    advance(1s);
    const TimePoint origin = clock().now();
    engine().queueSDKComand(call(QStringLiteral("a")), QStringLiteral("A"), QStringLiteral("A failed"));
    engine().queueSDKComand(call(QStringLiteral("b"), {5}), QStringLiteral("B"), QStringLiteral("B failed"));
    EXPECT_TRUE(engine().queueTimerActive());
    EXPECT_TRUE(engine().hasQueuedMeetingCommands());
    advance(100ms);
    ASSERT_EQ(runs_.size(), 2u);
    // The entry does not run inside queueSDKComand but from the timer, 1 ms later.
    EXPECT_EQ(runs_[0].second - origin, 1ms);
    EXPECT_GE(runs_[1].second - runs_[0].second, 10ms);
    EXPECT_LE(runs_[1].second - runs_[0].second, 11ms);
    EXPECT_FALSE(engine().hasQueuedMeetingCommands());
    EXPECT_FALSE(engine().queueTimerActive());
    // Code 5 is an ordinary failure: it is reported and the entry is not tried again. No describer
    // was set, so the text is that of MivoSDKErrorDescription.
    EXPECT_THAT(stdout_, ElementsAre("success for A", QStringLiteral("B failed with error ") + MivoSDKErrorDescription(5)));
}

TEST_F(QueueTest, TooFrequentSlowsTheQueueAndSuccessSpeedsItUp)
{
    engine().setSDKErrorDescriber([](int code) { return QStringLiteral("E%1").arg(code); });
    // Code 8 makes the queue keep the entry and call it again, so this single entry accounts for
    // all four runs.
    engine().queueSDKComand(call(QStringLiteral("a"), {8, 8, 8, 0}), QStringLiteral("A"), std::nullopt);
    advance(200ms);
    ASSERT_EQ(runs_.size(), 4u);
    // Three refusals raise the rate from 1.0 to 1.3, stretching the 10 ms gap to 13 ms; the
    // success then takes off 0.1, leaving 1.2.
    EXPECT_NEAR(engine().messageQueueSuccessRate(), 1.2, 1e-9);
    // After three refusals the gap had grown to 13 ms.
    EXPECT_GE(runs_[3].second - runs_[2].second, 13ms);
    EXPECT_LE(runs_[3].second - runs_[2].second, 14ms);
    EXPECT_THAT(stdout_, ElementsAre("success for A"));

    // The rate stays within 1.0 .. 4.0.
    for (int k = 0; k < 5; ++k)
        engine().queueSDKComand(call(QStringLiteral("ok")));
    advance(1s);
    EXPECT_DOUBLE_EQ(engine().messageQueueSuccessRate(), 1.0);
}

TEST_F(QueueTest, ACallAlwaysRefusedIsDroppedAndLaterOnesRun)
{
    engine().setSDKErrorDescriber([](int code) { return QStringLiteral("E%1").arg(code); });
    // This script refuses without end, so only the limit on refusals lets the next entry run.
    engine().queueSDKComand(call(QStringLiteral("stuck"), {8}), QStringLiteral("S"), QStringLiteral("stuck call"));
    engine().queueSDKComand(call(QStringLiteral("next")), QStringLiteral("N"), std::nullopt);
    advance(10s);
    int stuck = 0;
    for (const auto& r : runs_)
        stuck += r.first == QStringLiteral("stuck") ? 1 : 0;
    EXPECT_EQ(stuck, MOSCManager::kMaxTooFrequentRefusals);
    EXPECT_EQ(runs_.back().first, QStringLiteral("next"));
    EXPECT_LE(engine().messageQueueSuccessRate(), 4.0);
    // Only giving up is printed, as a failure with the describer's text; the refusals before it
    // stay silent.
    EXPECT_THAT(stdout_, ElementsAre("stuck call with error E8", "success for N"));
    EXPECT_FALSE(engine().queueTimerActive());
}

TEST_F(QueueTest, SlowEntriesWaitTheirOwnGapAfterAnyEntry)
{
    engine().queueSDKComand(call(QStringLiteral("a")));
    // A negative value is the entry's own gap in seconds, so -0.5 means 500 ms counted from the
    // previous run, even when that was an ordinary entry.
    engine().queueSlowSDKComand(call(QStringLiteral("slow")), std::nullopt, std::nullopt, -0.5);
    advance(2s);
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_GE(runs_[1].second - runs_[0].second, 500ms);
    EXPECT_LE(runs_[1].second - runs_[0].second, 501ms);
    // A pause keeps the time of the last run: the next entry still waits for its gap.
    engine().queueSlowSDKComand(call(QStringLiteral("slow2")), std::nullopt, std::nullopt, -0.25);
    advance(2s);
    EXPECT_EQ(runs_.size(), 3u);
}

TEST_F(QueueTest, BetweenEntriesTheQueueSleepsUntilTheNextOneIsDue)
{
    engine().queueSDKComand(call(QStringLiteral("a")));
    engine().queueSDKComand(call(QStringLiteral("b")));
    engine().queueSlowSDKComand(call(QStringLiteral("slow")), std::nullopt, std::nullopt, -0.5);
    advance(1ms);
    ASSERT_EQ(runs_.size(), 1u);
    // "b" may run once more than 10 ms have passed: the timer wakes then, not every millisecond.
    EXPECT_EQ(clock().nextDue(), 11ms);
    advance(11ms);
    ASSERT_EQ(runs_.size(), 2u);
    // nextDue() is the time left, not a point in time: just after "b" ran, the slow entry is 501
    // ms away.
    EXPECT_EQ(clock().nextDue(), 501ms);
    advance(501ms);
    ASSERT_EQ(runs_.size(), 3u);
    EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(QueueTest, AFullQueueDropsTheNewestEntriesAndLogsThemAtMostOnceASecond)
{
    const std::size_t cap = MOSCManager::kMaxQueuedMeetingCommands;
    // No time passes in this loop, so nothing runs to free a place, and entries cap, cap + 1 and
    // cap + 2 are turned away. The send backlog does the opposite and gives up its oldest.
    for (std::size_t k = 0; k < cap + 3; ++k)
        engine().queueSDKComand(call(QStringLiteral("e%1").arg(k)));
    EXPECT_EQ(engine().droppedMeetingCommands(), 3u);
    auto dropLines = [&] {
        QStringList out;
        for (const auto& l : oscLog())
            if (l.contains(QStringLiteral("queue full")))
                out << l;
        return out;
    };
    EXPECT_THAT(dropLines(), ElementsAre("2 SDK command queue full: dropped 1 of the newest commands"));
    advance(1s);
    EXPECT_THAT(dropLines(), ElementsAre("2 SDK command queue full: dropped 2 of the newest commands"));
    // A turn takes up to 11 ms at the normal rate, so this covers a full queue.
    advance(std::chrono::milliseconds(11 * cap));
    ASSERT_EQ(runs_.size(), cap);
    EXPECT_EQ(runs_.front().first, QStringLiteral("e0"));
    EXPECT_EQ(runs_.back().first, QStringLiteral("e%1").arg(cap - 1));
    EXPECT_FALSE(engine().hasQueuedMeetingCommands());
    EXPECT_TRUE(dropLines().isEmpty());
}

TEST_F(QueueTest, ACallbackMayQueueAnotherEntry)
{
    engine().queueSDKComand([this]() {
        // The entry is added while another is being run, so the timer must not stop as if the
        // queue were empty. The outer lambda records nothing, hence the single run is the inner
        // one.
        engine().queueSDKComand(call(QStringLiteral("inner")));
        return 0;
    });
    advance(100ms);
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].first, QStringLiteral("inner"));
    EXPECT_FALSE(engine().queueTimerActive());
}

} // namespace

TEST_F(QueueTest, ProbesWaitBehindCommandsAndAnUnwantedProbeTakesNoTurn)
{
    advance(1s);
    // The flag is shared with the predicates and read when a probe's turn comes, so changing it
    // later affects probes already queued.
    auto wanted = std::make_shared<bool>(true);
    for (const char* name : {"p1", "p2", "p3"})
        engine().queueProbeSDKComand(call(QString::fromLatin1(name)), [wanted] { return *wanted; }, -0.25);
    // An empty predicate means the probe is wanted in any case, so q still runs after the flag is
    // cleared.
    engine().queueProbeSDKComand(call(QStringLiteral("q")), {}, -0.25);
    advance(5ms);
    ASSERT_EQ(runs_.size(), 1u) << "the first probe runs at once";
    const TimePoint firstProbe = runs_[0].second;
    // A command queued behind waiting probes goes first, after its own gap only.
    engine().queueSDKComand(call(QStringLiteral("mute")), QStringLiteral("Muted"), QStringLiteral("failed"));
    advance(20ms);
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_EQ(runs_[1].first, QStringLiteral("mute"));
    // The 250 ms gap belongs to the probes; the command waits only its own 10 ms or so after p1.
    EXPECT_LE(runs_[1].second - firstProbe, 12ms);
    // The rest of the pass is superseded: p2 and p3 leave without a call, q follows its gap after the mute.
    *wanted = false;
    advance(1s);
    ASSERT_EQ(runs_.size(), 3u);
    EXPECT_EQ(runs_[2].first, QStringLiteral("q"));
    // Had p2 and p3 each used up a turn, q would have come about 750 ms after the mute.
    EXPECT_GT(runs_[2].second - runs_[1].second, 250ms);
    EXPECT_LE(runs_[2].second - runs_[1].second, 252ms) << "no turn was spent on the superseded ones";
    EXPECT_EQ(engine().queuedProbeCount(), 0u);
    EXPECT_FALSE(engine().queueTimerActive());
    EXPECT_THAT(stdout_, ElementsAre("success for Muted")) << "probes print nothing";
}
