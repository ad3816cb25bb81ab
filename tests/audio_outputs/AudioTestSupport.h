#pragma once
// The audio manager on a simulated meeting and virtual output devices that
// render only when a test pulls them, behind a fresh OSC engine.

#include "SimHarness.h"

#include "audio/outputs/AudioDefaults.h"
#include "audio/outputs/AudioManager.h"

#include "misolib/MISOLib.h"
#include "misolib/VirtualAudioBackend.h"
#include "streams/StreamManagerModel.h"

#include "core/Logging.h"
#include "support/LogTap.h"

#include <cmath>

namespace mivo::test {

class AudioFixture : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        MISOLib::resetShared();
        useEngine();
        auto backend = makeBackend();
        ASSERT_TRUE(backend);
        manager_ = std::make_shared<MISOAudioManager>(backend);
        MISOAudioManager::setShared(manager_);
        manager_->registerMessages();
        waitForRescan();
    }
    void TearDown() override
    {
        if (manager_) {
            manager_->stopAudio();
            manager_->appWillTerminate();
        }
        MISOAudioManager::resetShared();
        manager_.reset();
        drainMainThread();
        MISOLib::resetShared();
        SimFixture::TearDown();
    }

    // Virtual devices "iso8" and "iso2" that render only when pulled.
    virtual std::shared_ptr<MISOLibAudioBackend> makeBackend()
    {
        backend_ = std::make_shared<MISOLibVirtualAudioBackend>(
            std::vector<MISOLibVirtualAudioBackend::DeviceSpec>{{QStringLiteral("iso8"), QStringLiteral("ISO Eight"), 8},
                                                               {QStringLiteral("iso2"), QStringLiteral("ISO Two"), 2}},
            false);
        return backend_;
    }

    MISOAudioDeviceLister& lister() { return manager_->audioDeviceLister(); }
    // Waits (real time: rescans run on a worker) until the next rescan has been applied.
    void waitForRescan()
    {
        ASSERT_TRUE(waitUntil([&] { return manager_->appliedRescanGeneration() == manager_->rescanGeneration(); }));
    }
    // Chooses the present devices with these uids, in this order.
    void choose(const QStringList& uids)
    {
        std::vector<MISOLibAudioDevicePtr> picked;
        for (const auto& uid : uids)
            for (const auto& d : manager_->backend()->outputDevices())
                if (d->uid() == uid)
                    picked.push_back(d);
        ASSERT_EQ(picked.size(), static_cast<std::size_t>(uids.size()));
        bool done = false;
        manager_->addDevices(picked, [&] { done = true; });
        drainMainThread();
        ASSERT_TRUE(done);
    }
    MISOAudioDevicePtr device(int index) { return lister().deviceAt(index); }
    // Renders `frames` of the device's stream; per channel the RMS in 16-bit units.
    std::vector<double> channelRMS(const QString& uid, int channels, int frames)
    {
        std::vector<float> out(static_cast<std::size_t>(frames * channels));
        EXPECT_TRUE(backend_->pull(uid, out.data(), frames));
        std::vector<double> rms(static_cast<std::size_t>(channels));
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                rms[static_cast<std::size_t>(c)] += double(out[static_cast<std::size_t>(f * channels + c)]) *
                                                    out[static_cast<std::size_t>(f * channels + c)];
        for (auto& r : rms)
            r = std::sqrt(r / frames) * 32768.0;
        return rms;
    }
    // General log lines "level text" since the last call (OSC-group lines as "osc level text").
    QStringList takeLog()
    {
        QStringList out;
        for (const auto& line : takeLogMessages())
            if (!isOscTrafficLine(*line))
                out << (line->group == MOSCLogGroup::OSC ? QStringLiteral("osc %1 %2") : QStringLiteral("%1 %2"))
                           .arg(line->level)
                           .arg(line->message);
        return out;
    }

    std::shared_ptr<MISOLibVirtualAudioBackend> backend_;
    std::shared_ptr<MISOAudioManager> manager_;
};

} // namespace mivo::test
