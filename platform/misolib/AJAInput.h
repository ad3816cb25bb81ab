#pragma once
// Capture from one input channel of an AJA card. The cards are the
// simulated ones of `MISOLibSimulatedSDI`: a channel of a plugged card can
// be connected and captured; its signal (a moving counted picture and one
// tone per embedded audio channel, on the media clock) is made by the same
// stand-in sender as the NDI inputs'. Pulling the card out ends the capture
// with an idle report (state 0), as a real card's driver reports a lost device.
//
//   auto capture = MISOLibAJAInput::create(sdi, clock);
//   capture->setDelegate(&session);
//   capture->setWantsAudio(true);
//   capture->connectToDeviceWithPersistentID(serial, 2) && (capture->startCapture(), true);
//
// Threads: operations on the main thread; the delegate is called on the
// capture's own thread (state 0 also on the main thread that stopped it).

#include "misolib/NDIInput.h"
#include "misolib/SDIOutputs.h"

#include "core/NotificationCenter.h"

#include <QVariant>

#include <atomic>
#include <memory>

namespace mivo {

class MISOLibAJAInputDelegate {
public:
    virtual ~MISOLibAJAInputDelegate() = default;
    virtual void ajaInputDidReceiveVideo(const I420View& picture, bool isLimitedRange) = 0;
    virtual void ajaInputDidReceiveAudio(const std::int16_t* data, std::uint32_t length, int sampleRate, int channels) = 0;
    virtual void ajaInputDidChangeState(unsigned state) = 0;
};

class MISOLibAJAInput {
public:
    static inline const QString kStandInNote =
        QStringLiteral("Simulated AJA input: no card is installed, the picture and sound are made here");
    // Embedded audio of a card channel: 8 channels at 48 kHz.
    static constexpr int kEmbeddedChannels = 8;

    static std::unique_ptr<MISOLibAJAInput> create(std::shared_ptr<MISOLibSimulatedSDI> cards, rt::MediaClock& clock);
    ~MISOLibAJAInput();

    // Set before capturing; null silences a stopped capture.
    void setDelegate(MISOLibAJAInputDelegate* delegate) { delegate_.store(delegate); }
    void setAudioMuted(bool muted) { muted_.store(muted); }
    void setWantsVideo(bool on);
    void setWantsAudio(bool on);
    void setWantsPreview(bool on) { wantsPreview_.store(on); }
    bool wantsVideo() const { return wantsVideo_.load(); }
    bool wantsAudio() const { return wantsAudio_.load(); }
    bool wantsPreview() const { return wantsPreview_.load(); }
    void setTargetOutputWidth(unsigned w) { target_.first = w; }
    void setTargetOutputHeight(unsigned h) { target_.second = h; }

    // False when no plugged card has that serial, or it has no such channel.
    bool connectToDeviceWithPersistentID(const QVariant& persistentID, int channelIndex);
    QVariant connectedDevicePersistentID() const { return connectedID_; }
    int connectedChannelIndex() const { return connectedChannel_; }
    bool isCapturing() const { return receiver_ && receiver_->isSending(); }
    void startCapture();
    void stopCapture();
    void disconnect();

private:
    MISOLibAJAInput(std::shared_ptr<MISOLibSimulatedSDI> cards, rt::MediaClock& clock);
    bool present(const QVariant& id, int channel) const;
    void cardsChanged();

    std::shared_ptr<MISOLibSimulatedSDI> cards_;
    rt::MediaClock& clock_;
    std::unique_ptr<MISOLibNDIInput> receiver_;
    QVariant connectedID_;
    int connectedChannel_ = 0;
    std::atomic<MISOLibAJAInputDelegate*> delegate_{nullptr};
    std::atomic<bool> muted_{false}, wantsVideo_{false}, wantsAudio_{false}, wantsPreview_{false};
    std::pair<unsigned, unsigned> target_{0, 0};
    Subscription cardWatch_;
};

} // namespace mivo
