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

class SenderTest : public OscFixture {
protected:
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
        advance(1s);
        engine().setOscBaudRate(*baudRateFromRaw(gap));
        const TimePoint origin = clock().now();
        for (int k = 0; k < 3; ++k)
            engine().doSendOSC(msg("/mivoosc/x"));
        advance(1s);
        ASSERT_EQ(sent_->size(), 3u);
        const auto at = sendOffsets(origin);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(at[static_cast<std::size_t>(k)], std::chrono::milliseconds(gap * k));
    }
}

TEST_F(SenderTest, SpacedMessagesLeaveAtOnce)
{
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
    engine().setOscPrepend(QStringLiteral("/show/"));
    engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/pong"), {OscValue::string(QStringLiteral("Zoë"))}});
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/user/videoOn"));
    engine().setOscPrepend(QString());
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/pong"));
    ASSERT_EQ(sent_->size(), 3u);
    EXPECT_EQ(sent_->at(0).message.address, QStringLiteral("/show/pong"));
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
    for (int k = 0; k < 3; ++k)
        engine().doSendOSC(msg("/mivoosc/x"));
    EXPECT_EQ(sent_->size(), 1u);
    engine().setEnabled(false);
    engine().doSendOSC(msg("/mivoosc/y"));
    advance(1s);
    EXPECT_EQ(sent_->size(), 1u);
    transport_->failWith = QStringLiteral("network down");
    engine().setEnabled(true);
    engine().doSendOSC(msg("/mivoosc/z"));
    EXPECT_TRUE(stdout_.contains(QStringLiteral("network down")));
}

TEST_F(SenderTest, PingAnswersPongWithVersionAndState)
{
    engine().registerMessages();
    participants_->members = {{1, 1}, {2, 3}};
    participants_->inMeeting = true;
    const QString version = QStringLiteral("MISO_") + QString::fromLatin1(kShortVersion) + QStringLiteral("_MAC");
    receive(QStringLiteral("/MIVO/Ping"), {I(42), S("ignored")});
    advance(1ms);
    receive(QStringLiteral("/mivo/me/ping"));
    advance(1ms);
    receive(QStringLiteral("/mivo/ping"), {S("tag")});
    ASSERT_EQ(sent_->size(), 3u);
    EXPECT_EQ(sent_->at(0).message.address, QStringLiteral("/mivoosc/pong"));
    EXPECT_EQ(sent_->at(0).message.values,
              (OscValues{I(42), OscValue::string(version), I(2), I(1), I(1), I(0), I(2)}));
    EXPECT_EQ(sent_->at(1).message.values[0], I(0));
    EXPECT_EQ(sent_->at(2).message.values[0], S("tag"));

    // Switched off: consumed with a verbose line, no answer.
    engine().fullOSCMessageBlocks().value(QStringLiteral("ping")).commandInfo->enables[0] = false;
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
    EXPECT_EQ(all[1]->parentInfo(), all[0]);
    ASSERT_TRUE(all[0]->children.has_value());
    EXPECT_EQ(all[0]->children->front(), all[1]);
    EXPECT_EQ(all[2]->messages, QStringList{QStringLiteral("exportAllMessages")});
    EXPECT_TRUE(all[2]->children && all[2]->children->empty());
    EXPECT_EQ(all[2]->category, QStringLiteral("-none-"));
}

TEST_F(SenderTest, ExportAllMessagesWritesTheCommandTable)
{
    engine().registerMessages();
    auto info = engine().allMessages()[0];
    info->titles[0] = QStringLiteral("Say \"hi\"");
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
        auto left = std::make_shared<std::vector<int>>(std::move(answers));
        return [this, name, left]() {
            runs_.push_back({name, clock().now()});
            if (left->empty())
                return 0;
            const int code = left->front();
            if (left->size() > 1)
                left->erase(left->begin());
            return code;
        };
    }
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
    EXPECT_EQ(runs_[0].second - origin, 1ms);
    EXPECT_GE(runs_[1].second - runs_[0].second, 10ms);
    EXPECT_LE(runs_[1].second - runs_[0].second, 11ms);
    EXPECT_FALSE(engine().hasQueuedMeetingCommands());
    EXPECT_FALSE(engine().queueTimerActive());
    EXPECT_THAT(stdout_, ElementsAre("success for A", QStringLiteral("B failed with error ") + MivoSDKErrorDescription(5)));
}

TEST_F(QueueTest, TooFrequentSlowsTheQueueAndSuccessSpeedsItUp)
{
    engine().setSDKErrorDescriber([](int code) { return QStringLiteral("E%1").arg(code); });
    engine().queueSDKComand(call(QStringLiteral("a"), {8, 8, 8, 0}), QStringLiteral("A"), std::nullopt);
    advance(200ms);
    ASSERT_EQ(runs_.size(), 4u);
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
    engine().queueSDKComand(call(QStringLiteral("stuck"), {8}), QStringLiteral("S"), QStringLiteral("stuck call"));
    engine().queueSDKComand(call(QStringLiteral("next")), QStringLiteral("N"), std::nullopt);
    advance(10s);
    int stuck = 0;
    for (const auto& r : runs_)
        stuck += r.first == QStringLiteral("stuck") ? 1 : 0;
    EXPECT_EQ(stuck, MOSCManager::kMaxTooFrequentRefusals);
    EXPECT_EQ(runs_.back().first, QStringLiteral("next"));
    EXPECT_LE(engine().messageQueueSuccessRate(), 4.0);
    EXPECT_THAT(stdout_, ElementsAre("stuck call with error E8", "success for N"));
    EXPECT_FALSE(engine().queueTimerActive());
}

TEST_F(QueueTest, SlowEntriesWaitTheirOwnGapAfterAnyEntry)
{
    engine().queueSDKComand(call(QStringLiteral("a")));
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

TEST_F(QueueTest, ACallbackMayQueueAnotherEntry)
{
    engine().queueSDKComand([this]() {
        engine().queueSDKComand(call(QStringLiteral("inner")));
        return 0;
    });
    advance(100ms);
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].first, QStringLiteral("inner"));
    EXPECT_FALSE(engine().queueTimerActive());
}

} // namespace
