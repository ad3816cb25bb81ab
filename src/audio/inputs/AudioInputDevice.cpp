/*
 * Builds records of audio inputs from sound-server, SDI, NDI and AJA descriptions, works out
 * whether an input is present now, and converts records to and from JSON. The factories funnel
 * through make(), which gives a record a fresh id, while read() rebuilds one with its stored id.
 * Presence is worked out on demand from the record's role and identifier, against the bound device
 * or the lists held by VideoInputSources. AudioInputRecords applies the single-record conversion
 * to a list: readEach() sorts entries into readable and dropped, and restore() accepts the result
 * only if nothing was dropped.
 */
#include "audio/inputs/AudioInputDevice.h"

#include "audio/inputs/VideoInputSources.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace mivo::audioin {

// Clamps while the value is still signed and 64 bits wide, then narrows. So -1 becomes 0 and 1000
// becomes 64; narrowing first would turn -1 into 4294967295.
std::uint32_t boundedChannelCount(std::int64_t reported)
{
    return std::uint32_t(std::clamp<std::int64_t>(reported, 0, kMaxInputChannels));
}

// Stores its arguments as given, so bounding the channel count is the caller's job. It is public
// because std::make_shared has to reach it. `device` and `ndiSource` are not parameters; the
// callers that have one assign it afterwards.
AudioInputDevice::AudioInputDevice(QUuid id, QString name, AudioDeviceIdentifier identifier, std::uint32_t channels,
                                   AudioInputDeviceRole role, std::vector<bool> visibility)
    : cachedName(std::move(name)), cachedAudioDeviceID(std::move(identifier)), cachedInputChannelCount(channels),
      deviceRole(role), channelVisibility(std::move(visibility)), id_(id)
{
}

namespace {
// Creates a new UUID on each call, so two records made from the same input share an identifier but
// differ in id(). Every channel starts visible: a count of 2 gives {true, true}. The count sizes
// that list, so it must already be bounded.
AudioInputDevice::Ptr make(QString name, AudioDeviceIdentifier id, std::uint32_t channels, AudioInputDeviceRole role)
{
    return std::make_shared<AudioInputDevice>(QUuid::createUuid(), std::move(name), std::move(id), channels, role,
                                              std::vector<bool>(channels, true));
}
} // namespace

// Needs a non-null device, which it dereferences at once. The identifier takes both the server's
// number and the uid, so the source can still be matched by name after it is renumbered.
AudioInputDevice::Ptr AudioInputDevice::fromDevice(const MISOLibAudioDevicePtr& d)
{
    auto r = make(d->name().isEmpty() ? QStringLiteral("Unknown") : d->name(),
                  AudioDeviceIdentifier::coreAudio(d->audioDeviceID(), d->uid()),
                  boundedChannelCount(d->inputChannelCount()), AudioInputDeviceRole::regular);
    // This binding is what isConnected() tests for the regular role.
    r->device = d;
    return r;
}

// Only the persistent ID identifies the input later; the display name is kept for showing and is
// not compared.
AudioInputDevice::Ptr AudioInputDevice::fromSDI(const MISOLibBMDInputSourceInfo& input)
{
    return make(input.displayName, AudioDeviceIdentifier::sdi(input.persistentID),
                boundedChannelCount(input.numAudioChannels), AudioInputDeviceRole::virtualSDI);
}

// The full name serves as both the shown name and the identity, so a source that comes back under
// another name counts as a different input. The channel count is fixed at 2. `source` must not be
// null.
AudioInputDevice::Ptr AudioInputDevice::fromNDI(const MISOLibNDISourceInfoPtr& source)
{
    auto r = make(source->fullName, AudioDeviceIdentifier::ndi(source->fullName), 2, AudioInputDeviceRole::virtualNDI);
    // Keeping the source lets encode() store its address along with its name.
    r->ndiSource = source;
    return r;
}

AudioInputDevice::Ptr AudioInputDevice::fromAJA(const MISOLibAJAInputSourceInfo& channel)
{
    const QString token = AJAPersistentIDToken::string(channel.persistentID)
                              .value_or(QStringLiteral("s:") + channel.displayName);
    // A pair until the card says how many it embeds.
    const std::uint32_t channels = channel.numAudioChannels > 0 ? boundedChannelCount(channel.numAudioChannels) : 2;
    // The channel index is part of the identity, so two channels of one card give two different
    // identifiers.
    return make(channel.displayName, AudioDeviceIdentifier::aja(token, channel.channelIndex), channels,
                AudioInputDeviceRole::virtualAJA);
}

// Makes a record when only the token and index are known, without a channel description to ask for
// a count, hence the fixed pair. The token is kept verbatim and must have the form
// AJAPersistentIDToken::string() produces, because isConnected() compares the two texts.
AudioInputDevice::Ptr AudioInputDevice::fromAJAToken(const QString& token, std::int64_t channelIndex,
                                                     const QString& displayName)
{
    return make(displayName.isEmpty() ? QStringLiteral("AJA Source Audio") : displayName,
                AudioDeviceIdentifier::aja(token, channelIndex), 2, AudioInputDeviceRole::virtualAJA);
}

bool AudioInputDevice::isConnected() const
{
    const AudioDeviceIdentifier& id = cachedAudioDeviceID.get();
    switch (deviceRole.get()) {
    case AudioInputDeviceRole::regular:
        // read() does not bind a device, so a restored regular record has to be bound again before
        // it counts as connected.
        return device.get() != nullptr;
    case AudioInputDeviceRole::talkbackMic:
        return true;
    case AudioInputDeviceRole::virtualNDI: {
        const auto* ndi = id.as<AudioDeviceIdentifier::NDI>();
        // The role and the identifier are read from separate stored keys and can disagree, for
        // example an NDI role with an SDI identifier. as() then gives null and the input counts as
        // disconnected. The SDI and AJA cases guard against the same thing.
        if (!ndi)
            return false;
        // Held in a local so that begin() and end() belong to the same list.
        const auto sources = VideoInputSources::shared().ndiSources();
        return std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s && s->fullName == ndi->fullName; });
    }
    case AudioInputDeviceRole::virtualSDI: {
        const auto* sdi = id.as<AudioDeviceIdentifier::SDI>();
        if (!sdi)
            return false;
        const auto inputs = VideoInputSources::shared().sdiInputs();
        return std::any_of(inputs.begin(), inputs.end(), [&](const auto& s) { return s.persistentID == sdi->persistentID; });
    }
    case AudioInputDeviceRole::virtualAJA: {
        const auto* aja = id.as<AudioDeviceIdentifier::AJA>();
        if (!aja)
            return false;
        const auto channels = VideoInputSources::shared().ajaChannels();
        return std::any_of(channels.begin(), channels.end(), [&](const auto& c) {
            return c.channelIndex == aja->channelIndex && AJAPersistentIDToken::string(c.persistentID) == aja->persistentIDToken;
        });
    }
    }
    return false;
}

// The suffix is added for display only and never written to cachedName, so encode() stores the
// plain name. An absent input named "Desk" shows as "Desk (Disconnected)".
QString AudioInputDevice::displayName() const
{
    if (deviceRole.get() == AudioInputDeviceRole::talkbackMic)
        return cachedName.get() + QStringLiteral(" (Talkback Mic)");
    return isConnected() ? cachedName.get() : cachedName.get() + QStringLiteral(" (Disconnected)");
}

QJsonObject AudioInputDevice::encode() const
{
    QJsonObject o;
    // Without braces the text is 36 characters long, the length read() insists on.
    o[QStringLiteral("id")] = id_.toString(QUuid::WithoutBraces).toUpper();
    // The key is left out when there is no source, and read() takes a missing key to mean none.
    if (const auto& s = ndiSource.get())
        o[QStringLiteral("ndiSource")] = NDISourceSnapshot{s->fullName, s->urlAddress}.encode();
    o[QStringLiteral("cachedName")] = cachedName.get();
    o[QStringLiteral("cachedAudioDeviceID")] = cachedAudioDeviceID.get().encode();
    // A double holds every 32-bit unsigned value exactly, so the count survives the round trip.
    o[QStringLiteral("cachedInputChannelCount")] = double(cachedInputChannelCount.get());
    o[QStringLiteral("deviceRole")] = roleText(deviceRole.get());
    QJsonArray visible;
    for (bool v : channelVisibility.get())
        visible.append(v);
    o[QStringLiteral("channelVisibility")] = visible;
    return o;
}

// Returns at the first failing field and creates the record only at the end, so a failure leaves
// nothing half built.
Read<AudioInputDevice::Ptr> AudioInputDevice::read(const QJsonValue& stored,
                                                   const std::vector<MISOLibNDISourceInfoPtr>& discovered)
{
    auto object = StoredObject::from(stored, QStringLiteral("AudioInputDevice"));
    if (!object)
        return object.error();
    const StoredObject& o = object.value();
    // In the stored order; the first failure ends the reading.
    auto idText = o.string(QStringLiteral("id"));
    if (!idText)
        return idText.error();
    const QUuid uuid(idText.value());
    // QUuid gives a null value for text it cannot parse but also accepts a braced form, which is
    // 38 characters. The length test leaves only the 36-character form that encode() writes.
    if (uuid.isNull() || idText.value().size() != 36)
        return StoredDataError{StoredDataError::Kind::DataCorrupted, QStringLiteral("Attempted to decode UUID from invalid UUID string.")};
    MISOLibNDISourceInfoPtr source;
    if (o.has(QStringLiteral("ndiSource"))) {
        auto snapshot = NDISourceSnapshot::read(o.value(QStringLiteral("ndiSource")).value());
        if (!snapshot)
            return snapshot.error();
        // Prefers the live source object over the stored copy. If no discovered source has that
        // name, one is built from the snapshot, so a later encode() still writes the name and
        // address.
        const auto found = std::find_if(discovered.begin(), discovered.end(), [&](const auto& s) {
            return s && s->fullName == snapshot.value().fullName;
        });
        source = found != discovered.end()
                     ? *found
                     : std::make_shared<const MISOLibNDISourceInfo>(snapshot.value().fullName, snapshot.value().urlAddress);
    }
    auto name = o.string(QStringLiteral("cachedName"));
    if (!name)
        return name.error();
    auto idValue = o.value(QStringLiteral("cachedAudioDeviceID"));
    if (!idValue)
        return idValue.error();
    auto identifier = AudioDeviceIdentifier::read(idValue.value());
    if (!identifier)
        return identifier.error();
    auto channels = o.integer(QStringLiteral("cachedInputChannelCount"), 0, std::numeric_limits<std::uint32_t>::max());
    if (!channels)
        return channels.error();
    // Every count this program stores was bounded first; a larger one would
    // size the routing tables beyond memory (or stall the start for minutes).
    if (channels.value() > kMaxInputChannels)
        return StoredDataError{StoredDataError::Kind::DataCorrupted,
                               QStringLiteral("\"cachedInputChannelCount\" is %1; no input has more than %2 channels")
                                   .arg(QString::number(channels.value()), QString::number(kMaxInputChannels))};
    // A missing role means regular, but a role that is present and unknown is an error.
    AudioInputDeviceRole role = AudioInputDeviceRole::regular;
    if (o.has(QStringLiteral("deviceRole"))) {
        auto text = o.string(QStringLiteral("deviceRole"));
        if (!text)
            return text.error();
        const auto known = roleFromText(text.value());
        if (!known)
            return StoredDataError{StoredDataError::Kind::DataCorrupted,
                                   QStringLiteral("Cannot initialize AudioInputDeviceRole from invalid String value %1")
                                       .arg(text.value())};
        role = *known;
    }
    auto visibleValue = o.value(QStringLiteral("channelVisibility"));
    if (!visibleValue)
        return visibleValue.error();
    if (!visibleValue.value().isArray())
        return typeMismatch(QStringLiteral("channelVisibility"), QStringLiteral("an array"));
    std::vector<bool> visibility;
    for (const QJsonValue& v : visibleValue.value().toArray()) {
        if (!v.isBool())
            return typeMismatch(QStringLiteral("channelVisibility"), QStringLiteral("an array of booleans"));
        visibility.push_back(v.toBool());
    }
    auto record = std::make_shared<AudioInputDevice>(uuid, name.value(), identifier.value(),
                                                     std::uint32_t(channels.value()), role, std::move(visibility));
    record->ndiSource = source;
    return record;
}

QJsonArray AudioInputRecords::encode() const
{
    QJsonArray list;
    for (const auto& r : records_)
        list.append(r->encode());
    return list;
}

Read<std::vector<AudioInputDevice::Ptr>> AudioInputRecords::readEach(const QJsonValue& stored,
                                                                  std::vector<DroppedRecord>& dropped,
                                                                  const std::vector<MISOLibNDISourceInfoPtr>& discovered)
{
    if (!stored.isArray())
        return typeMismatch(QStringLiteral("audioInputStore"), QStringLiteral("an array"));
    std::vector<AudioInputDevice::Ptr> read;
    int index = 0;
    for (const QJsonValue& entry : stored.toArray()) {
        auto r = AudioInputDevice::read(entry, discovered);
        // A failed entry does not stop the loop. `dropped` is appended to, not cleared, so the
        // caller should pass an empty list.
        if (r)
            read.push_back(std::move(r.value()));
        else
            dropped.push_back({index, entry.toObject().value(QStringLiteral("cachedName")).toString(), r.error()});
        // Counts failed entries too, so the index is the position in the stored list: if the
        // second of three entries fails, it is reported as 1 and the other two are returned.
        ++index;
    }
    return read;
}

// Reads into a local list and touches `records_` only after every entry succeeded. With several
// bad entries the first one's error is returned. An empty stored array is valid and empties the
// list.
std::optional<StoredDataError> AudioInputRecords::restore(const QJsonValue& stored,
                                                          const std::vector<MISOLibNDISourceInfoPtr>& discovered)
{
    std::vector<DroppedRecord> dropped;
    auto read = readEach(stored, dropped, discovered);
    if (!read)
        return read.error();
    if (!dropped.empty())
        return dropped.front().error;
    records_ = std::move(read.value());
    return std::nullopt;
}

} // namespace mivo::audioin
