// Finding chosen devices again: by the server's stable name, then by
// description, never by the server's number alone (it is renumbered at
// every server start), and never two chosen devices on one present device.

#include "AudioTestSupport.h"

#include <QJsonArray>

using namespace mivo;
using namespace mivo::test;

namespace {

class AudioRebind : public AudioFixture {
protected:
    MISOLibAudioDevicePtr present(const QString& uid)
    {
        for (const auto& d : manager_->backend()->outputDevices())
            if (d->uid() == uid)
                return d;
        return nullptr;
    }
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
    device(0)->outputNodes()[2]->setMode(MISOAudioChannelMode::mix);
    QJsonObject store = lister().encode();
    EXPECT_EQ(store.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("deviceUID")).toString(),
              QStringLiteral("iso8"));

    // The server starts again and lists the two the other way round: each
    // stored number now names the other device.
    backend_->unplug(QStringLiteral("iso8"));
    backend_->unplug(QStringLiteral("iso2"));
    waitForRescan();
    backend_->plug({QStringLiteral("iso2"), QStringLiteral("ISO Two"), 2});
    backend_->plug({QStringLiteral("iso8"), QStringLiteral("ISO Eight"), 8});
    waitForRescan();
    QJsonArray entries = store.value(QStringLiteral("devices")).toArray();
    QJsonObject e8 = entries.at(0).toObject(), e2 = entries.at(1).toObject();
    e8.insert(QStringLiteral("deviceID"), qint64(present(QStringLiteral("iso2"))->audioDeviceID()));
    e2.insert(QStringLiteral("deviceID"), qint64(present(QStringLiteral("iso8"))->audioDeviceID()));
    store.insert(QStringLiteral("devices"), QJsonArray{e8, e2});
    lister().loadSettings(store);
    manager_->devicesChanged();
    waitForRescan();
    EXPECT_EQ(boundUIDs(), QStringList({"iso8", "iso2"}));
    EXPECT_EQ(device(0)->outputNodes().size(), 8u);
    EXPECT_EQ(device(0)->outputNodes()[2]->mode(), MISOAudioChannelMode::mix);

    // A document written before the stable name was kept: its description finds it.
    e8.remove(QStringLiteral("deviceUID"));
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
    const auto modeOf = [&](int c) {
        const auto n = device(0)->renderNodeOfChannel(c);
        return n ? n->mode : Mode::off;
    };
    EXPECT_EQ(modeOf(1), Mode::off);
    EXPECT_EQ(modeOf(2), Mode::activeShare);
    EXPECT_EQ(modeOf(3), Mode::mix) << "untouched while away: the route from before";
}
