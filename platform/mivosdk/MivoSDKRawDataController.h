#pragma once
// Raw meeting media: video renderers and the raw audio helper.
//
//   auto* rdc = MivoSDK::sharedSDK().getRawDataController();
//   MivoSDKRenderer* r = nullptr;
//   rdc->createRender(&r, &myDelegate);
//   r->subscribe(userID, MivoSDKRawDataType_Video);
//   r->setResolution(MivoSDKResolution_720P);
//   ...
//   r->unSubscribe();
//   rdc->destroyRender(r);
//
// Threading: every call here belongs to the main thread. Frames, cursor
// positions and audio packets arrive on the client's own media threads;
// data on/off may arrive on either.
//
// Callbacks keep the contract of MivoSDK.h: the callbacks of one renderer
// (or of the audio helper) are serialised, and when `setDelegate(nullptr)`
// (or another delegate), `unSubscribe`, `destroyRender` or `unInitSDK`
// returns, no callback is running and none will start. A callback must not
// wait for the main thread.
//
// Everything a callback receives (frames, planes, packets, texts) is valid
// only during the call: a receiver copies what it keeps.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// What a renderer receives: a user's camera or a screen share.
enum MivoSDKRawDataType : std::uint32_t {
    MivoSDKRawDataType_Video = 1,
    MivoSDKRawDataType_Share = 2,
};

// Picture size a renderer asks for, by height: 0 to 4 name the tiers of up
// to 90, 180, 360 and 720 lines and of 1080 lines; 100 leaves the size to the
// sender.
enum MivoSDKResolution : std::uint32_t {
    MivoSDKResolution_90P = 0,
    MivoSDKResolution_180P = 1,
    MivoSDKResolution_360P = 2,
    MivoSDKResolution_720P = 3,
    MivoSDKResolution_1080P = 4,
    MivoSDKResolution_NoUse = 100,
};

// A detected face, each edge a fraction 0..1 of the frame's width or height.
struct MivoSDKFaceRegion {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// One I420 picture: three planes without padding (Y of width x height, U and
// V of (width + 1) / 2 x (height + 1) / 2), valid only during the callback.
class MivoSDKYUVRawDataI420 {
public:
    static constexpr int kMaxFaceRegions = 64;

    // Bytes of the three planes together.
    std::uint32_t getBufferLen() const { return bufferLen_; }
    std::uint32_t getStreamWidth() const { return width_; }
    std::uint32_t getStreamHeight() const { return height_; }
    const std::uint8_t* getYBuffer() const { return y_; }
    const std::uint8_t* getUBuffer() const { return u_; }
    const std::uint8_t* getVBuffer() const { return v_; }
    // Clockwise rotation that shows the picture upright: 0, 90, 180 or 270.
    std::uint32_t getRotation() const { return rotation_; }
    // Milliseconds on the sender's media clock.
    std::uint64_t getTimeStamp() const { return timeStamp_; }
    // The id this renderer subscribed to.
    MivoSDKUserID getSourceID() const { return sourceID_; }
    int getFaceRegionCount() const { return faceCount_; }
    // A region; an all-zero one for an index out of range.
    MivoSDKFaceRegion getFaceRegion(int index) const
    {
        return index >= 0 && index < faceCount_ ? faces_[std::size_t(index)] : MivoSDKFaceRegion{};
    }

    // ---- filled by the meeting client ----
    void setPicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* y, const std::uint8_t* u,
                    const std::uint8_t* v)
    {
        width_ = width;
        height_ = height;
        y_ = y;
        u_ = u;
        v_ = v;
        const std::uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
        bufferLen_ = width * height + 2 * cw * ch;
    }
    // A sender whose buffer is shorter than its planes claim (a fault to guard against).
    void setBufferLen(std::uint32_t bytes) { bufferLen_ = bytes; }
    void setRotation(std::uint32_t r) { rotation_ = r; }
    void setTimeStamp(std::uint64_t t) { timeStamp_ = t; }
    void setSourceID(MivoSDKUserID id) { sourceID_ = id; }
    void clearFaceRegions() { faceCount_ = 0; }
    void addFaceRegion(const MivoSDKFaceRegion& r)
    {
        if (faceCount_ < kMaxFaceRegions)
            faces_[std::size_t(faceCount_++)] = r;
    }

private:
    std::uint32_t bufferLen_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    const std::uint8_t* y_ = nullptr;
    const std::uint8_t* u_ = nullptr;
    const std::uint8_t* v_ = nullptr;
    std::uint32_t rotation_ = 0;
    std::uint64_t timeStamp_ = 0;
    MivoSDKUserID sourceID_ = 0;
    int faceCount_ = 0;
    std::array<MivoSDKFaceRegion, kMaxFaceRegions> faces_{};
};

// Where the sharer's pointer is, in pixels of the share's frames.
struct MivoSDKShareCursorData {
    MivoSDKUserID sourceID = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class MivoSDKRendererDelegate {
public:
    virtual ~MivoSDKRendererDelegate();
    // The subscribed source starts (again) to send pictures.
    virtual void onSubscribedUserDataOn() {}
    // It stops sending (camera off, share ended, left, data lost, no capture right).
    virtual void onSubscribedUserDataOff() {}
    // One picture. The media thread; `data` is never null here.
    virtual void onRawDataReceived(MivoSDKYUVRawDataI420* data) = 0;
    // The renderer is being destroyed (inside destroyRender, on its thread).
    virtual void onRendererBeDestroyed() {}
    // A share's pointer position; the media thread, just before the picture
    // that shows it.
    virtual void onShareCursorDataReceived(MivoSDKShareCursorData cursor) { (void)cursor; }
};

class MivoSDKRenderer {
public:
    virtual ~MivoSDKRenderer();
    // Not owned; null removes it. Quiescent (MivoSDK.h).
    virtual MivoSDKError setDelegate(MivoSDKRendererDelegate* delegate) = 0;
    // Starts receiving `userID`'s camera (type 1) or the share with source id
    // `userID` (type 2), replacing an earlier subscription. 0 success; 4 try
    // again shortly; 21 too many shares received at once; 23 one's own share;
    // 14 nothing shared under that id; 5 an unknown user or type; 17 not in a
    // meeting.
    virtual MivoSDKError subscribe(MivoSDKUserID userID, MivoSDKRawDataType type) = 0;
    // Quiescent (MivoSDK.h). 0, also when nothing was subscribed.
    virtual MivoSDKError unSubscribe() = 0;
    // The subscribed id, 0 when none.
    virtual MivoSDKUserID getSubscribeID() const = 0;
    virtual MivoSDKRawDataType getRawDataType() const = 0;
    // 5 for a code other than 0 to 4 and 100. Takes effect from the next picture.
    virtual MivoSDKError setResolution(MivoSDKResolution resolution) = 0;
    virtual MivoSDKResolution getResolution() const = 0;
};

// One block of interleaved signed 16-bit samples, valid during the call.
class MivoSDKAudioRawData {
public:
    MivoSDKAudioRawData(const std::int16_t* samples, std::uint32_t bytes, std::uint32_t sampleRate, std::uint32_t channels,
                        std::uint64_t timeStamp)
        : buffer_(samples), len_(bytes), rate_(sampleRate), channels_(channels), timeStamp_(timeStamp)
    {
    }
    const char* getBuffer() const { return reinterpret_cast<const char*>(buffer_); }
    const std::int16_t* getSamples() const { return buffer_; }
    // Bytes.
    std::uint32_t getBufferLen() const { return len_; }
    std::uint32_t getSampleRate() const { return rate_; }
    std::uint32_t getChannelNum() const { return channels_; }
    // Milliseconds on the client's media clock.
    std::uint64_t getTimeStamp() const { return timeStamp_; }

private:
    const std::int16_t* buffer_;
    std::uint32_t len_;
    std::uint32_t rate_;
    std::uint32_t channels_;
    std::uint64_t timeStamp_;
};

// Raw audio callbacks, on the client's media thread, one at a time.
class MivoSDKAudioRawDataDelegate {
public:
    virtual ~MivoSDKAudioRawDataDelegate();
    // The meeting's mix of the other participants (stereo).
    virtual void onMixedAudioRawDataReceived(MivoSDKAudioRawData* data) { (void)data; }
    // One participant's own audio (mono), silence while the participant is quiet.
    virtual void onOneWayAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID userID)
    {
        (void)data;
        (void)userID;
    }
    // The audio of a share (stereo), with the sharer's id.
    virtual void onShareAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID userID)
    {
        (void)data;
        (void)userID;
    }
    // One interpretation language's channel (mono).
    virtual void onOneWayInterpreterAudioRawDataReceived(MivoSDKAudioRawData* data, const QString& languageName)
    {
        (void)data;
        (void)languageName;
    }
};

class MivoSDKAudioRawDataHelper {
public:
    virtual ~MivoSDKAudioRawDataHelper();
    // Not owned; null removes it. Quiescent (MivoSDK.h).
    virtual MivoSDKError setDelegate(MivoSDKAudioRawDataDelegate* delegate) = 0;
    // Interpreter channels are delivered too (from the next block).
    virtual MivoSDKError setAudioWithInterpreters(bool enable) = 0;
    // 0 success; 17 not in a meeting; 2 not initialised.
    virtual MivoSDKError subscribe() = 0;
    // Quiescent (MivoSDK.h).
    virtual MivoSDKError unSubscribe() = 0;
};

// The meeting's way to take the program's own sound as the local user's
// microphone. Any thread; one packet per call, 16-bit PCM (interleaved when
// `channel` is 1), normally 10 ms. The meeting hears it while the helper
// holds the source and the client has asked for audio (onMicStartSend).
class MivoSDKAudioRawDataSender {
public:
    virtual ~MivoSDKAudioRawDataSender();
    // `channel`: 0 mono, 1 more than one channel. 0 success; the program
    // ignores the result.
    virtual MivoSDKError send(const char* data, std::uint32_t dataLength, std::uint32_t sampleRate,
                              std::uint32_t channel) = 0;
};

// The external microphone's callbacks, on any thread the client picks (the
// main thread or one of its own), one at a time.
class MivoSDKVirtualAudioMicDelegate {
public:
    virtual ~MivoSDKVirtualAudioMicDelegate();
    // The client hands over its sender (valid until onMicUninitialized).
    virtual void onMicInitialize(MivoSDKAudioRawDataSender* sender) = 0;
    // The meeting's uplink is open: packets are wanted from now on.
    virtual void onMicStartSend() = 0;
    // Packets are no longer wanted (the sender stays).
    virtual void onMicStopSend() = 0;
    // The sender is gone: it must not be called any more.
    virtual void onMicUninitialized() = 0;
};

class MivoSDKRawDataAudioSourceHelper {
public:
    virtual ~MivoSDKRawDataAudioSourceHelper();
    // Registers `source` as the local user's microphone in place of the
    // client's own; null gives the client its microphone back. 0 registered;
    // 4 the client already holds this source; other codes a refusal.
    virtual MivoSDKError setExternalAudioSource(MivoSDKVirtualAudioMicDelegate* source) = 0;
};

// One picture size and rate the meeting can take from an external camera.
class MivoSDKVideoCapabilityItem {
public:
    MivoSDKVideoCapabilityItem(std::uint32_t width, std::uint32_t height, std::uint32_t frame)
        : width_(width), height_(height), frame_(frame)
    {
    }
    std::uint32_t getWidth() const { return width_; }
    std::uint32_t getHeight() const { return height_; }
    // Frames per second.
    std::uint32_t getFrame() const { return frame_; }
    bool operator==(const MivoSDKVideoCapabilityItem&) const = default;

private:
    std::uint32_t width_, height_, frame_;
};

// Rotation codes of `sendRawData`: 1 is the picture as sent (upright); 2, 3
// and 0 ask the meeting to turn it by 90, 180 and 270 degrees clockwise.
inline constexpr std::uint32_t MivoSDKVideoRotation_None = 1;

// The meeting's way to take the program's own pictures as the local user's
// camera. Any thread; one packed I420 picture per call: Y of width x height,
// then U and V of (width + 1) / 2 x (height + 1) / 2, no padding between
// rows, `dataLength` their total. The meeting shows it while the helper holds
// the source and the client has asked for frames (onStartSend).
class MivoSDKRawDataSender {
public:
    virtual ~MivoSDKRawDataSender();
    // 0 success; 5 a length that does not match the size; 4 not asked for
    // frames now. The program ignores the result.
    virtual MivoSDKError sendRawData(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                                     std::uint64_t dataLength, std::uint32_t rotation) = 0;
};

// The external camera's callbacks, on any thread the client picks (the main
// thread or one of its own), one at a time. `list` and `suggest` are valid
// during the call (`suggest` may be null).
class MivoSDKVirtualVideoSourceDelegate {
public:
    virtual ~MivoSDKVirtualVideoSourceDelegate();
    // The client hands over its sender (valid until onUninitialize).
    virtual void onInitialize(MivoSDKRawDataSender* sender, const std::vector<MivoSDKVideoCapabilityItem>& list,
                              const MivoSDKVideoCapabilityItem* suggest) = 0;
    // The sizes the meeting takes changed.
    virtual void onPropertyChange(const std::vector<MivoSDKVideoCapabilityItem>& list,
                                  const MivoSDKVideoCapabilityItem* suggest) = 0;
    // Frames are wanted from now on.
    virtual void onStartSend() = 0;
    // Frames are no longer wanted (the sender stays).
    virtual void onStopSend() = 0;
    // The sender is gone: it must not be called any more.
    virtual void onUninitialize() = 0;
};

class MivoSDKRawDataVideoSourceHelper {
public:
    virtual ~MivoSDKRawDataVideoSourceHelper();
    // Registers `source` as the local user's camera, its pictures in
    // `videoDataFormat` 0 (limited range) or 1 (full range); null gives the
    // client its camera back. 0 registered; 2 the client is not initialised;
    // 4 the client already holds this source; 5 another format; other codes
    // a refusal.
    virtual MivoSDKError setExternalVideoSource(MivoSDKVirtualVideoSourceDelegate* source, int videoDataFormat) = 0;
};

class MivoSDKRawDataController {
public:
    virtual ~MivoSDKRawDataController();
    // A new renderer in `*renderer` (owned by the controller until
    // destroyRender), with `delegate` installed when given.
    virtual MivoSDKError createRender(MivoSDKRenderer** renderer, MivoSDKRendererDelegate* delegate = nullptr) = 0;
    // Unsubscribes and frees the renderer; quiescent (MivoSDK.h). 5 for a
    // renderer this controller did not make.
    virtual MivoSDKError destroyRender(MivoSDKRenderer* renderer) = 0;
    // Hands back the one raw audio helper in `*helper` (null, with an error,
    // before initialisation or where the client offers none). The helper keeps
    // its delegate and interpreter setting across unSubscribe and subscribe.
    virtual MivoSDKError getAudioRawDataHelper(MivoSDKAudioRawDataHelper** helper) = 0;
    // Hands back the helper that takes an external microphone in `*helper`
    // (null, with an error, where the client offers none).
    virtual MivoSDKError getRawDataAudioSourceHelper(MivoSDKRawDataAudioSourceHelper** helper)
    {
        if (helper)
            *helper = nullptr;
        return MivoSDKError_UnSupportedFeature;
    }
    // Hands back the helper that takes an external camera in `*helper`
    // (null, with an error, where the client offers none).
    virtual MivoSDKError getRawDataVideoSourceHelper(MivoSDKRawDataVideoSourceHelper** helper)
    {
        if (helper)
            *helper = nullptr;
        return MivoSDKError_UnSupportedFeature;
    }
};
