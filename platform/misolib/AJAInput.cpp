/*
 * Relays picture, sound and state from one card channel to a delegate by way of an inner receiver.
 * A connect first drops the old link, checks the channel against the card registry, then builds
 * and wires a new receiver; capture starts only with a separate call. Settings live in the object
 * itself, so they can be set before a receiver exists and carry over to the next one. A
 * card-change notification leads back to the same registry check and may end the connection.
 */
#include "misolib/AJAInput.h"

#include "misolib/MISOLibNotifications.h"

namespace mivo {

std::unique_ptr<MISOLibAJAInput> MISOLibAJAInput::create(std::shared_ptr<MISOLibSimulatedSDI> cards,
                                                         rt::MediaClock& clock)
{
    // Refused here because present() later uses cards_ without a null check.
    if (!cards)
        return nullptr;
    return std::unique_ptr<MISOLibAJAInput>(new MISOLibAJAInput(std::move(cards), clock));
}

MISOLibAJAInput::MISOLibAJAInput(std::shared_ptr<MISOLibSimulatedSDI> cards, rt::MediaClock& clock)
    : cards_(std::move(cards)), clock_(clock)
{
    cardWatch_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MISOLibAJACardStateChangedNotification),
                                                          [this](const Notification&) { cardsChanged(); });
}

// The watch goes first so that no card change starts a disconnect during teardown. The receiver is
// stopped next, since its callbacks hold a bare pointer to this object.
MISOLibAJAInput::~MISOLibAJAInput()
{
    cardWatch_ = {};
    if (receiver_)
        receiver_->stop();
}

bool MISOLibAJAInput::present(const QVariant& id, int channel) const
{
    if (!id.isValid() || channel < 1)
        return false;
    return cards_->hasChannel(SDIMaker::AJA, id.toString(), channel);
}

// Stored even with no receiver, because the next connect reads the flag back.
void MISOLibAJAInput::setWantsVideo(bool on)
{
    wantsVideo_.store(on);
    if (receiver_)
        receiver_->setWantsVideo(on);
}

void MISOLibAJAInput::setWantsAudio(bool on)
{
    wantsAudio_.store(on);
    if (receiver_)
        receiver_->setWantsAudio(on);
}

bool MISOLibAJAInput::connectToDeviceWithPersistentID(const QVariant& persistentID, int channelIndex)
{
    // Runs before the check, so a failed connect also ends the previous connection.
    disconnect();
    if (!present(persistentID, channelIndex))
        return false;
    MISOLibNDIInput::Format f;
    f.audioChannels = kEmbeddedChannels;
    f.paddedStride = 0;
    receiver_ = MISOLibNDIInput::create(clock_, f);
    receiver_->setTargetOutputWidth(target_.first);
    receiver_->setTargetOutputHeight(target_.second);
    const QString name = QStringLiteral("%1 (Channel %2)").arg(persistentID.toString()).arg(channelIndex);
    receiver_->connectToSource(std::make_shared<MISOLibNDISourceInfo>(name, QString()));
    receiver_->setWantsVideo(wantsVideo_.load());
    receiver_->setWantsAudio(wantsAudio_.load());
    receiver_->setWantsPreview(false);
    receiver_->setVideoCallback([this](const I420View& picture, std::int64_t) {
        if (auto* d = delegate_.load())
            d->ajaInputDidReceiveVideo(picture, true);
    });
    // While muted, blocks are dropped and the delegate gets no call, not a block of zeros.
    receiver_->setAudioCallback([this](const QString&, const std::int16_t* s, std::uint32_t bytes, int rate, int ch) {
        if (muted_.load())
            return;
        if (auto* d = delegate_.load())
            d->ajaInputDidReceiveAudio(s, bytes, rate, ch);
    });
    receiver_->setStateCallback([this](MISOLibNDIInput::State s) {
        if (auto* d = delegate_.load())
            d->ajaInputDidChangeState(s == MISOLibNDIInput::State::Receiving ? 1u : 0u);
    });
    // Recorded last, so a valid id implies that a receiver exists.
    connectedID_ = persistentID;
    connectedChannel_ = channelIndex;
    return true;
}

void MISOLibAJAInput::startCapture()
{
    if (receiver_)
        receiver_->startPulling();
}

void MISOLibAJAInput::stopCapture()
{
    if (receiver_)
        receiver_->stopPulling();
}

void MISOLibAJAInput::disconnect()
{
    stopCapture();
    // The receiver goes on the main thread with its thread joined.
    receiver_.reset();
    connectedID_ = QVariant();
    connectedChannel_ = 0;
}

// Runs on a change to any card, hence the fresh lookup of this one's channel.
void MISOLibAJAInput::cardsChanged()
{
    // The card was pulled out: the capture ends with the idle report; the
    // connection is gone (its persistent id reads as missing).
    if (!connectedID_.isValid() || present(connectedID_, connectedChannel_))
        return;
    disconnect();
}

} // namespace mivo
