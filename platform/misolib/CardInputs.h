#pragma once
// Capture from the inputs of SDI cards of both makers. The cards are the
// simulated ones of `MISOLibSimulatedSDI`: a channel of a plugged card can
// be connected and captured; its signal (a moving counted picture and one
// tone per embedded audio channel, or the card's sound on the first ones, on
// the media clock) is made by the same stand-in sender as the NDI inputs'. Pulling the card out ends the capture
// with an idle report (state 0), as a real driver reports a lost device.
//
//   auto capture = MISOLibAJAInput::create(sdi, clock);
//   capture->setDelegate(&session);
//   capture->setWantsAudio(true);
//   if (capture->connectToDeviceWithPersistentID(serial, 2)) capture->startCapture();
//   auto bmd = MISOLibBMDInput::create(sdi, clock);      // named by the channel's persistent id
//   bmd->connectToDeviceWithPersistentID(501);
//
// Threads: operations on the main thread; the delegate is called on the
// capture's own thread (the idle report also on the main thread that
// stopped it). After `stopCapture` returns no callback runs.

#include "misolib/NDIInput.h"
#include "misolib/SDIOutputs.h"

#include "core/NotificationCenter.h"

#include <QVariant>

#include <atomic>
#include <memory>

namespace mivo {

// What both makers' captures share: the connection to a present channel,
// the wants flags, start and stop, and the signal.
class MISOLibCardInput {
public:
    // Embedded audio of a card channel: 8 channels at 48 kHz.
    static constexpr int kEmbeddedChannels = kMISOLibSDIEmbeddedAudioChannels;
    static inline const QString kStandInNote =
        QStringLiteral("Simulated SDI input: no card is installed, the picture and sound are made here");

    virtual ~MISOLibCardInput();
    MISOLibCardInput(const MISOLibCardInput&) = delete;
    MISOLibCardInput& operator=(const MISOLibCardInput&) = delete;

    void setAudioMuted(bool muted) { muted_.store(muted); }
    void setWantsVideo(bool on);
    void setWantsAudio(bool on);
    void setWantsPreview(bool on) { wantsPreview_.store(on); }
    bool wantsVideo() const { return wantsVideo_.load(); }
    bool wantsAudio() const { return wantsAudio_.load(); }
    bool wantsPreview() const { return wantsPreview_.load(); }
    void setTargetOutputWidth(unsigned w) { target_.first = w; }
    void setTargetOutputHeight(unsigned h) { target_.second = h; }
    bool isCapturing() const { return receiver_ && receiver_->isSending(); }
    bool isConnected() const { return connected_; }
    void startCapture();
    void stopCapture();
    void disconnect();

protected:
    MISOLibCardInput(std::shared_ptr<MISOLibSimulatedSDI> cards, rt::MediaClock& clock);
    // Connects to a channel that `present` says is there, under `name`; its
    // embedded audio plays `sound` on its first channels (null: tones).
    bool connectTo(const QString& name, std::shared_ptr<const media::PcmSound> sound);
    virtual bool stillPresent() const = 0;
    virtual void disconnected() = 0;
    virtual void video(const I420View& picture) = 0;
    virtual void audio(const std::int16_t* data, std::uint32_t length, int rate, int channels) = 0;
    virtual void state(unsigned state) = 0;
    const std::shared_ptr<MISOLibSimulatedSDI>& cards() const { return cards_; }

private:
    void devicesChanged();

    std::shared_ptr<MISOLibSimulatedSDI> cards_;
    rt::MediaClock& clock_;
    std::unique_ptr<MISOLibNDIInput> receiver_;
    std::atomic<bool> muted_{false}, wantsVideo_{false}, wantsAudio_{false}, wantsPreview_{false};
    std::pair<unsigned, unsigned> target_{0, 0};
    bool connected_ = false;
    Subscription deviceWatch_;
};

// ---- AJA: a channel of a card named by the card's persistent id ----

class MISOLibAJAInputDelegate {
public:
    virtual ~MISOLibAJAInputDelegate() = default;
    virtual void ajaInputDidReceiveVideo(const I420View& picture, bool isLimitedRange) = 0;
    virtual void ajaInputDidReceiveAudio(const std::int16_t* data, std::uint32_t length, int sampleRate, int channels) = 0;
    virtual void ajaInputDidChangeState(unsigned state) = 0;
};

class MISOLibAJAInput final : public MISOLibCardInput {
public:
    static std::unique_ptr<MISOLibAJAInput> create(std::shared_ptr<MISOLibSimulatedSDI> cards, rt::MediaClock& clock);
    ~MISOLibAJAInput() override;
    // Set before capturing; null silences a stopped capture.
    void setDelegate(MISOLibAJAInputDelegate* delegate) { delegate_.store(delegate); }
    // False when no plugged card has that serial, or it has no such channel.
    bool connectToDeviceWithPersistentID(const QVariant& persistentID, int channelIndex);
    QVariant connectedDevicePersistentID() const { return connectedID_; }
    int connectedChannelIndex() const { return connectedChannel_; }

private:
    using MISOLibCardInput::MISOLibCardInput;
    bool stillPresent() const override;
    void disconnected() override;
    void video(const I420View& picture) override;
    void audio(const std::int16_t* data, std::uint32_t length, int rate, int channels) override;
    void state(unsigned state) override;

    std::atomic<MISOLibAJAInputDelegate*> delegate_{nullptr};
    QVariant connectedID_;
    int connectedChannel_ = 0;
};

// ---- Blackmagic: an input named by its own persistent id ----

class MISOLibBMDInput;

class MISOLibBMDInputDelegate {
public:
    virtual ~MISOLibBMDInputDelegate() = default;
    virtual void bmdInputDidReceiveVideo(const I420View& picture, bool isLimitedRange) = 0;
    virtual void bmdInputDidReceiveAudio(MISOLibBMDInput& source, const std::int16_t* data, std::uint32_t length,
                                         int sampleRate, int channels) = 0;
    virtual void bmdInputDidChangeState(unsigned state) = 0;
};

class MISOLibBMDInput final : public MISOLibCardInput {
public:
    static std::unique_ptr<MISOLibBMDInput> create(std::shared_ptr<MISOLibSimulatedSDI> cards, rt::MediaClock& clock);
    ~MISOLibBMDInput() override;
    void setDelegate(MISOLibBMDInputDelegate* delegate) { delegate_.store(delegate); }
    // False for 0 and for an id no plugged device has.
    bool connectToDeviceWithPersistentID(std::int64_t persistentID);
    // 0 while not connected. Any thread.
    std::int64_t connectedDevicePersistentID() const { return connectedID_.load(); }

private:
    using MISOLibCardInput::MISOLibCardInput;
    bool stillPresent() const override;
    void disconnected() override;
    void video(const I420View& picture) override;
    void audio(const std::int16_t* data, std::uint32_t length, int rate, int channels) override;
    void state(unsigned state) override;

    std::atomic<MISOLibBMDInputDelegate*> delegate_{nullptr};
    std::atomic<std::int64_t> connectedID_{0};
};

} // namespace mivo
