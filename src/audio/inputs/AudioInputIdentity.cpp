/*
 * Gives audio inputs an identity that can be compared, hashed, stored and matched, and converts
 * AJA tokens, NDI snapshots and enum values to and from text. An identifier is a variant whose
 * alternative index selects the JSON key on encoding; reading finds the one key present and hands
 * its payload to the matching branch. The name tables are shared by both directions, so their
 * order must follow the variant and the enums, and changing a text makes data stored under the old
 * one unreadable.
 */
#include "audio/inputs/AudioInputIdentity.h"

#include <QHash>

#include <array>
#include <limits>

namespace mivo::audioin {

namespace {

// Position equals the variant's alternative index: encode() looks a name up by payload_.index(),
// and read() passes the position found to readPayload(). A new case needs the same place in the
// variant, this table and the switch.
const std::array<QString, 4>& caseNames()
{
    static const std::array<QString, 4> names{QStringLiteral("coreAudio"), QStringLiteral("sdi"), QStringLiteral("ndi"),
                                              QStringLiteral("aja")};
    return names;
}

constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Folds one value into a running hash. The shifted seed makes the result depend on order, so the
// same values mixed in another order generally give another hash.
std::size_t mix(std::size_t seed, std::size_t v)
{
    return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// `which` is a position in caseNames(), from 0 to 3; the default branch handles 3, the AJA case.
// The case name is passed to StoredObject::from() along with the payload.
Read<AudioDeviceIdentifier> readPayload(int which, const QJsonValue& payload)
{
    auto o = StoredObject::from(payload, caseNames()[std::size_t(which)]);
    if (!o)
        return o.error();
    const StoredObject& p = o.value();
    switch (which) {
    case 0: {
        auto id = p.integer(QStringLiteral("audioDeviceID"), 0, std::numeric_limits<std::uint32_t>::max());
        if (!id)
            return id.error();
        QString name;
        // The source name may be absent, and stays empty then; sameSoundServerSource() falls back
        // to the number for such an identifier. If the key is there, it must read as a string.
        if (p.has(QStringLiteral("sourceName"))) {
            auto n = p.string(QStringLiteral("sourceName"));
            if (!n)
                return n.error();
            name = n.value();
        }
        return AudioDeviceIdentifier::coreAudio(std::uint32_t(id.value()), name);
    }
    case 1: {
        // Passes the whole signed 64-bit range as limits, since a persistent ID may be negative or
        // very large.
        auto id = p.integer(QStringLiteral("persistentID"), kI64Min, kI64Max);
        if (!id)
            return id.error();
        return AudioDeviceIdentifier::sdi(id.value());
    }
    case 2: {
        auto name = p.string(QStringLiteral("fullName"));
        if (!name)
            return name.error();
        return AudioDeviceIdentifier::ndi(name.value());
    }
    default: {
        auto token = p.string(QStringLiteral("persistentIDToken"));
        if (!token)
            return token.error();
        auto channel = p.integer(QStringLiteral("channelIndex"), kI64Min, kI64Max);
        if (!channel)
            return channel.error();
        return AudioDeviceIdentifier::aja(token.value(), channel.value());
    }
    }
}

} // namespace

AudioDeviceIdentifier AudioDeviceIdentifier::coreAudio(std::uint32_t audioDeviceID, QString sourceName)
{
    return AudioDeviceIdentifier(CoreAudio{audioDeviceID, std::move(sourceName)});
}
AudioDeviceIdentifier AudioDeviceIdentifier::sdi(std::int64_t persistentID)
{
    return AudioDeviceIdentifier(SDI{persistentID});
}
AudioDeviceIdentifier AudioDeviceIdentifier::ndi(QString fullName)
{
    return AudioDeviceIdentifier(NDI{std::move(fullName)});
}
AudioDeviceIdentifier AudioDeviceIdentifier::aja(QString persistentIDToken, std::int64_t channelIndex)
{
    return AudioDeviceIdentifier(AJA{std::move(persistentIDToken), channelIndex});
}

// Covers the same fields that operator== compares, as hashed containers require: equal identifiers
// must hash equally. A field added to a payload struct joins the defaulted comparison by itself
// and should be mixed in here as well.
std::size_t AudioDeviceIdentifier::hash() const
{
    // Starting from the case number helps keep apart payloads of different cases that hold the
    // same value.
    std::size_t h = std::size_t(caseNumber());
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, CoreAudio>) {
                h = mix(h, p.audioDeviceID);
                h = mix(h, qHash(p.sourceName));
            } else if constexpr (std::is_same_v<P, SDI>) {
                h = mix(h, std::size_t(p.persistentID));
            } else if constexpr (std::is_same_v<P, NDI>) {
                h = mix(h, qHash(p.fullName));
            } else {
                h = mix(h, qHash(p.persistentIDToken));
                h = mix(h, std::size_t(p.channelIndex));
            }
        },
        payload_);
    return h;
}

// With "desk" stored as 12, a source "desk" now numbered 15 matches, while a source "line" that
// has taken number 12 does not. If either name is empty, 12 matches 12. This is looser than
// operator==, which needs both number and name to be equal, so a renumbered source is still a
// different key in a hash table.
bool AudioDeviceIdentifier::sameSoundServerSource(std::uint32_t id, const QString& name) const
{
    const auto* c = as<CoreAudio>();
    if (!c)
        return false;
    if (!c->sourceName.isEmpty() && !name.isEmpty())
        return c->sourceName == name;
    return c->audioDeviceID == id;
}

QJsonObject AudioDeviceIdentifier::encode() const
{
    QJsonObject payload;
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, CoreAudio>) {
                // Integers go in as qint64 because a double would round values beyond 2^53, and a
                // rounded persistent ID would no longer match its card.
                payload[QStringLiteral("audioDeviceID")] = qint64(p.audioDeviceID);
                payload[QStringLiteral("sourceName")] = p.sourceName;
            } else if constexpr (std::is_same_v<P, SDI>) {
                payload[QStringLiteral("persistentID")] = qint64(p.persistentID);
            } else if constexpr (std::is_same_v<P, NDI>) {
                payload[QStringLiteral("fullName")] = p.fullName;
            } else {
                payload[QStringLiteral("persistentIDToken")] = p.persistentIDToken;
                payload[QStringLiteral("channelIndex")] = qint64(p.channelIndex);
            }
        },
        payload_);
    return QJsonObject{{caseNames()[payload_.index()], payload}};
}

Read<AudioDeviceIdentifier> AudioDeviceIdentifier::read(const QJsonValue& stored)
{
    auto o = StoredObject::from(stored, QStringLiteral("cachedAudioDeviceID"));
    if (!o)
        return o.error();
    // Members of other names are ignored; exactly one case must be there.
    int found = -1;
    int count = 0;
    for (int i = 0; i < 4; ++i)
        if (o.value().has(caseNames()[std::size_t(i)])) {
            found = i;
            ++count;
        }
    // Neither an empty object nor one holding both "sdi" and "ndi" names a single input, so counts
    // of 0 and 2 are both refused. After this check `found` is a valid position and its key is
    // known to exist.
    if (count != 1)
        return StoredDataError{StoredDataError::Kind::TypeMismatch,
                               QStringLiteral("Invalid number of keys found, expected one.")};
    return readPayload(found, o.value().value(caseNames()[std::size_t(found)]).value());
}

QString AudioDeviceIdentifier::describe() const
{
    // The two-argument arg() fills both places in one pass, so a source name that itself contains
    // "%2" is printed as it stands.
    return std::visit(
        [](const auto& p) -> QString {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, CoreAudio>)
                return QStringLiteral("%1 (%2)").arg(p.sourceName, QString::number(p.audioDeviceID));
            else if constexpr (std::is_same_v<P, SDI>)
                return QString::number(p.persistentID);
            else if constexpr (std::is_same_v<P, NDI>)
                return p.fullName;
            else
                return QStringLiteral("%1 #%2").arg(p.persistentIDToken, QString::number(p.channelIndex));
        },
        payload_);
}

namespace AJAPersistentIDToken {

// The prefix keeps a number and a text apart: the number 7 gives "n:7" and the text "7" gives
// "s:7". The variant's type decides, not whether a text looks numeric.
std::optional<QString> string(const QVariant& id)
{
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    // Widening to 64 bits comes first, so -1 gives "n:18446744073709551615" whether it arrived as
    // an int or as a long long.
    case QMetaType::Short:
        // A negative number is read as its unsigned 64-bit value, as the library does.
        return QStringLiteral("n:") + QString::number(static_cast<qulonglong>(id.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return QStringLiteral("n:") + QString::number(id.toULongLong());
    case QMetaType::QString:
        return QStringLiteral("s:") + id.toString();
    default:
        return std::nullopt;
    }
}

// The reverse of string(). A number comes back as qulonglong whatever integer type it had before;
// turning it into a token again gives the same text, unless the digits had leading zeros: "n:007"
// returns as "n:7".
QVariant object(const QString& token)
{
    if (token.startsWith(QLatin1String("n:"))) {
        const QString digits = token.mid(2);
        // Only plain decimal digits: no sign, no spaces, no other base.
        if (digits.isEmpty() || std::any_of(digits.begin(), digits.end(), [](QChar c) { return !c.isDigit() || c.unicode() > '9'; }))
            return {};
        // Digits alone can still be too large: 18446744073709551616 does not fit in 64 bits, so
        // the conversion reports failure and the result is an invalid QVariant.
        bool ok = false;
        const qulonglong v = digits.toULongLong(&ok, 10);
        return ok ? QVariant(v) : QVariant();
    }
    if (token.startsWith(QLatin1String("s:")))
        return QVariant(token.mid(2));
    return {};
}

} // namespace AJAPersistentIDToken

QJsonObject NDISourceSnapshot::encode() const
{
    return QJsonObject{{QStringLiteral("fullName"), fullName}, {QStringLiteral("urlAddress"), urlAddress}};
}

// Both texts are required. AudioInputDevice::read() passes an error from here on, so a damaged
// snapshot fails the whole record.
Read<NDISourceSnapshot> NDISourceSnapshot::read(const QJsonValue& stored)
{
    auto o = StoredObject::from(stored, QStringLiteral("ndiSource"));
    if (!o)
        return o.error();
    auto name = o.value().string(QStringLiteral("fullName"));
    if (!name)
        return name.error();
    auto url = o.value().string(QStringLiteral("urlAddress"));
    if (!url)
        return url.error();
    return NDISourceSnapshot{name.value(), url.value()};
}

namespace {
// Indexed by the enum's value, so the order must follow AudioInputDeviceRole. A role inserted in
// the middle of the enum needs its text at the same place.
const std::array<QString, 5>& roleTexts()
{
    static const std::array<QString, 5> t{QStringLiteral("regular"), QStringLiteral("talkbackMic"),
                                          QStringLiteral("virtualNDI"), QStringLiteral("virtualSDI"),
                                          QStringLiteral("virtualAJA")};
    return t;
}
const std::array<QString, 2>& modeTexts()
{
    static const std::array<QString, 2> t{QStringLiteral("mivoManaged"), QStringLiteral("mivoIsoManaged")};
    return t;
}
} // namespace

// The array access is unchecked, so `role` must be one of the declared values.
QString roleText(AudioInputDeviceRole role)
{
    return roleTexts()[std::size_t(role)];
}

// Turns a text's position in the table into the enum value with that number: "virtualNDI" is at
// position 2 and gives the third role. The match is exact and case-sensitive, and an unknown text
// gives nullopt, leaving the caller to choose between an error and a default.
template <class E, std::size_t N>
std::optional<E> fromText(const std::array<QString, N>& texts, const QString& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (texts[i] == text)
            return E(i);
    return std::nullopt;
}

std::optional<AudioInputDeviceRole> roleFromText(const QString& text)
{
    return fromText<AudioInputDeviceRole>(roleTexts(), text);
}

QString managementModeText(AudioManagementMode mode)
{
    return modeTexts()[std::size_t(mode)];
}

// An unknown text gives nullopt, not a default mode.
std::optional<AudioManagementMode> managementModeFromText(const QString& text)
{
    return fromText<AudioManagementMode>(modeTexts(), text);
}

} // namespace mivo::audioin
