// Finding chosen devices again: by the server's stable name, then by
// description, never by the server's number alone (it is renumbered at
// every server start), and never two chosen devices on one present device.

#include "AudioTestSupport.h"

#include <QJsonArray>

using namespace mivo;
using namespace mivo::test;

namespace {

// Takes devices away, brings them back, edits the saved settings or stops the server, then checks
// which present device each chosen entry ends up on. The virtual backend or the encoded settings
// are changed first, the manager rescans, and the bound uids are compared in the order of choice.
// Rescans run on a worker, so a wait has to separate a change from the checks on it. Nothing is
// rendered here: routes are judged by channel modes and render nodes.
class AudioRebind : public AudioFixture {
protected:
    // Null for a uid that is not listed. The callers dereference the result at once, so both sinks
    // must be plugged in again before they ask.
    MISOLibAudioDevicePtr present(const QString& uid)
    {
        for (const auto& d : manager_->backend()->outputDevices())
            if (d->uid() == uid)
                return d;
        return nullptr;
    }
    // One entry for each chosen device in the lister's order, with "-" where none is bound, so a
    // comparison covers order and gaps too.
    QStringList boundUIDs()
    {
        QStringList out;
        for (const auto& d : lister().devices.get())
            out << (d->device() ? d->device()->uid() : QStringLiteral("-"));
        return out;
    }
};

} // namespace

TEST_F(AudioRebind, SinksBackInTheOtherOrderBindTheirOwnDevice)
{
    choose({QStringLiteral("iso8"), QStringLiteral("iso2")});
    // Set before encode(), so the stored entry of iso8 carries a mode that can be recognised after
    // loading.
    device(0)->outputNodes()[2]->setMode(MISOAudioChannelMode::mix);
    QJsonObject store = lister().encode();
    EXPECT_EQ(store.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("deviceUID")).toString(),
              QStringLiteral("iso8"));

    // The server starts again and lists the two the other way round: each
    // stored number now names the other device.
    backend_->unplug(QStringLiteral("iso8"));
    backend_->unplug(QStringLiteral("iso2"));
    // Lets the absence of both devices be applied before they return in the other order.
    waitForRescan();
    backend_->plug({QStringLiteral("iso2"), QStringLiteral("ISO Two"), 2});
    backend_->plug({QStringLiteral("iso8"), QStringLiteral("ISO Eight"), 8});
    waitForRescan();
    QJsonArray entries = store.value(QStringLiteral("devices")).toArray();
    QJsonObject e8 = entries.at(0).toObject(), e2 = entries.at(1).toObject();
    // The numbers are crossed on purpose: a lookup by number would bind iso2, iso8, the reverse of
    // what is expected below.
    e8.insert(QStringLiteral("deviceID"), qint64(present(QStringLiteral("iso2"))->audioDeviceID()));
    e2.insert(QStringLiteral("deviceID"), qint64(present(QStringLiteral("iso8"))->audioDeviceID()));
    // toArray() and toObject() gave copies, so the edited entries must be put back into the store.
    store.insert(QStringLiteral("devices"), QJsonArray{e8, e2});
    lister().loadSettings(store);
    manager_->devicesChanged();
    waitForRescan();
    EXPECT_EQ(boundUIDs(), QStringList({"iso8", "iso2"}));
    EXPECT_EQ(device(0)->outputNodes().size(), 8u);
    EXPECT_EQ(device(0)->outputNodes()[2]->mode(), MISOAudioChannelMode::mix);

    // A document written before the stable name was kept: its description finds it.
    e8.remove(QStringLiteral("deviceUID"));
    // The crossed numbers stay in both entries, so the description has to win over them here too.
    e2.remove(QStringLiteral("deviceUID"));
    store.insert(QStringLiteral("devices"), QJsonArray{e8, e2});
    lister().loadSettings(store);
    manager_->devicesChanged();
    waitForRescan();
    EXPECT_EQ(boundUIDs(), QStringList({"iso8", "iso2"}));
}

TEST_F(AudioRebind, TwoChosenDevicesNeverShareOnePresentDevice)
{
    choose({QStringLiteral("iso8")});
    QJsonObject store = lister().encode();
    const QJsonObject entry = store.value(QStringLiteral("devices")).toArray().at(0).toObject();
    // The same entry twice: the first takes iso8, and the second has to stay unbound although its
    // name matches.
    store.insert(QStringLiteral("devices"), QJsonArray{entry, entry});
    lister().loadSettings(store);
    manager_->devicesChanged();
    waitForRescan();
    EXPECT_EQ(boundUIDs(), QStringList({"iso8", "-"}));
}

TEST_F(AudioRebind, WhatIsSetWhileUnpluggedIsWhatPlaysAfterTheReplug)
{
    using Mode = MISOAudioChannelMode;
    choose({QStringLiteral("iso8")});
    const auto& nodes = device(0)->outputNodes();
    // All three start on mix, so off, activeShare and mix afterwards tell a change made while away
    // from a route left alone.
    nodes[1]->setMode(Mode::mix);
    nodes[2]->setMode(Mode::mix);
    nodes[3]->setMode(Mode::mix);
    backend_->unplug(QStringLiteral("iso8"));
    waitForRescan();
    ASSERT_EQ(device(0)->device(), nullptr);

    nodes[1]->setMode(Mode::off);         // silenced while away
    nodes[2]->setMode(Mode::activeShare); // another source while away
    backend_->plug({QStringLiteral("iso8"), QStringLiteral("ISO Eight"), 8});
    waitForRescan();
    ASSERT_NE(device(0)->device(), nullptr);
    // Asks the render node rather than the output node, since the setting could be right while the
    // old route still plays. A channel without a render node counts as off.
    const auto modeOf = [&](int c) {
        const auto n = device(0)->renderNodeOfChannel(c);
        return n ? n->mode : Mode::off;
    };
    EXPECT_EQ(modeOf(1), Mode::off);
    EXPECT_EQ(modeOf(2), Mode::activeShare);
    EXPECT_EQ(modeOf(3), Mode::mix) << "untouched while away: the route from before";
}

TEST_F(AudioRebind, ASoundServerRestartIsReconnectedWithBackOffAndTheDevicesComeBackWithTheirRoutes)
{
    using namespace std::chrono_literals;
    choose({QStringLiteral("iso8"), QStringLiteral("iso2")});
    device(0)->outputNodes()[2]->setMode(MISOAudioChannelMode::mix);
    takeLog();

    backend_->setServerRunning(false);
    waitForRescan();
    EXPECT_TRUE(manager_->isReconnecting());
    EXPECT_EQ(boundUIDs(), QStringList({"-", "-"}));
    EXPECT_TRUE(takeLog().contains(
        QStringLiteral("2 [AudioDevices] Sound server lost; the output devices are silent until it is back")));

    // Attempts 0.5 s after the loss, then 1, 2, 4, 8 and at most 10 s apart.
    const auto attemptsAfter = [&](Duration d) {
        // The manager's count is read right after the clock moves, then the backend gets real time
        // to catch up. Without that wait the next advance could run before another attempt had
        // been scheduled.
        advance(d);
        const int want = manager_->reconnectAttempts();
        // The attempt has run and the next one is scheduled.
        EXPECT_TRUE(waitUntil([&] { return backend_->reconnectAttempts() == want && manager_->reconnectScheduled(); }));
        return want;
    };
    EXPECT_EQ(attemptsAfter(499ms), 0);
    EXPECT_EQ(attemptsAfter(1ms), 1);
    int expected = 1;
    // Each wait is split at its last millisecond to pin the attempt exactly: for 2000 ms, 1999
    // leave the count at 2 and one more makes it 3. The second 10000 shows that the delay stays at
    // its limit.
    for (Duration wait : {1000ms, 2000ms, 4000ms, 8000ms, 10000ms, 10000ms}) {
        EXPECT_EQ(attemptsAfter(wait - 1ms), expected);
        EXPECT_EQ(attemptsAfter(1ms), ++expected) << "after a wait of " << wait.count() / 1000000 << " ms";
    }
    EXPECT_EQ(manager_->reconnectDelay(), Duration(std::chrono::seconds(10)));

    // The server is back (its devices renumbered, listed the other way round).
    backend_->setServerRunning(true);
    // The delay has reached 10 s, so this advance is enough to bring on the next attempt.
    advance(10s);
    ASSERT_TRUE(waitUntil([&] { return !manager_->isReconnecting() && boundUIDs() == QStringList({"iso8", "iso2"}); }));
    EXPECT_TRUE(device(0)->ingestor().isPlaying());
    // Index 2 is the channel put on mix before the loss.
    const auto node = device(0)->renderNodeOfChannel(2);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->mode, MISOAudioChannelMode::mix) << "the route comes back";
    EXPECT_TRUE(takeLog().contains(
        QStringLiteral("3 [AudioDevices] Sound server back; devices rebound: ISO Eight, ISO Two")));
}
