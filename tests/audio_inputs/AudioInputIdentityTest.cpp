// Who an audio input is and its stored record: round trips, equality, the
// AJA token, connection and names, and stored data that must be refused
// without losing the records in memory.

#include "audio/inputs/AudioInputDevice.h"
#include "audio/inputs/VideoInputSources.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::audioin;
using Id = AudioDeviceIdentifier;

namespace {

// Builds input identifiers and records, stores them as JSON, reads them back, and checks both what
// survives and what is turned down. The layers nest: an identifier sits inside a record, and
// records sit in a list that is restored as a whole. Reading an identifier or record gives a value
// or an error with a kind and sometimes a fixed message, while restoring a list gives an error or
// nothing. Whether card and network inputs count as connected depends on a shared list of
// discovered sources, which the fixture replaces before each test and the tests fill by hand.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Keeps hold of the source list it installs as the shared one, so a test can add a source later
// and see existing records react. A new, empty list for each test keeps sources from leaking into
// the next.
class AudioInputIdentity : public mivo::test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        sources = std::make_shared<ListedVideoInputSources>();
        VideoInputSources::setShared(sources);
    }
    std::shared_ptr<ListedVideoInputSources> sources;
};

TEST_F(AudioInputIdentity, IdentifiersRoundTripAndCompareByCaseAndEveryField)
{
    // Values at the edges of their fields: the largest 32-bit number, empty names, negative
    // channels. The second sdi value is -9223372036854775807, which a double would round to
    // -9223372036854775808, so it survives only if it is stored as an integer.
    const std::vector<Id> ids{Id::coreAudio(4294967295u, QStringLiteral("alsa_input.desk")), Id::coreAudio(0),
                              Id::sdi(-42), Id::sdi(std::numeric_limits<std::int64_t>::min() + 1),
                              Id::ndi(QStringLiteral("HOST (Cam 1)")), Id::ndi(QString()),
                              Id::aja(QStringLiteral("n:7"), 0), Id::aja(QStringLiteral("s:"), -3)};
    for (const Id& id : ids) {
        auto back = Id::read(id.encode());
        ASSERT_TRUE(back) << back.error().message.toStdString();
        EXPECT_EQ(back.value(), id) << id.describe().toStdString();
        // Equal identifiers must hash alike, or a lookup in a hashed container would miss a key
        // that was read back from storage.
        EXPECT_EQ(back.value().hash(), id.hash());
    }
    struct Pair {
        Id a, b;
        bool equal;
    };
    // Each unequal pair differs in one respect only: the channel, letter case, a trailing space,
    // the source name, or the kind of identifier with the same number 0. Text is thus compared
    // exactly, without folding or trimming.
    const Pair pairs[] = {
        {Id::aja(QStringLiteral("n:7"), 0), Id::aja(QStringLiteral("n:7"), 1), false},
        {Id::ndi(QStringLiteral("HOST (cam)")), Id::ndi(QStringLiteral("HOST (Cam)")), false},
        {Id::ndi(QStringLiteral("cam")), Id::ndi(QStringLiteral("cam ")), false},
        {Id::sdi(5), Id::sdi(5), true},
        {Id::sdi(0), Id::coreAudio(0), false},
        {Id::coreAudio(3, QStringLiteral("a")), Id::coreAudio(3, QStringLiteral("b")), false},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(p.a == p.b, p.equal) << p.a.describe().toStdString() << " vs " << p.b.describe().toStdString();
    EXPECT_EQ(Id::sdi(0).caseNumber(), 1);
    EXPECT_EQ(Id::aja({}, 0).caseNumber(), 3);
}

// The number is consulted only if no name was stored. With a name, 12/remap.2ch matches
// 31/remap.2ch and rejects 12/other.
TEST_F(AudioInputIdentity, SoundServerInputsAreMatchedByNameBeforeNumber)
{
    const Id stored = Id::coreAudio(12, QStringLiteral("remap.2ch"));
    EXPECT_TRUE(stored.sameSoundServerSource(31, QStringLiteral("remap.2ch"))); // reloaded: renumbered
    EXPECT_FALSE(stored.sameSoundServerSource(12, QStringLiteral("other")));    // the number alone never matches
    EXPECT_TRUE(Id::coreAudio(12).sameSoundServerSource(12, QStringLiteral("x"))); // stored without a name
    // Name and number both agree here, yet an identifier of another kind never matches a sound
    // server source.
    EXPECT_FALSE(Id::ndi(QStringLiteral("remap.2ch")).sameSoundServerSource(12, QStringLiteral("remap.2ch")));
}

TEST_F(AudioInputIdentity, StoredIdentifiersAreReadOrRefusedWithTheReason)
{
    using K = StoredDataError::Kind;
    // An empty read means the text must be refused. The kind counts only then, so in accepted rows
    // it is a mere filler, and an empty message means the wording is not checked.
    struct Case {
        const char* stored;
        std::optional<Id> read;
        K kind;
        QString message;
    };
    // The same message answers none, two, or only unknown keys, because just the known case keys
    // are counted.
    const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
    // An unknown key beside a known one does no harm: sdi with extra still reads as 9. Numbers are
    // checked, not converted: 4294967296 is one above the 32-bit maximum and is refused instead of
    // wrapping to 0, and neither the text "9" nor the fraction 1.5 passes as an integer. A missing
    // field is told apart from one of the wrong type.
    const Case cases[] = {
        {R"({"coreAudio":{"audioDeviceID":1},"ndi":{"fullName":"a"}})", {}, K::TypeMismatch, keys},
        {R"({})", {}, K::TypeMismatch, keys},
        {R"({"other":{"persistentID":1}})", {}, K::TypeMismatch, keys},
        {R"({"sdi":{"persistentID":9},"extra":1})", Id::sdi(9), K::TypeMismatch, {}},
        {R"({"coreAudio":{"audioDeviceID":7}})", Id::coreAudio(7), K::TypeMismatch, {}},
        {R"({"sdi":{}})", {}, K::KeyNotFound, {}},
        {R"({"sdi":{"persistentID":"9"}})", {}, K::TypeMismatch, {}},
        {R"({"coreAudio":{"audioDeviceID":-1}})", {}, K::TypeMismatch, {}},
        {R"({"coreAudio":{"audioDeviceID":4294967296}})", {}, K::TypeMismatch, {}},
        {R"({"aja":{"persistentIDToken":"n:1","channelIndex":1.5}})", {}, K::TypeMismatch, {}},
        {R"({"aja":{"channelIndex":1}})", {}, K::KeyNotFound, {}},
        {R"({"ndi":"name"})", {}, K::TypeMismatch, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto r = Id::read(json(c.stored));
        ASSERT_EQ(bool(r), c.read.has_value()) << r.error().message.toStdString();
        if (c.read) {
            EXPECT_EQ(r.value(), *c.read);
            // An accepted identifier has no error to look at.
            continue;
        }
        EXPECT_EQ(r.error().kind, c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
    }
}

// The prefix keeps the type: n: for whole numbers, s: for text. Without it, the number 7 and the
// text 7 would give the same token.
TEST_F(AudioInputIdentity, AJATokensTurnLibraryIdentifiersIntoTextAndBack)
{
    EXPECT_EQ(AJAPersistentIDToken::string(QVariant(7)), QStringLiteral("n:7"));
    EXPECT_EQ(AJAPersistentIDToken::string(QVariant(qulonglong(18446744073709551615ull))),
              QStringLiteral("n:18446744073709551615"));
    // Numbers are written unsigned, so -1 comes out as its 64-bit pattern, 2^64 - 1, and shares a
    // token with that unsigned value.
    EXPECT_EQ(AJAPersistentIDToken::string(QVariant(qlonglong(-1))), QStringLiteral("n:18446744073709551615"));
    EXPECT_EQ(AJAPersistentIDToken::string(QVariant(QStringLiteral("ABC"))), QStringLiteral("s:ABC"));
    // An identifier that is neither a whole number nor text has no token at all, rather than an
    // empty one.
    EXPECT_FALSE(AJAPersistentIDToken::string(QVariant()));
    EXPECT_FALSE(AJAPersistentIDToken::string(QVariant(1.5)));

    struct Case {
        const char* token;
        QVariant object;
    };
    // An empty QVariant marks a token that must be refused. 18446744073709551616 is 2^64, one too
    // many for 64 bits, and signs are refused as well. A bare n: is no number, whereas a bare s:
    // is valid and means the empty text.
    const Case cases[] = {
        {"n:7", QVariant(qulonglong(7))}, {"n:", {}}, {"n:x1", {}}, {"n:+1", {}}, {"n:-1", {}},
        {"n:18446744073709551616", {}}, {"s:ABC", QVariant(QStringLiteral("ABC"))},
        {"s:", QVariant(QString())}, {"x:1", {}}, {"", {}},
    };
    for (const auto& c : cases) {
        const QVariant got = AJAPersistentIDToken::object(QString::fromUtf8(c.token));
        // Validity is compared before the value, since an empty string is a valid QVariant and
        // must not be confused with a refusal.
        EXPECT_EQ(got.isValid(), c.object.isValid()) << c.token;
        if (c.object.isValid()) {
            EXPECT_EQ(got, c.object) << c.token;
        }
    }
}

TEST_F(AudioInputIdentity, RecordsStartFromTheirSourceAndNameTheirState)
{
    // No name is given, so the record falls back to a fixed one. Its visibility list gets one
    // entry per channel, all shown.
    auto unnamed = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(5, QStringLiteral("src.6"), QString(), 6));
    EXPECT_EQ(unnamed->cachedName.get(), QStringLiteral("Unknown"));
    EXPECT_EQ(unnamed->cachedInputChannelCount.get(), 6u);
    EXPECT_EQ(unnamed->channelVisibility.get(), std::vector<bool>(6, true));
    EXPECT_EQ(unnamed->cachedAudioDeviceID.get(), Id::coreAudio(5, QStringLiteral("src.6")));
    EXPECT_TRUE(unnamed->isConnected());
    // Dropping the device is all it takes to disconnect a sound server input; the cached name
    // stays and the state is added only for display.
    unnamed->device = nullptr;
    EXPECT_EQ(unnamed->displayName(), QStringLiteral("Unknown (Disconnected)"));

    // The 2 is the channel on the card, not a count. Having only a token, the record assumes a
    // pair of channels.
    auto token = AudioInputDevice::fromAJAToken(QStringLiteral("n:7"), 2, QString());
    EXPECT_EQ(token->cachedName.get(), QStringLiteral("AJA Source Audio"));
    EXPECT_EQ(token->channelVisibility.get(), (std::vector<bool>{true, true}));

    // A card that reports an absurd channel count sizes nothing beyond the bound.
    auto card = AudioInputDevice::fromSDI({QStringLiteral("Deck"), 99, 1 << 30, true});
    EXPECT_EQ(card->cachedInputChannelCount.get(), std::uint32_t(kMaxInputChannels));
    // Negative counts become 0. Converted unchecked to 32 bits, -4 would turn into 4294967292.
    EXPECT_EQ(AudioInputDevice::fromSDI({QStringLiteral("Deck"), 99, -4, true})->cachedInputChannelCount.get(), 0u);

    // The card reports no identifier, so the token is made from its display name, with the text
    // prefix.
    auto aja = AudioInputDevice::fromAJA({QStringLiteral("Kona · In 2"), QVariant(), 2, true});
    EXPECT_EQ(aja->cachedAudioDeviceID.get(), Id::aja(QStringLiteral("s:Kona · In 2"), 2));
    EXPECT_EQ(aja->cachedInputChannelCount.get(), 2u) << "a pair while the card does not say";
    const auto told = AudioInputDevice::fromAJA({QStringLiteral("Kona · In 1"), QVariant(7), 1, true, 8});
    EXPECT_EQ(told->channelVisibility.get(), std::vector<bool>(8, true)) << "every channel the card embeds";

    auto ndi = AudioInputDevice::fromNDI(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("H (A)"), QStringLiteral("u")));
    auto talk = AudioInputDevice::fromSDI({QStringLiteral("Talk"), 1, 2, true});
    talk->deviceRole = AudioInputDeviceRole::talkbackMic;
    auto sdiMismatch = AudioInputDevice::fromSDI({QStringLiteral("Odd"), 3, 2, true});
    // Gives an SDI record an identifier of another kind, although an SDI source with its name and
    // number is listed below.
    sdiMismatch->cachedAudioDeviceID = Id::ndi(QStringLiteral("Odd"));
    // Filled in after the records were made: displayName looks the source up when it is called, so
    // a record follows the list without being told.
    sources->sdi.push_back({QStringLiteral("Deck"), 99, 2, true});
    sources->sdi.push_back({QStringLiteral("Odd"), 3, 2, true});
    // Its identifier 7 gives the token n:7, which with channel 2 matches the token record. The aja
    // record has the same channel but a token made from a name, so it stays disconnected.
    sources->aja.push_back({QStringLiteral("Kona"), QVariant(7), 2, true});

    struct Case {
        AudioInputDevice::Ptr record;
        QString displayName;
    };
    const Case cases[] = {
        {card, QStringLiteral("Deck")},
        {token, QStringLiteral("AJA Source Audio")},             // n:7 channel 2 is listed
        {aja, QStringLiteral("Kona · In 2 (Disconnected)")},
        {ndi, QStringLiteral("H (A) (Disconnected)")},
        {talk, QStringLiteral("Talk (Talkback Mic)")},
        {sdiMismatch, QStringLiteral("Odd (Disconnected)")},     // the identifier's case is not the role's
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.record->displayName(), c.displayName);
    // The address differs from the one the record was made with; the name alone reconnects it.
    sources->ndi.push_back(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("H (A)"), QStringLiteral("v")));
    EXPECT_EQ(ndi->displayName(), QStringLiteral("H (A)"));
}

// Three kinds of record are written, read and written again. Comparing the two encodings covers
// every stored field at once.
TEST_F(AudioInputIdentity, StoredRecordsRoundTripAndBindDiscoveredSources)
{
    auto ndi = AudioInputDevice::fromNDI(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("H (A)"), QStringLiteral("10.0.0.2:5961")));
    // Differs from the all-visible default, so a reader that rebuilt the list instead of reading
    // it would be caught.
    ndi->channelVisibility = std::vector<bool>{true, false};
    auto mic = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(9, QStringLiteral("mic"), QStringLiteral("Mic"), 1));
    auto talk = AudioInputDevice::fromAJAToken(QStringLiteral("s:K"), 1, QStringLiteral("K"));
    talk->deviceRole = AudioInputDeviceRole::talkbackMic;

    for (const auto& r : {ndi, mic, talk}) {
        auto back = AudioInputDevice::read(r->encode());
        ASSERT_TRUE(back) << back.error().message.toStdString();
        EXPECT_EQ(back.value()->id(), r->id());
        EXPECT_EQ(back.value()->encode(), r->encode());
        EXPECT_EQ(back.value()->device.get(), nullptr); // the inputs model binds it again
    }
    // Without "deviceRole" a record is regular.
    QJsonObject noRole = talk->encode();
    // This key may be absent, unlike channelVisibility, whose absence the next test expects to be
    // refused.
    noRole.remove(QStringLiteral("deviceRole"));
    EXPECT_EQ(AudioInputDevice::read(noRole).value()->deviceRole.get(), AudioInputDeviceRole::regular);

    // The finder's own object when it knows the name, else one made from the snapshot.
    auto known = std::make_shared<const MISOLibNDISourceInfo>(QStringLiteral("H (A)"), QStringLiteral("elsewhere"));
    EXPECT_EQ(AudioInputDevice::read(ndi->encode(), {known}).value()->ndiSource.get(), known);
    // With no known source, the address comes from the stored record itself.
    auto made = AudioInputDevice::read(ndi->encode(), {}).value()->ndiSource.get();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->urlAddress, QStringLiteral("10.0.0.2:5961"));
}

// Restoring is all or nothing: one bad entry refuses the whole list, and the records held before
// stay in place.
TEST_F(AudioInputIdentity, BadStoredRecordsLeaveTheRecordsInMemoryAsTheyWere)
{
    AudioInputRecords records;
    records.add(AudioInputDevice::fromSDI({QStringLiteral("Deck"), 4, 2, true}));
    records.add(AudioInputDevice::fromAJAToken(QStringLiteral("n:7"), 1, QStringLiteral("Card")));
    const QJsonArray saved = records.encode();
    // Taken before any restore, to tell whether the collection still holds the same object or an
    // equal copy.
    const auto first = records.records().front();

    // Damages the second entry and leaves the first one good, so a restore that applied entries as
    // it read them would be noticed. Indexing and toObject give copies, which is why the changed
    // object is put back into the list.
    const auto spoil = [&](const std::function<void(QJsonObject&)>& change) {
        QJsonArray list = saved;
        QJsonObject second = list[1].toObject();
        change(second);
        list[1] = second;
        return list;
    };
    using K = StoredDataError::Kind;
    struct Case {
        const char* what;
        QJsonArray stored;
        K kind;
        QString message;
    };
    // The kinds separate three faults: a wrong shape, a missing key, and a value of the right type
    // with no usable meaning, such as an unknown role or a malformed id. The last row is in fact a
    // list, but its entry is text where an object is expected.
    const Case cases[] = {
        {"two case keys", spoil([](QJsonObject& o) {
             o[QStringLiteral("cachedAudioDeviceID")] = json(R"({"sdi":{"persistentID":1},"ndi":{"fullName":"x"}})");
         }),
         K::TypeMismatch, QStringLiteral("Invalid number of keys found, expected one.")},
        {"no case key", spoil([](QJsonObject& o) { o[QStringLiteral("cachedAudioDeviceID")] = QJsonObject(); }),
         K::TypeMismatch, QStringLiteral("Invalid number of keys found, expected one.")},
        {"no channelVisibility", spoil([](QJsonObject& o) { o.remove(QStringLiteral("channelVisibility")); }),
         K::KeyNotFound, {}},
        {"unknown role", spoil([](QJsonObject& o) { o[QStringLiteral("deviceRole")] = QStringLiteral("virtualUSB"); }),
         K::DataCorrupted, {}},
        {"bad id", spoil([](QJsonObject& o) { o[QStringLiteral("id")] = QStringLiteral("not-a-uuid"); }),
         K::DataCorrupted, {}},
        {"not a list", QJsonArray{QStringLiteral("x")}, K::TypeMismatch, {}},
    };
    // All rows run against the same collection, so damage done by one refused list would show up
    // in the rows after it too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is the error, if any; an empty one means the list was taken over.
        const auto error = records.restore(c.stored);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error->message, c.message);
        }
        ASSERT_EQ(records.records().size(), 2u);
        EXPECT_EQ(records.records().front(), first); // the same record objects
        EXPECT_EQ(records.encode(), saved);          // and the next save writes them unchanged
    }
    // The list that was saved at the start is accepted. Its contents are equal, but the records
    // are built anew, so handles taken earlier no longer point into the collection.
    EXPECT_FALSE(records.restore(saved));
    EXPECT_NE(records.records().front(), first); // a good list replaces them
    EXPECT_EQ(records.encode(), saved);
}

} // namespace
