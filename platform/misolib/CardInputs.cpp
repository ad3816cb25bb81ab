#include "misolib/CardInputs.h"

namespace mivo {

// ---- both makers ----

MISOLibCardInput::MISOLibCardInput(std::shared_ptr<MISOLibSimulatedSDI> cards, rt::MediaClock& clock)
    : cards_(std::move(cards)), clock_(clock)
{
    deviceWatch_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MISOLibSDIDevicesChangedNotification),
                                                            [this](const Notification&) { devicesChanged(); });
}

MISOLibCardInput::~MISOLibCardInput()
{
    // The subscription goes first, since its handler captures this object and would reach into a
    // capture being torn down.
    deviceWatch_ = {};
    if (receiver_)
        receiver_->stop();
}

void MISOLibCardInput::setWantsVideo(bool on)
{
    // Kept as well as forwarded, so a wish stated before connecting is applied when connectTo
    // builds the receiver.
    wantsVideo_.store(on);
    if (receiver_)
        receiver_->setWantsVideo(on);
}

void MISOLibCardInput::setWantsAudio(bool on)
{
    wantsAudio_.store(on);
    if (receiver_)
        receiver_->setWantsAudio(on);
}

bool MISOLibCardInput::connectTo(const QString& name, std::shared_ptr<const media::PcmSound> sound)
{
    MISOLibNDIInput::Format f;
    f.audioChannels = kEmbeddedChannels;
    f.paddedStride = 0;
    receiver_ = MISOLibNDIInput::create(clock_, f);
    // The target size is read here and nowhere else, so a size set while connected takes effect at
    // the next connection.
    receiver_->setTargetOutputWidth(target_.first);
    receiver_->setTargetOutputHeight(target_.second);
    auto source = std::make_shared<MISOLibNDISourceInfo>(name, QString());
    source->standInSound = std::move(sound);
    receiver_->connectToSource(std::move(source));
    receiver_->setWantsVideo(wantsVideo_.load());
    receiver_->setWantsAudio(wantsAudio_.load());
    receiver_->setWantsPreview(false); // previews are made from the picture by whoever wants them
    receiver_->setVideoCallback([this](const I420View& picture, std::int64_t) { video(picture); });
    receiver_->setAudioCallback([this](const QString&, const std::int16_t* s, std::uint32_t bytes, int rate, int ch) {
        // Checked for each block, so muting works at once without a reconnect; the delegate gets
        // no call while muted rather than a block of silence.
        if (!muted_.load())
            audio(s, bytes, rate, ch);
    });
    // The receiver's states are folded into two: 1 while receiving, 0 for everything else.
    receiver_->setStateCallback(
        [this](MISOLibNDIInput::State s) { state(s == MISOLibNDIInput::State::Receiving ? 1u : 0u); });
    connected_ = true;
    return true;
}

void MISOLibCardInput::startCapture()
{
    if (receiver_)
        receiver_->startPulling();
}

void MISOLibCardInput::stopCapture()
{
    if (receiver_)
        receiver_->stopPulling();
}

void MISOLibCardInput::disconnect()
{
    // The connection is gone before the idle report, so those it tells read it so.
    connected_ = false;
    // The maker's id is cleared before the stop, so a delegate asking for it during the idle
    // report finds none. The receiver has to outlive stopCapture, which works through it.
    disconnected();
    stopCapture();
    receiver_.reset(); // its thread has ended
}

void MISOLibCardInput::devicesChanged()
{
    // Pulled out: the capture ends with the idle report and the connection is gone.
    if (connected_ && !stillPresent())
        disconnect();
}

// ---- AJA ----

std::unique_ptr<MISOLibAJAInput> MISOLibAJAInput::create(std::shared_ptr<MISOLibSimulatedSDI> cards,
                                                         rt::MediaClock& clock)
{
    // The constructor is protected in the base and stays so when inherited, hence the plain new
    // instead of make_unique.
    return cards ? std::unique_ptr<MISOLibAJAInput>(new MISOLibAJAInput(std::move(cards), clock)) : nullptr;
}

MISOLibAJAInput::~MISOLibAJAInput()
{
    // Clearing the delegate first keeps the idle report of this stop from reaching it. The stop
    // belongs here and not just in the base destructor: the callbacks call overrides of this
    // class, which are gone by the time the base is destroyed.
    delegate_.store(nullptr);
    stopCapture();
}

bool MISOLibAJAInput::connectToDeviceWithPersistentID(const QVariant& persistentID, int channelIndex)
{
    // The old connection ends even if the new request is then refused, so false always means not
    // connected. It also has to come before the id is stored, because disconnecting clears it.
    disconnect();
    // Channels count from 1, which leaves 0 free to mean none.
    if (!persistentID.isValid() || channelIndex < 1 || !cards()->hasChannel(SDIMaker::AJA, persistentID.toString(), channelIndex))
        return false;
    connectedID_ = persistentID;
    connectedChannel_ = channelIndex;
    return connectTo(QStringLiteral("%1 (Channel %2)").arg(persistentID.toString(), QString::number(channelIndex)),
                     cards()->standInSound(SDIMaker::AJA, persistentID.toString(), channelIndex));
}

bool MISOLibAJAInput::stillPresent() const
{
    return cards()->hasChannel(SDIMaker::AJA, connectedID_.toString(), connectedChannel_);
}

void MISOLibAJAInput::disconnected()
{
    connectedID_ = QVariant();
    connectedChannel_ = 0;
}

void MISOLibAJAInput::video(const I420View& picture)
{
    // The pointer is loaded once, so the one tested is the one called even if setDelegate runs on
    // another thread in between.
    if (auto* d = delegate_.load())
        d->ajaInputDidReceiveVideo(picture, true);
}

void MISOLibAJAInput::audio(const std::int16_t* data, std::uint32_t length, int rate, int channels)
{
    if (auto* d = delegate_.load())
        d->ajaInputDidReceiveAudio(data, length, rate, channels);
}

void MISOLibAJAInput::state(unsigned s)
{
    if (auto* d = delegate_.load())
        d->ajaInputDidChangeState(s);
}

// ---- Blackmagic ----

std::unique_ptr<MISOLibBMDInput> MISOLibBMDInput::create(std::shared_ptr<MISOLibSimulatedSDI> cards,
                                                         rt::MediaClock& clock)
{
    return cards ? std::unique_ptr<MISOLibBMDInput>(new MISOLibBMDInput(std::move(cards), clock)) : nullptr;
}

MISOLibBMDInput::~MISOLibBMDInput()
{
    // Same order as in the AJA destructor, for the same reasons.
    delegate_.store(nullptr);
    stopCapture();
}

bool MISOLibBMDInput::connectToDeviceWithPersistentID(std::int64_t persistentID)
{
    disconnect();
    // 0 is the mark for not connected, and a negative id would turn into a huge unsigned one in
    // the lookup.
    if (persistentID <= 0 || !cards()->hasBMDChannel(std::uint64_t(persistentID)))
        return false;
    connectedID_.store(persistentID);
    return connectTo(QStringLiteral("Blackmagic input %1").arg(persistentID), cards()->bmdStandInSound(std::uint64_t(persistentID)));
}

bool MISOLibBMDInput::stillPresent() const
{
    return cards()->hasBMDChannel(std::uint64_t(connectedID_.load()));
}

void MISOLibBMDInput::disconnected()
{
    connectedID_.store(0);
}

void MISOLibBMDInput::video(const I420View& picture)
{
    if (auto* d = delegate_.load())
        d->bmdInputDidReceiveVideo(picture, true);
}

void MISOLibBMDInput::audio(const std::int16_t* data, std::uint32_t length, int rate, int channels)
{
    if (auto* d = delegate_.load())
        d->bmdInputDidReceiveAudio(*this, data, length, rate, channels);
}

void MISOLibBMDInput::state(unsigned s)
{
    if (auto* d = delegate_.load())
        d->bmdInputDidChangeState(s);
}

} // namespace mivo
