// OSC values, conversions, text folding, the enumerations, and packet decoding
// with malformed input of every kind.

#include "OscTestSupport.h"

#include "osc/OscCodec.h"

#include <gmock/gmock.h>

#include <QRandomGenerator>

#include <cstring>

using namespace mivo;
using namespace mivo::test;

// The expected type follows the value as much as the type it came in. Several checks dereference
// the returned optional directly, so a conversion that gave nothing there would be undefined
// behaviour rather than a tidy failure.
TEST(OscTypesTest, PlatformValuesConvertByTheirNumberType)
{
    // A bool goes out as the number 1 or 0, not as OSC's own true and false.
    EXPECT_EQ(*bridgedArgToValue(true), OscValue::int32(1));
    EXPECT_EQ(*bridgedArgToValue(false), OscValue::int32(0));
    EXPECT_EQ(*bridgedArgToValue(42), OscValue::int32(42));
    // Integers that do not fit 32 bits go out as 64-bit.
    EXPECT_EQ(bridgedArgToValue(qlonglong(5000000000))->tag, 'h');
    // The value decides, not the width of the C++ type: -7 arrives as a 64-bit integer and still
    // goes out as 'i'.
    EXPECT_EQ(bridgedArgToValue(qlonglong(-7))->tag, 'i');
    // A double is sent in single precision. The cast to float before comparing makes the check
    // hold whether or not the stored double was narrowed already.
    const auto f = *bridgedArgToValue(0.1);
    EXPECT_EQ(f.tag, 'f');
    EXPECT_EQ(static_cast<float>(f.d), 0.1f);
    EXPECT_EQ(*bridgedArgToValue(QStringLiteral("x")), OscValue::string(QStringLiteral("x")));
    // A value that is already an OscValue passes through as it is: 3 would fit 32 bits but stays
    // 64-bit.
    EXPECT_EQ(*bridgedArgToValue(QVariant::fromValue(OscValue::int64(3))), OscValue::int64(3));
    EXPECT_FALSE(bridgedArgToValue(QVariant(QStringList{})).has_value());
    // 18446744073709551615 is beyond a signed 64-bit integer, so there is no value rather than a
    // wrapped -1.
    EXPECT_FALSE(bridgedArgToValue(QVariant(std::numeric_limits<qulonglong>::max())).has_value());

    // An argument that cannot be converted is replaced by a text, not left out, so the "s" after
    // it keeps its place as the third argument.
    MOSCMessage m(QStringLiteral("/mivo/x"), QVariantList{1, QVariant(QStringList{}), QStringLiteral("s")});
    EXPECT_EQ(m.oscMessage.values,
              (OscValues{OscValue::int32(1), OscValue::string(QStringLiteral("NOT VALID OSC")), OscValue::string(QStringLiteral("s"))}));
    // The segments put in a different text from the one a whole message uses.
    MOSCResponseMessageSegments seg;
    seg.setBridgedArguments({QVariant(QStringList{})});
    EXPECT_EQ(seg.arguments->front(), OscValue::string(QStringLiteral("INVALID ARGUMENT")));
}

TEST(OscTypesTest, AsciiFolding)
{
    // Folding can change the length: Æ and ß become two letters each. Letters without an ASCII
    // form and control characters become one '?', and so does the emoji, although it takes two
    // UTF-16 units in a QString.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Plain ASCII ~!"), QStringLiteral("Plain ASCII ~!")},
        {QStringLiteral("Jürgen Ñoño"), QStringLiteral("Jurgen Nono")},
        {QStringLiteral("Æsir straße"), QStringLiteral("AEsir strasse")},
        {QStringLiteral("αβ"), QStringLiteral("??")},
        {QStringLiteral("a\tb"), QStringLiteral("a?b")},
        {QString::fromUtf8("x\xF0\x9F\x98\x80y"), QStringLiteral("x?y")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(mosc_asciiFoldedForOSCEncoding(in), out) << in.toStdString();
    // The log shows folded strings; the values themselves are left alone.
    const OscValues values{OscValue::string(QStringLiteral("Zoë")), OscValue::int32(1)};
    EXPECT_EQ(mosc_wireLoggedValues(values)[0].s, QStringLiteral("Zoe"));
    EXPECT_EQ(values[0].s, QStringLiteral("Zoë"));
}

TEST(OscTypesTest, LoggedTextsOfEveryKindOfValue)
{
    // The lowest 32-bit number is written as a subtraction because 2147483648 by itself does not
    // fit an int. 9007199254740993 is 2^53 + 1, which a double cannot hold: rendering by way of a
    // double would show a last digit of 2.
    const OscValues values{OscValue::int32(-2147483647 - 1), OscValue::integer(9007199254740993LL),
                           OscValue::float32(2.5f),           OscValue::string(QStringLiteral("Zoë")),
                           OscValue::blob(QByteArray(3, 'x')), OscValue::boolean(true),
                           OscValue::boolean(false),           OscValue::nil()};
    const QString shown = QStringLiteral("[-2147483648, 9007199254740993, 2.5, \"Zoë\", <3 bytes>, true, false, nil]");
    EXPECT_EQ(renderOscValues(values), shown);
    EXPECT_EQ(renderOscValues({}), QStringLiteral("[]"));
    EXPECT_EQ(renderOscValue(values[3]), QStringLiteral("\"Zoë\""));
    // Appended after what is there; as on the wire, strings are folded and the values left alone.
    QString line = QStringLiteral("sending /x with ");
    appendOscValues(line, values, true);
    EXPECT_EQ(line, QStringLiteral("sending /x with ") + QString(shown).replace(QStringLiteral("Zoë"), QStringLiteral("Zoe")));
    EXPECT_EQ(values[3].s, QStringLiteral("Zoë"));
}

TEST(OscTypesTest, Enumerations)
{
    // For the same unknown number the conversion gives nothing, while the text function falls back
    // to a fixed text.
    EXPECT_FALSE(requireHostModeFromRaw(4).has_value());
    EXPECT_EQ(requireHostModeText(4), QStringLiteral("default hit??"));
    EXPECT_EQ(requireHostModeText(1), QStringLiteral("Host to act on other users"));
    EXPECT_EQ(commandTypeFromText(QStringLiteral("Response to incoming message")), MOSCCOmmandType::messageResponse);
    EXPECT_FALSE(commandTypeFromText(QStringLiteral("Incoming Command ")).has_value());
    EXPECT_EQ(baudRateFromRaw(20), MOSCBaudRate::ms2000);
    // The accepted raw numbers have gaps: 20 is a baud rate and 3 is not, and below 4 is a
    // subscribe mode and 1 is not. A bare cast or an upper limit would let wrong numbers in.
    EXPECT_FALSE(baudRateFromRaw(3).has_value());
    EXPECT_FALSE(subscribeModeFromRaw(1).has_value());
    EXPECT_EQ(subscribeModeFromRaw(4), MOSCSubscribeMode::gallery);
    EXPECT_EQ(MOSCError::unknownCommand().description(), QStringLiteral("Unknown command"));
}

namespace {

// Builds a bundle from finished elements, which may be bundles themselves. Nothing is checked: an
// empty element is written with size 0, which the malformed cases rely on.
QByteArray bundle(const std::vector<QByteArray>& elements, quint64 timeTag = 1)
{
    // The length is given because the NUL belongs to the head; without it the array would end
    // after seven bytes and shift what follows.
    QByteArray b("#bundle\0", 8);
    // Highest byte first: the default time tag 1 becomes seven zero bytes and then 01.
    for (int k = 7; k >= 0; --k)
        b.append(static_cast<char>((timeTag >> (8 * k)) & 0xff));
    for (const auto& e : elements) {
        const quint32 n = static_cast<quint32>(e.size());
        // The size goes out highest byte first as well; each cast keeps the low eight bits, so 20
        // becomes 00 00 00 14.
        b.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16)).append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
        b.append(e);
    }
    return b;
}

// Appends to out and never clears it, so a caller that reuses a list empties it first. Without a
// list only the returned counts matter.
OscDecodeResult decode(const QByteArray& packet, std::vector<OscMessage>* out = nullptr)
{
    return decodeOscPacket(packet.constData(), static_cast<std::size_t>(packet.size()), [&](OscMessage&& m) {
        if (out)
            out->push_back(std::move(m));
    });
}

} // namespace

TEST(OscCodecTest, MessagesAndBundlesDecodeWithTimeTagsIgnored)
{
    // The fractions are exact in binary, so the values can be compared for equality after the
    // round trip.
    const OscValues values{OscValue::int32(-5),         OscValue::int64(1LL << 40), OscValue::float32(1.5f),
                           OscValue::float64(2.25),      OscValue::string(QStringLiteral("héllo")),
                           OscValue::blob(QByteArray("\x01\x02\x03", 3)), OscValue::boolean(true), OscValue::nil()};
    const QByteArray one = encodeOscMessage({QStringLiteral("/mivo/a"), values});
    std::vector<OscMessage> got;
    EXPECT_EQ(decode(one, &got).messages, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].address, QStringLiteral("/mivo/a"));
    EXPECT_EQ(got[0].values, values);

    // A bundle in the far future, holding a message and a nested bundle: all delivered now, in order.
    const QByteArray two = encodeOscMessage({QStringLiteral("/mivo/b"), {}});
    const QByteArray three = encodeOscMessage({QStringLiteral("/mivo/c"), {OscValue::int32(3)}});
    got.clear();
    // The count covers messages at every depth and not the bundles around them: one outside plus
    // two nested makes 3.
    const auto r = decode(bundle({one, bundle({two, three}, ~0ULL)}, ~0ULL), &got);
    EXPECT_EQ(r.messages, 3);
    EXPECT_EQ(r.refused, 0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].address, QStringLiteral("/mivo/b"));
    EXPECT_EQ(got[2].address, QStringLiteral("/mivo/c"));
}

TEST(OscCodecTest, MessagesAreWrittenByteForByteAsLibloWritesThem)
{
    // The lengths sit around the four-byte padding: "abc" with its NUL fills four bytes, "abcd"
    // needs eight, and blobs of 1 and 5 bytes are padded to 4 and 8. True, false and nil have a
    // type tag but no argument bytes.
    const OscMessage cases[] = {
        {QStringLiteral("/mivoosc/pong"), {}},
        {QStringLiteral("/a"), {OscValue::int32(-5), OscValue::int32(0x7fffffff)}},
        {QStringLiteral("/abc"), {OscValue::int64(-(1LL << 40)), OscValue::float32(1.5f), OscValue::float64(-2.25)}},
        {QStringLiteral("/mivoosc/user/name"),
         {OscValue::string(QStringLiteral("")), OscValue::string(QStringLiteral("abc")), OscValue::string(QStringLiteral("abcd")),
          OscValue::string(QStringLiteral("Zoë – 会议")), OscValue::symbol(QStringLiteral("sym"))}},
        {QStringLiteral("/b"), {OscValue::blob(QByteArray("\x01", 1)), OscValue::blob(QByteArray("\x01\x02\x03\x04\x05", 5))}},
        {QStringLiteral("/t"), {OscValue::boolean(true), OscValue::boolean(false), OscValue::nil()}},
        {QStringLiteral("/nul"), {OscValue::string(QStringLiteral("cut") + QChar(0) + QStringLiteral("off"))}},
    };
    // One buffer for all, as the UDP client keeps it: what an earlier, longer message left must not show.
    std::string reused(200, 'x');
    // The first message takes 20 bytes where 200 stood, and "/t" takes 12 after the 28 of "/b", so
    // both a stale length and stale bytes in the padding would show.
    for (const OscMessage& m : cases) {
        SCOPED_TRACE(m.address.toStdString());
        EXPECT_EQ(encodeOscMessage(m).toHex(' '), encodeOscMessageWithLiblo(m).toHex(' '));
        encodeOscMessageInto(m, reused);
        EXPECT_EQ(QByteArray(reused.data(), qsizetype(reused.size())).toHex(' '), encodeOscMessageWithLiblo(m).toHex(' '));
    }
    // Types liblo has no plain adder for in this form, against their layout.
    OscValue midi;
    // Three bytes for a field that is four bytes on the wire: both encoders must fill it up alike.
    midi.tag = 'm';
    midi.b = QByteArray("\x90\x3c\x40", 3);
    OscValue character;
    character.tag = 'c';
    character.i = 'A';
    OscValue time;
    time.tag = 't';
    // Eight different bytes, so that any mistake in their order shows.
    time.i = 0x0102030405060708LL;
    EXPECT_EQ(encodeOscMessage({QStringLiteral("/x"), {midi, character, time}}),
              encodeOscMessageWithLiblo({QStringLiteral("/x"), {midi, character, time}}));
    // An empty blob, which liblo cannot make: its size 0 and no bytes, and it reads back.
    const OscMessage empty{QStringLiteral("/e"), {OscValue::blob({}), OscValue::int32(7)}};
    // Four bytes of address, four of type tags, four for the blob's size 0 and four for the 7. The
    // length is explicit because the literal is full of NULs.
    EXPECT_EQ(encodeOscMessage(empty), QByteArray("/e\0\0,bi\0\0\0\0\0\0\0\0\x07", 16));
    OscMessage back;
    ASSERT_TRUE(decodeOscMessage(encodeOscMessage(empty).constData(), 16, back));
    EXPECT_EQ(back.values, empty.values);
}

TEST(OscCodecTest, MalformedPacketsAreRefusedWithoutReadingPastTheirEnd)
{
    // 20 bytes: the address padded to 12, the type tags in 4 and the integer in 4. The cases below
    // cut and change it at these offsets.
    const QByteArray good = encodeOscMessage({QStringLiteral("/mivo/ping"), {OscValue::int32(1)}});
    QByteArray deep = good;
    // Each layer is well formed, so only the depth can be the reason for refusing it.
    for (int k = 0; k < kMaxOscBundleDepth + 2; ++k)
        deep = bundle({deep});
    QByteArray badSize = bundle({good});
    // The size stands at bytes 16 to 19, after the head and the time tag. Changing the lowest byte
    // turns 20 into 127, with only 20 bytes left.
    badSize[19] = 0x7f; // element size beyond the packet
    QByteArray badTag = good;
    badTag[12] = 'Z';
    // Several cases are broken in one way only, so that an earlier check does not hide the one
    // meant: the truncated arguments and the missing terminator still have lengths divisible by
    // four (16 and 12).
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"three bytes", QByteArray("/mi", 3)},
        {"not a multiple of four", good.left(good.size() - 1)},
        {"truncated arguments", good.left(good.size() - 4)},
        {"no terminator", QByteArray("/mivo/ping", 10).append("xx")},
        {"no leading slash", encodeOscMessage({QStringLiteral("x/ping"), {}})},
        {"unknown type tag", badTag},
        {"bundle head only", QByteArray("#bundle\0", 8)},
        {"bundle element of bad size", badSize},
        {"bundle element of size zero", bundle({QByteArray()})},
        {"bundle nested too deep", deep},
    };
    for (const auto& [name, packet] : cases) {
        SCOPED_TRACE(name);
        // A heap copy of exactly the packet's size, so ASan sees any read past its end.
        std::unique_ptr<char[]> exact(new char[static_cast<std::size_t>(std::max<qsizetype>(packet.size(), 1))]);
        // The empty packet still gets a one-byte allocation, but is decoded with length 0.
        std::memcpy(exact.get(), packet.constData(), static_cast<std::size_t>(packet.size()));
        int delivered = 0;
        // Nothing may reach the callback, not even the good message inside the bundle nested too
        // deep. The number of refusals is left open; at least one, with a reason, is required.
        const auto r = decodeOscPacket(exact.get(), static_cast<std::size_t>(packet.size()), [&](OscMessage&&) { ++delivered; });
        EXPECT_EQ(delivered, 0);
        EXPECT_GE(r.refused, 1);
        EXPECT_FALSE(r.firstError.isEmpty());
    }
}

TEST(OscCodecTest, RandomBytesNeverCrash)
{
    // A fixed seed gives the same packets on each run, so a crash can be repeated. The results are
    // not checked, since a changed packet may still be valid.
    QRandomGenerator rng(1234);
    const QByteArray good = encodeOscMessage({QStringLiteral("/mivo/x"), {OscValue::string(QStringLiteral("abc")), OscValue::int32(9)}});
    for (int k = 0; k < 3000; ++k) {
        // Odd rounds damage a single message of 20 bytes, even rounds a bundle of 64, so that
        // sizes and nesting are hit too.
        QByteArray p = (k % 2) ? good : bundle({good, good});
        const int flips = 1 + static_cast<int>(rng.bounded(6));
        // The bytes are changed before any truncation, while the packet is sure to have a byte to
        // pick. One position may be drawn twice, or get the value it had.
        for (int f = 0; f < flips; ++f)
            p[static_cast<qsizetype>(rng.bounded(static_cast<quint32>(p.size())))] = static_cast<char>(rng.bounded(256));
        // About one packet in three is cut, to anything from empty to one byte short.
        if (rng.bounded(3) == 0)
            p.truncate(static_cast<qsizetype>(rng.bounded(static_cast<quint32>(p.size()))));
        std::unique_ptr<char[]> exact(new char[static_cast<std::size_t>(std::max<qsizetype>(p.size(), 1))]);
        std::memcpy(exact.get(), p.constData(), static_cast<std::size_t>(p.size()));
        decodeOscPacket(exact.get(), static_cast<std::size_t>(p.size()), [](OscMessage&&) {});
    }
}
