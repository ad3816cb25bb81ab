// The destination host: names looked up off the main thread, one lookup at a
// time, the answer kept and refreshed, failures dropped and retried later;
// through the sender, on virtual time.

#include "OscTestSupport.h"

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// ---- the destination host ----

class HostLookupTest : public OscFixture {
protected:
    void SetUp() override
    {
        OscFixture::SetUp();
        engine().sender().hostResolver().setLookup([this](const QString& name, MOSCHostLookupDone done) {
            lookups_.push_back({name, std::move(done)});
        });
    }
    QStringList asked() const
    {
        QStringList out;
        for (const auto& l : lookups_)
            out << l.first;
        return out;
    }
    void send(std::int64_t n)
    {
        advance(1ms);
        engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/n"), {I(n)}});
    }
    std::vector<std::int64_t> sentNumbers(const QString& host) const
    {
        std::vector<std::int64_t> out;
        for (const auto& m : *sent_)
            if (m.host == host)
                out.push_back(m.message.values[0].i);
        return out;
    }
    std::vector<std::pair<QString, MOSCHostLookupDone>> lookups_;
};

TEST_F(HostLookupTest, ANameIsLookedUpOnceWhenSentToAndMessagesWaitForItsAddress)
{
    // Typed letter by letter: nothing is looked up yet.
    for (const char* typed : {"s", "st", "stu", "studio.example"})
        engine().settings().setHost(QString::fromLatin1(typed));
    advance(1s);
    EXPECT_TRUE(lookups_.empty());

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
    engine().settings().setHost(QStringLiteral("::1"));
    send(4);
    EXPECT_EQ(sentNumbers(QStringLiteral("::1")), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(lookups_.size(), 1u);
    // After a while the name is looked up again in the background; the address in hand serves meanwhile.
    engine().settings().setHost(QStringLiteral("studio.example"));
    advance(MOSCHostResolver::kHostRefreshInterval);
    send(5);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.7")), (std::vector<std::int64_t>{1, 2, 3, 5}));
    ASSERT_EQ(asked(), (QStringList{"studio.example", "studio.example"}));
    lookups_[1].second(QStringLiteral("10.0.0.8"), QString());
    send(6);
    EXPECT_EQ(sentNumbers(QStringLiteral("10.0.0.8")), (std::vector<std::int64_t>{6}));
}

TEST_F(HostLookupTest, OneLookupAtATimeAndTheNameInForceWins)
{
    engine().settings().setHost(QStringLiteral("a.example"));
    send(1);
    engine().settings().setHost(QStringLiteral("b.example"));
    send(2);
    advance(5ms);
    EXPECT_EQ(asked(), QStringList{"a.example"});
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
    engine().settings().setHost(QStringLiteral("nowhere.invalid"));
    send(1);
    send(2);
    lookups_[0].second(std::nullopt, QStringLiteral("Host not found"));
    EXPECT_TRUE(sent_->empty());
    EXPECT_EQ(engine().sender().droppedSends(), 2u);
    EXPECT_THAT(oscLog(), ElementsAre("2 cannot look up the OSC transmission host nowhere.invalid: Host not found",
                                      "2 dropped 2 OSC messages: no address for the transmission host nowhere.invalid"));
    // Within the retry interval the name is not asked again.
    send(3);
    EXPECT_EQ(engine().sender().droppedSends(), 3u);
    EXPECT_EQ(lookups_.size(), 1u);
    // An empty host is no name to look up.
    engine().settings().setHost(QString());
    send(4);
    EXPECT_EQ(engine().sender().droppedSends(), 4u);
    EXPECT_EQ(lookups_.size(), 1u);

    engine().settings().setHost(QStringLiteral("nowhere.invalid"));
    advance(MOSCHostResolver::kHostRetryInterval);
    send(5);
    ASSERT_EQ(lookups_.size(), 2u);
    // While the answer is awaited, what waits is bounded too.
    for (std::size_t k = 0; k < MOSCSender::kMaxPendingSends + 2; ++k)
        engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/n"), {I(100)}});
    EXPECT_EQ(engine().sender().pendingSendCount(), MOSCSender::kMaxPendingSends);
    EXPECT_EQ(engine().sender().droppedSends(), 4u + 3u);
    lookups_[1].second(QStringLiteral("10.0.0.3"), QString());
    advance(1ms);
    EXPECT_EQ(sent_->size(), MOSCSender::kMaxPendingSends);
    EXPECT_EQ(engine().sender().pendingSendCount(), 0u);
}

// The resolver alone: literal addresses, an answer given at once, a late
// answer that wakes the sender, and a lookup replaced while under way.
TEST_F(HostLookupTest, TheResolverAloneTellsKnownPendingOrFailedAndWakesTheSenderOnALateAnswer)
{
    int wakes = 0;
    MOSCHostResolver resolver([&] { ++wakes; });
    std::vector<std::pair<QString, MOSCHostLookupDone>> asked;
    bool answerAtOnce = false;
    resolver.setLookup([&](const QString& name, MOSCHostLookupDone done) {
        if (answerAtOnce)
            done(QStringLiteral("10.0.0.5"), QString());
        else
            asked.push_back({name, std::move(done)});
    });
    QString address;
    EXPECT_EQ(resolver.destination(QStringLiteral("192.0.2.1"), address), MOSCHostResolver::Destination::known);
    EXPECT_EQ(address, QStringLiteral("192.0.2.1"));

    EXPECT_EQ(resolver.destination(QStringLiteral("a.example"), address), MOSCHostResolver::Destination::pending);
    EXPECT_EQ(resolver.destination(QStringLiteral("a.example"), address), MOSCHostResolver::Destination::pending);
    ASSERT_EQ(asked.size(), 1u) << "one lookup at a time";
    asked[0].second(QStringLiteral("10.0.0.4"), QString());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(resolver.destination(QStringLiteral("a.example"), address), MOSCHostResolver::Destination::known);
    EXPECT_EQ(address, QStringLiteral("10.0.0.4"));

    answerAtOnce = true;
    EXPECT_EQ(resolver.destination(QStringLiteral("b.example"), address), MOSCHostResolver::Destination::known);
    EXPECT_EQ(address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(wakes, 1) << "an answer given at once is taken by the call that asked";

    // A replaced lookup: the old one's answer no longer counts.
    answerAtOnce = false;
    EXPECT_EQ(resolver.destination(QStringLiteral("c.example"), address), MOSCHostResolver::Destination::pending);
    ASSERT_EQ(asked.size(), 2u);
    resolver.setLookup([&](const QString& name, MOSCHostLookupDone done) { asked.push_back({name, std::move(done)}); });
    asked[1].second(QStringLiteral("10.9.9.9"), QString());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(resolver.destination(QString(), address), MOSCHostResolver::Destination::failed);
}

} // namespace
