/*
 * Records the raw video and audio a simulated meeting delivers, and sets up the meeting that
 * delivers it. startMeeting builds the simulator, enters, adds the guests and then grants the raw
 * data right; render ties a FrameSink to one guest's camera or share, and an AudioSink becomes the
 * delegate of the helper from audioHelperOf. Both sinks copy what they need inside the callback
 * and raise count after storing it, so a count seen by a test stands for data already there.
 * FrameSink is read through snapshot while pictures may still flow; AudioSink's containers are
 * read directly, between steps made by hand.
 */
#pragma once
// What the tests of the simulated meeting's raw media share: a renderer's and
// an audio subscriber's recorders, and a started meeting with three guests.

#include "SimTestSupport.h"

#include "mivosdk/MivoSDKRawDataController.h"
#include "mivosdk/sim/media/SimMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Named, not anonymous: the fixture's suite spans more than one file.
namespace simmedia {

using namespace mivo::test;
using namespace mivosdk::sim;

// Drops the result code: a call that sets no helper shows as null, which a test can assert on.
inline MivoSDKAudioRawDataHelper* audioHelperOf(MivoSDKRawDataController& controller)
{
    MivoSDKAudioRawDataHelper* helper = nullptr;
    controller.getAudioRawDataHelper(&helper);
    return helper;
}

// Takes the running hash and returns the new one, so several buffers chain into one value, in
// which their order counts; zero bytes leave h as it was.
inline std::uint64_t fnv(std::uint64_t h, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Records what one renderer delivers. Callbacks may come from any thread.
class FrameSink final : public MivoSDKRendererDelegate {
public:
    // Plain values copied out of the callback; the checksum stands for the pixels. faceCentreY and
    // cornerY stay 0 in a picture without a face.
    struct Frame {
        int width = 0, height = 0;
        std::uint32_t length = 0;
        std::uint64_t stamp = 0;
        std::uint64_t checksum = 0;
        int faces = 0;
        MivoSDKFaceRegion face{};
        int faceCentreY = 0, cornerY = 0;
        std::thread::id thread;
    };

    void onSubscribedUserDataOn() override { ++on; }
    void onSubscribedUserDataOff() override { ++off; }
    void onShareCursorDataReceived(MivoSDKShareCursorData c) override
    {
        std::lock_guard lock(mutex);
        cursors.push_back(c);
    }
    void onRendererBeDestroyed() override { ++destroyed; }
    void onRawDataReceived(MivoSDKYUVRawDataI420* d) override
    {
        inCallback = true;
        Frame f;
        f.width = int(d->getStreamWidth());
        f.height = int(d->getStreamHeight());
        f.length = d->getBufferLen();
        f.stamp = d->getTimeStamp();
        f.thread = std::this_thread::get_id();
        f.faces = d->getFaceRegionCount();
        f.face = d->getFaceRegion(0);
        const std::size_t ySize = std::size_t(f.width) * std::size_t(f.height);
        // Each chroma plane has half the width and half the height: 640x360 gives 230400 bytes of
        // Y and 320 * 180 = 57600 each of U and V.
        const std::size_t cSize = std::size_t(f.width / 2) * std::size_t(f.height / 2);
        f.checksum = fnv(fnv(fnv(1469598103934665603ull, d->getYBuffer(), ySize), d->getUBuffer(), cSize), d->getVBuffer(), cSize);
        if (f.faces > 0) {
            // Region edges are fractions of the picture: left 0.25 and right 0.75 at width 640
            // give column 320.
            const int cx = int((f.face.left + f.face.right) / 2 * float(f.width));
            const int cy = int((f.face.top + f.face.bottom) / 2 * float(f.height));
            f.faceCentreY = d->getYBuffer()[std::size_t(cy) * std::size_t(f.width) + std::size_t(cx)];
            f.cornerY = d->getYBuffer()[std::size_t(f.width) - 1];
        }
        {
            // Held for the push only, so snapshot need not wait out the spin below.
            std::lock_guard lock(mutex);
            frames.push_back(f);
        }
        // Stay a while, so a removal on another thread meets a running callback.
        const auto until = std::chrono::steady_clock::now() + spin;
        while (std::chrono::steady_clock::now() < until) {
        }
        ++count;
        inCallback = false;
    }

    std::vector<Frame> snapshot()
    {
        std::lock_guard lock(mutex);
        return frames;
    }

    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<MivoSDKShareCursorData> cursors;
    std::atomic<int> count{0}, on{0}, off{0}, destroyed{0};
    std::atomic<bool> inCallback{false};
    // Not atomic: set it before the renderer subscribes.
    std::chrono::microseconds spin{0};
};

// Records raw audio blocks, per kind and id.
class AudioSink final : public MivoSDKAudioRawDataDelegate {
public:
    struct Block {
        std::vector<std::int16_t> samples;
        std::uint32_t rate = 0, channels = 0;
        std::uint64_t stamp = 0;
    };
    void onMixedAudioRawDataReceived(MivoSDKAudioRawData* d) override { add(mixed, d); }
    void onOneWayAudioRawDataReceived(MivoSDKAudioRawData* d, MivoSDKUserID id) override { add(oneWay[id], d); }
    void onShareAudioRawDataReceived(MivoSDKAudioRawData* d, MivoSDKUserID id) override { add(share[id], d); }
    void onOneWayInterpreterAudioRawDataReceived(MivoSDKAudioRawData* d, const QString& lang) override
    {
        add(interpreter[lang], d);
    }
    void add(std::vector<Block>& to, MivoSDKAudioRawData* d)
    {
        inCallback = true;
        Block b;
        // The buffer length is in bytes, two per sample: 1920 bytes make 960 samples.
        b.samples.assign(d->getSamples(), d->getSamples() + d->getBufferLen() / 2);
        b.rate = d->getSampleRate();
        b.channels = d->getChannelNum();
        b.stamp = d->getTimeStamp();
        {
            std::lock_guard lock(mutex);
            to.push_back(std::move(b));
        }
        ++count;
        inCallback = false;
    }
    std::mutex mutex;
    std::vector<Block> mixed;
    std::map<MivoSDKUserID, std::vector<Block>> oneWay, share;
    std::map<QString, std::vector<Block>> interpreter;
    std::atomic<int> count{0};
    std::atomic<bool> inCallback{false};
};

// True for an empty block as well, so check the sample count apart.
inline bool silent(const std::vector<std::int16_t>& s)
{
    return std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; });
}

class SimMediaTest : public SimMeetingFixture {
protected:
    // A started meeting with three guests, raw data flowing.
    void startMeeting(std::uint32_t seed = 7)
    {
        SimConfig config;
        config.seed = seed;
        makeSim(config);
        enter(true);
        for (const char* name : {"Avery Stone", "Blake Rivera", "Casey Morgan"}) {
            SimUserSpec spec;
            spec.name = QString::fromLatin1(name);
            // Appends, in the order of the names; starting a second meeting in one test needs ids
            // cleared first.
            ids.push_back(sim().addUser(spec));
        }
        settle();
        media().setRawDataRightHeld(true);
    }
    SimMedia& media() { return sim().media(); }
    // Only while the SDK is initialised: after unInitSDK the controller pointer is null.
    MivoSDKRawDataController& rdc() { return *MivoSDK::sharedSDK().getRawDataController(); }
    MivoSDKRenderer* render(FrameSink& sink, MivoSDKUserID id, MivoSDKResolution res,
                            MivoSDKRawDataType type = MivoSDKRawDataType_Video)
    {
        MivoSDKRenderer* r = nullptr;
        EXPECT_EQ(rdc().createRender(&r, &sink), MivoSDKError_Success);
        // The size first: a running pump may send a picture as soon as the subscription stands.
        EXPECT_EQ(r->setResolution(res), MivoSDKError_Success);
        EXPECT_EQ(r->subscribe(id, type), MivoSDKError_Success);
        return r;
    }

    std::vector<MivoSDKUserID> ids;
};

} // namespace simmedia
