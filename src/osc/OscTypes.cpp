/*
 * Builds, compares, converts and prints OSC values, and maps the command enumerations from raw
 * numbers or text. The tag steers the work: the factories set it with its payload, and comparison,
 * conversion and log text switch on it. Values reach handlers through oscValueToPlatform and come
 * back through bridgedArgToValue; the message and reply types put a marker string where that
 * fails. Text for the wire log is folded to printable ASCII, with a transliterator kept per
 * thread.
 */
#include "osc/OscTypes.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace mivo {

// ---- OscValue ----

OscValue OscValue::integer(std::int64_t v)
{
    // Both limits are included: 2147483647 is still 'i', 2147483648 becomes 'h'.
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        return int32(static_cast<std::int32_t>(v));
    return int64(v);
}

OscValue OscValue::float32(float v)
{
    OscValue r;
    r.tag = 'f';
    // Widening a float to double is exact, so casting it back later gives the same float.
    r.d = v;
    return r;
}

OscValue OscValue::float64(double v)
{
    OscValue r;
    r.tag = 'd';
    r.d = v;
    return r;
}

OscValue OscValue::string(QString v)
{
    OscValue r;
    r.tag = 's';
    r.s = std::move(v);
    return r;
}

OscValue OscValue::symbol(QString v)
{
    OscValue r;
    r.tag = 'S';
    r.s = std::move(v);
    return r;
}

OscValue OscValue::blob(QByteArray v)
{
    OscValue r;
    r.tag = 'b';
    r.b = std::move(v);
    return r;
}

bool OscValue::operator==(const OscValue& o) const
{
    // Values of different tags differ even when their numbers agree: int32(1) is not equal to
    // int64(1).
    if (tag != o.tag)
        return false;
    switch (tag) {
    case 'f':
    case 'd':
        // NaN counts as equal to NaN here, unlike in plain C++, so a value holding one still
        // equals its own copy.
        return d == o.d || (std::isnan(d) && std::isnan(o.d));
    case 's':
    case 'S':
        return s == o.s;
    case 'b':
    case 'm':
        return b == o.b;
    default:
        return i == o.i;
    }
}

QVariant oscValueToPlatform(const OscValue& v)
{
    switch (v.tag) {
    case 'i':
        return QVariant(static_cast<int>(v.i));
    case 'h':
        return QVariant(static_cast<qlonglong>(v.i));
    case 'f':
        return QVariant(static_cast<float>(v.d));
    case 'd':
        return QVariant(v.d);
    case 's':
    case 'S':
        return QVariant(v.s);
    case 'c':
        // Only the low byte counts, read as one Latin-1 character: 65 gives "A".
        return QVariant(QString(QChar(static_cast<char16_t>(v.i & 0xff))));
    case 'b':
    case 'm':
        return QVariant(v.b);
    case 'T':
        return QVariant(true);
    case 'F':
        return QVariant(false);
    case 't':
        // The cast brings back the unsigned bits kept in i: -1 reads as 18446744073709551615.
        return QVariant(static_cast<qulonglong>(v.i));
    case 'I':
        return QVariant(std::numeric_limits<double>::infinity());
    default:
        return QVariant();
    }
}

QVariantList oscValuesToPlatform(const OscValues& values)
{
    QVariantList out;
    out.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& v : values)
        out.push_back(oscValueToPlatform(v));
    return out;
}

std::optional<OscValue> bridgedArgToValue(const QVariant& value)
{
    const int type = value.metaType().id();
    // Tested first, so a handler can choose a tag that the rules below never give, such as 'd' or
    // 'T'.
    if (type == qMetaTypeId<OscValue>())
        return value.value<OscValue>();
    switch (type) {
    case QMetaType::Bool:
        // A boolean goes out as a number: a 'T' that a handler received and returns as bool is
        // sent as 'i' 1.
        return OscValue::int32(value.toBool() ? 1 : 0);
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return OscValue::integer(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // OscValue keeps integers signed, so anything above 9223372036854775807 would turn
        // negative; it is refused instead.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            printLine(qUtf8Printable(value.toString() + QStringLiteral(" is of an unknown numeric type.")));
            return std::nullopt;
        }
        return OscValue::integer(static_cast<qint64>(u));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        // Doubles lose precision here: 16777217.0 becomes 16777216. A handler that needs all
        // digits must pass an OscValue made by float64.
        return OscValue::float32(static_cast<float>(value.toDouble()));
    case QMetaType::QString:
        return OscValue::string(value.toString());
    case QMetaType::QByteArray:
        return OscValue::blob(value.toByteArray());
    // An invalid QVariant ends here too, so a nil handed out by oscValueToPlatform does not
    // convert back.
    default:
        printLine(qUtf8Printable(QStringLiteral("value ") + value.toString() +
                                 QStringLiteral(" is not a value that OSC can carry")));
        return std::nullopt;
    }
}

void appendOscValue(QString& out, const OscValue& v, bool asOnTheWire)
{
    switch (v.tag) {
    case 'i':
    case 'h':
    case 'c':
    case 't': {
        // Digits straight into the text: a log line per message, no temporary per number.
        char digits[24];
        // The longest 64-bit number takes 20 characters with its sign, so 24 are enough and the
        // error code needs no check. Nothing ends the digits with a zero, hence the explicit
        // length.
        const auto end = std::to_chars(digits, digits + sizeof digits, v.i).ptr;
        out += QLatin1StringView(digits, end - digits);
        return;
    }
    case 'f':
        // Seven digits hide the noise of widening: the float 0.1 is held as 0.10000000149 and
        // prints as 0.1.
        out += QString::number(v.d, 'g', 7);
        return;
    case 'd':
        out += QString::number(v.d, 'g', 15);
        return;
    case 's':
    case 'S':
        out += QLatin1Char('"');
        // A text of exactly 256 characters is shown whole; from 257 on it is cut.
        if (v.s.size() > kLoggedArgumentCharacters) {
            // Only the part shown is folded: folding costs the text's whole length.
            const QString kept = v.s.first(logCutPoint(v.s, kLoggedArgumentCharacters));
            // Folding can lengthen the cut text ("ß" becomes "ss"), so slightly more than the
            // limit may be shown.
            out += asOnTheWire ? mosc_asciiFoldedForOSCEncoding(kept) : kept;
            out += QLatin1Char('"');
            // Stands after the closing quote, so the note cannot be taken for part of the text,
            // and gives the uncut length.
            appendLogCutNote(out, v.s.size());
            return;
        }
        out += asOnTheWire ? mosc_asciiFoldedForOSCEncoding(v.s) : v.s;
        out += QLatin1Char('"');
        return;
    case 'b':
    case 'm':
        // Only the size is logged, so binary content neither fills nor garbles the line.
        out += QStringLiteral("<%1 bytes>").arg(v.b.size());
        return;
    case 'T':
        out += QLatin1StringView("true");
        return;
    case 'F':
        out += QLatin1StringView("false");
        return;
    case 'I':
        out += QLatin1StringView("inf");
        return;
    default:
        out += QLatin1StringView("nil");
        return;
    }
}

std::size_t oscMessageBytes(const OscMessage& message)
{
    // Counts lengths, not reserved room. An address of 10 characters with one string of 5 gives
    // the size of OscMessage plus 20, then the size of OscValue plus 10.
    std::size_t bytes = sizeof(OscMessage) + std::size_t(message.address.size()) * sizeof(QChar);
    for (const OscValue& v : message.values)
        bytes += sizeof(OscValue) + std::size_t(v.s.size()) * sizeof(QChar) + std::size_t(v.b.size());
    return bytes;
}

void appendOscValues(QString& out, const OscValues& values, bool asOnTheWire)
{
    out += QLatin1Char('[');
    // The comma goes before each value but the first, so an empty list gives "[]".
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k)
            out += QLatin1StringView(", ");
        appendOscValue(out, values[k], asOnTheWire);
    }
    out += QLatin1Char(']');
}

QString renderOscValue(const OscValue& v)
{
    QString out;
    appendOscValue(out, v, false);
    return out;
}

QString renderOscValues(const OscValues& values)
{
    QString out;
    out.reserve(8 + 12 * static_cast<qsizetype>(values.size()));
    appendOscValues(out, values, false);
    return out;
}

OscValues mosc_wireLoggedValues(const OscValues& values)
{
    OscValues out = values;
    // Works on the copy; the caller's values keep their accents. Tags and non-string values stay
    // as they are.
    for (auto& v : out)
        if (v.isString())
            v.s = mosc_asciiFoldedForOSCEncoding(v.s);
    return out;
}

namespace {

bool isPrintableAscii(const QString& s)
{
    // Surrogate halves lie above 0x7e, so text outside the BMP fails here as well. Empty text
    // passes.
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// The transliterator is made once per thread (it is not documented as safe
// to share between threads).
const icu::Transliterator* latinAscii()
{
    // Made at a thread's first call. If ICU cannot make it, the null is kept for that thread's
    // life and not tried again; the caller then goes on without transliteration.
    thread_local std::unique_ptr<icu::Transliterator> t = []() {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance(icu::UnicodeString("Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return t.get();
}

} // namespace

QString mosc_asciiFoldedForOSCEncoding(const QString& text)
{
    // Plain text, the usual case for commands, returns at once without touching ICU.
    if (isPrintableAscii(text))
        return text;
    QString folded = text;
    if (const auto* t = latinAscii()) {
        icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
        // Changes u in place and may change its length, so the result is read back with
        // u.length(), not the old size.
        t->transliterate(u);
        folded = QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
    }
    QString out;
    out.reserve(folded.size());
    for (qsizetype k = 0; k < folded.size(); ++k) {
        const QChar c = folded.at(k);
        // A character outside the BMP is one character: one "?".
        if (c.isHighSurrogate() && k + 1 < folded.size() && folded.at(k + 1).isLowSurrogate())
            ++k;
        // For a pair, c is still the high half, so it fails the range test and gives the single
        // "?". "Zoë" becomes "Zoe", or "Zo?" when there is no transliterator; a line break also
        // becomes "?".
        out += (c.unicode() >= 0x20 && c.unicode() <= 0x7e) ? c : QLatin1Char('?');
    }
    return out;
}

// ---- enumerations ----

QString text(MOSCCOmmandType type)
{
    // commandTypeFromText compares against these texts, so a changed wording changes what it
    // accepts.
    switch (type) {
    case MOSCCOmmandType::outgoingCommand:
        return QStringLiteral("Outgoing Command");
    case MOSCCOmmandType::outgoingArrayCommand:
        return QStringLiteral("Outgoing Array Command");
    case MOSCCOmmandType::outgoingUserCommand:
        return QStringLiteral("Outgoing User Command");
    case MOSCCOmmandType::incomingCommand:
        return QStringLiteral("Incoming Command");
    case MOSCCOmmandType::incomingUserCommand:
        return QStringLiteral("Incoming User Command");
    case MOSCCOmmandType::messageResponse:
        return QStringLiteral("Response to incoming message");
    }
    return {};
}

std::optional<MOSCCOmmandType> commandTypeFromText(const QString& t)
{
    // The match is exact, letter case included. A new type is found only once it is added to
    // MOSCCOmmandTypeAllCases.
    for (auto type : MOSCCOmmandTypeAllCases)
        if (text(type) == t)
            return type;
    return std::nullopt;
}

std::optional<MOSCRequireHostMode> requireHostModeFromRaw(int raw)
{
    // The enumerators run from 0 to 3 without a gap, so a range test is enough; a new one needs a
    // higher limit here.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<MOSCRequireHostMode>(raw);
}

QString requireHostModeText(int raw)
{
    // Takes the raw number so that a value without an enumerator still gets a text.
    switch (raw) {
    case 0:
        return QStringLiteral("None");
    case 1:
        return QStringLiteral("Host to act on other users");
    case 2:
        return QStringLiteral("Host always");
    case 3:
        return QStringLiteral("Full Host permissions");
    default:
        return QStringLiteral("default hit??");
    }
}

std::optional<MOSCBaudRate> baudRateFromRaw(std::int64_t raw)
{
    // The valid numbers have gaps, so each is listed: 5 gives ms500, 7 gives nothing. A new rate
    // must be added here as well as in the enum.
    switch (raw) {
    case 0:
    case 5:
    case 10:
    case 20:
    case 50:
    case 100:
    case 250:
        return static_cast<MOSCBaudRate>(raw);
    default:
        return std::nullopt;
    }
}

std::optional<MOSCSubscribeMode> subscribeModeFromRaw(std::int64_t raw)
{
    // 1 is no mode and gives nothing, like any other number not listed.
    switch (raw) {
    case 0:
    case 2:
    case 3:
    case 4:
        return static_cast<MOSCSubscribeMode>(raw);
    default:
        return std::nullopt;
    }
}

// ---- catalogue entry ----

MOSCCommandInfo::MOSCCommandInfo(MOSCCOmmandType t, QStringList words, std::optional<int> minArgs)
    : id(QUuid::createUuid()),
      enables(static_cast<std::size_t>(words.size()), true),
      type(t),
      messages(std::move(words)),
      minArgCount(minArgs)
{
    // Gives each address word its own empty title and description, so one index fits all the
    // lists. The initialisers above run in the order of the struct's members: enables must stay
    // declared before messages, or it would be sized from words already moved away.
    for (qsizetype k = 0; k < messages.size(); ++k) {
        titles.push_back(QString());
        descriptions.push_back(QString());
    }
}

// ---- handler-facing types ----

MOSCMessage::MOSCMessage(QString address, std::optional<QVariantList> args)
    : arguments(std::move(args)), message(std::move(address))
{
    // Copied from the member, since the parameter has been moved from by now.
    oscMessage.address = message;
    // Missing arguments and an empty list both leave oscMessage without values; only `arguments`
    // keeps them apart.
    if (arguments) {
        for (const auto& a : *arguments) {
            auto v = bridgedArgToValue(a);
            // The marker keeps later arguments in place: 1, an unconvertible value and 3 still
            // make three values, with 3 last.
            oscMessage.values.push_back(v ? *v : OscValue::string(QStringLiteral("NOT VALID OSC")));
        }
    }
}

void MOSCResponseMessageSegments::setBridgedArguments(const QVariantList& values)
{
    OscValues out;
    out.reserve(static_cast<std::size_t>(values.size()));
    for (const auto& a : values) {
        auto v = bridgedArgToValue(a);
        out.push_back(v ? *v : OscValue::string(QStringLiteral("INVALID ARGUMENT")));
    }
    // Replaces what was set before. An empty list leaves arguments set but empty, which is not the
    // same as absent.
    arguments = std::move(out);
}

QString MOSCError::description() const
{
    // This kind is made without a text of its own, so its wording comes from here.
    if (kind_ == Kind::unknownCommand)
        return QStringLiteral("Unknown command");
    return text_;
}

} // namespace mivo
