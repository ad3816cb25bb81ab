// The card inputs in the running program: system sleep and wake reach the
// Blackmagic and AJA models, which let their video device or channel go
// before sleep and take it again after the wake.

#include "app/VideoInputStartup.h"

#include "streams/sleepwake/StreamManagerSleepWake.h"
#include "support/TestSupport.h"
#include "videoin/models/CardInputViewModels.h"

#include <gtest/gtest.h>

using namespace mivo;
using videoin::AJAInputViewModel;
using videoin::SDIInputViewModel;

namespace {

// Puts fake card neighbours behind the shared SDI and AJA models and records what the sleep and
// wake hooks make them do.
class VideoInputStartupTest : public test::CoreFixture {
protected:
    // The fakes capture this fixture and write to its calls, so the shared models must be dropped
    // before the fixture is destroyed.
    void TearDown() override
    {
        AJAInputViewModel::resetShared();
        SDIInputViewModel::resetShared();
        MOSCStreamManagerSleepWake::resetShared();
        CoreFixture::TearDown();
    }
    // Both cards write to one list, so the order between them is checked too.
    QStringList calls;
};

TEST_F(VideoInputStartupTest, SleepAndWakeReachTheCardModels)
{
    SDIInputViewModel::Neighbours s;
    // The model has to hand this same number to the drop before sleep and to the connect after the
    // wake.
    s.videoDevicePersistentID = [] { return std::int64_t(500); };
    s.disconnectVideo = [this](std::int64_t id) { calls << QStringLiteral("sdi drop %1").arg(id); };
    s.connectVideo = [this](std::int64_t id, bool force) {
        calls << QStringLiteral("sdi connect %1 force=%2").arg(QString::number(id), QString::number(int(force)));
        return true;
    };
    SDIInputViewModel::setShared(std::make_shared<SDIInputViewModel>(std::move(s)));
    AJAInputViewModel::Neighbours a;
    // AJA video is named by a device and a channel, so both must survive the sleep.
    a.videoConnection = [] { return std::pair<QVariant, int>{QStringLiteral("A1"), 2}; };
    a.disconnectVideo = [this](const QVariant& id, int channel) { calls << QStringLiteral("aja drop %1/%2").arg(id.toString(), QString::number(channel)); };
    a.connectVideo = [this](const QVariant& id, int channel, bool force) {
        calls << QStringLiteral("aja connect %1/%2 force=%3").arg(id.toString(), QString::number(channel), QString::number(int(force)));
        return true;
    };
    AJAInputViewModel::setShared(std::make_shared<AJAInputViewModel>(std::move(a)));

    connectCardInputSleepWake();
    auto& inputs = MOSCStreamManagerSleepWake::shared().inputs;
    // The hooks are called directly, without a real system sleep. Both cards let go before either
    // reconnects, and each reconnect is expected to pass force as true.
    inputs.sdiPrepareForSleep();
    inputs.ajaPrepareForSleep();
    inputs.sdiHandleSystemDidWake();
    inputs.ajaHandleSystemDidWake();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("sdi drop 500"), QStringLiteral("aja drop A1/2"),
                                  QStringLiteral("sdi connect 500 force=1"), QStringLiteral("aja connect A1/2 force=1")}));
}

} // namespace
