#pragma once
// The simulated media's own pieces, shared by its source files: the roster
// the pump reads, and the renderer and audio helper handed to the program.

#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "mivosdk/sim/media/SimPicture.h"
#include "mivosdk/sim/media/SimVoice.h"

#include <QColor>

#include <atomic>
#include <memory>
#include <vector>

namespace mivosdk::sim {

// ---------------------------------------------------------------- roster

struct SimMediaSource {
    MivoSDKUserID id = 0;
    bool isSelf = false;
    bool videoOn = false;
    bool talking = false;
    bool unmuted = false; // the meeting carries the user's microphone
    bool sharing = false;
    std::uint32_t shareSourceID = 0; // of the running share
    bool shareAudio = false;
    bool dataOff = false;
    SimVoice* voice = nullptr;
    SimVoice* shareVoice = nullptr;
    SimVoiceFeed* feed = nullptr; // a participant talking into a real device
};

// What the pump knows of the meeting: immutable once published.
struct SimMediaRoster {
    bool live = false; // in the meeting with a raw data right
    std::vector<SimMediaSource> sources;
    std::vector<std::pair<QString, SimVoice*>> interpreters;
    // Keeps the voices above alive as long as this roster.
    std::vector<std::shared_ptr<SimVoice>> keep;
    std::vector<std::shared_ptr<SimVoiceFeed>> keepFeeds;

    const SimMediaSource* find(MivoSDKUserID id) const
    {
        for (const auto& s : sources)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    // The source of a share subscription: by the share's source id, or by
    // the sharer's user id.
    const SimMediaSource* findShare(MivoSDKUserID id) const
    {
        for (const auto& s : sources)
            if (s.sharing && s.shareSourceID == id)
                return &s;
        return find(id);
    }
};

// ---------------------------------------------------------------- renderer

class SimRenderer final : public MivoSDKRenderer {
public:
    explicit SimRenderer(SimMedia& media) : media_(media) {}

    MivoSDKError setDelegate(MivoSDKRendererDelegate* delegate) override
    {
        delegate_ = delegate;
        if (subscribed_)
            active_.set(delegate);
        return MivoSDKError_Success;
    }
    MivoSDKError subscribe(MivoSDKUserID userID, MivoSDKRawDataType type) override
    {
        return media_.subscribeRenderer(*this, userID, type);
    }
    MivoSDKError unSubscribe() override
    {
        subscribed_ = false;
        subID_.store(0);
        active_.set(nullptr);
        return MivoSDKError_Success;
    }
    MivoSDKUserID getSubscribeID() const override { return subID_.load(); }
    MivoSDKRawDataType getRawDataType() const override { return type_.load(); }
    MivoSDKError setResolution(MivoSDKResolution resolution) override
    {
        int w, h;
        if (!simPictureSize(resolution, false, &w, &h))
            return MivoSDKError_InvalidParameter;
        resolution_ = resolution;
        media_.rendererChanged(*this);
        return MivoSDKError_Success;
    }
    MivoSDKResolution getResolution() const override { return resolution_; }

    // The picture the next frame uses; it stays in use (so alive) until a
    // later frame takes another.
    SimPicture* takePicture()
    {
        SimPicture* p;
        do {
            p = requested_.load();
            inUse_.store(p);
        } while (requested_.load() != p);
        return p;
    }
    // Main thread: hands over `p` and drops the pictures no frame can still
    // use. A picture may be shared with other renderers of the same source
    // and size (the one pump composes it once per frame index, however many
    // renderers show it): it goes with the last renderer that holds it.
    void offerPicture(std::shared_ptr<SimPicture> p)
    {
        requested_.store(p.get());
        pictures_.push_back(std::move(p));
        collectPictures();
    }
    void collectPictures()
    {
        SimPicture* keepA = requested_.load();
        SimPicture* keepB = inUse_.load();
        std::erase_if(pictures_, [&](const std::shared_ptr<SimPicture>& q) { return q.get() != keepA && q.get() != keepB; });
    }
    // Main thread: the picture the next frame uses, when this renderer has one.
    std::shared_ptr<SimPicture> requestedPicture() const
    {
        for (const auto& q : pictures_)
            if (q.get() == requested_.load())
                return q;
        return nullptr;
    }

    SimMedia& media_;
    DelegateSlot<MivoSDKRendererDelegate> active_; // holds the delegate while subscribed

    // Main thread.
    MivoSDKRendererDelegate* delegate_ = nullptr;
    bool subscribed_ = false;
    MivoSDKResolution resolution_ = MivoSDKResolution_360P;
    struct Key {
        MivoSDKRawDataType type{};
        MivoSDKUserID id = 0;
        QString name;
        QRgb colour = 0;
        int width = 0, height = 0;
        bool operator==(const Key&) const = default;
    } key_;
    std::vector<std::shared_ptr<SimPicture>> pictures_;

    // Main thread writes, the pump reads.
    std::atomic<MivoSDKUserID> subID_{0};
    std::atomic<MivoSDKRawDataType> type_{MivoSDKRawDataType_Video};
    std::atomic<std::uint64_t> serial_{0};
    std::atomic<int> dropRemaining_{0};
    std::atomic<bool> removed_{false};
    std::atomic<SimPicture*> requested_{nullptr};
    std::atomic<SimPicture*> inUse_{nullptr};

    // The delivering thread only.
    std::uint64_t seenSerial_ = 0;
    bool dataOn_ = false;
};

// ---------------------------------------------------------------- audio helper

class SimAudioHelper final : public MivoSDKAudioRawDataHelper {
public:
    explicit SimAudioHelper(SimMedia& media, SimMeeting& meeting) : media_(media), meeting_(meeting) {}

    MivoSDKError setDelegate(MivoSDKAudioRawDataDelegate* delegate) override
    {
        delegate_ = delegate;
        if (subscribed_)
            active_.set(delegate);
        return MivoSDKError_Success;
    }
    MivoSDKError setAudioWithInterpreters(bool enable) override
    {
        interpreters_ = enable;
        return MivoSDKError_Success;
    }
    MivoSDKError subscribe() override
    {
        ++subscribeCalls_;
        if (auto injected = meeting_.core().takeInjection("audioSubscribe"))
            return *injected;
        if (!meeting_.isInitialized())
            return MivoSDKError_Uninitialize;
        if (meeting_.status() != MivoSDKMeetingStatus_InMeeting)
            return MivoSDKError_NotInMeeting;
        subscribed_ = true;
        epoch_ = media_.interpretationEpoch();
        active_.set(delegate_);
        media_.audioSubscribed();
        return MivoSDKError_Success;
    }
    MivoSDKError unSubscribe() override
    {
        if (auto injected = meeting_.core().takeInjection("audioUnSubscribe"))
            return *injected;
        subscribed_ = false;
        active_.set(nullptr);
        return MivoSDKError_Success;
    }
    void drop()
    {
        subscribed_ = false;
        active_.set(nullptr);
        delegate_ = nullptr;
    }

    SimMedia& media_;
    SimMeeting& meeting_;
    int subscribeCalls_ = 0;
    DelegateSlot<MivoSDKAudioRawDataDelegate> active_;
    MivoSDKAudioRawDataDelegate* delegate_ = nullptr; // main thread
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> interpreters_{false};
    std::atomic<std::uint64_t> epoch_{0}; // the interpretation start this subscription hears
};

} // namespace mivosdk::sim
