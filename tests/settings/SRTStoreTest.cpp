/*
 * Checks how SRT output channels are stored as base64 archives in a JSON object, both through the
 * settings manager and by calling loadSRTStore and encodeSRTStore directly. The tests share state
 * through MISOLibSRTManager::sharedManager(): they fill it, save or build a document, load it,
 * then compare device names in list order. Where a result must come from the document alone,
 * resetShared() runs between saving and loading. Captured log entries show which rejected input is
 * reported and which is dropped silently.
 */
#include "SettingsTestSupport.h"

#include "misolib/SRTManager.h"
#include "misolib/SRTStore.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace mivo;
using namespace mivo::test;

namespace {

// The id is derived from the name, so two channels made with the same name also share an id, even
// when their ports differ.
MISOLibSRTOutputPtr channel(const QString& name, std::uint32_t port)
{
    return MISOLibSRTOutput::initWithChannelIndex(0, {QStringLiteral("1080p"), 1920, 1080}, QStringLiteral("127.0.0.1"),
                                                  port, 200, SRTModeCaller, QStringLiteral("id-") + name, name);
}

QString base64(const QByteArray& b) { return QString::fromLatin1(b.toBase64()); }

// Passing QJsonValue::Undefined yields a document with no switch member at all, which is a
// different input from an explicit false.
QString srtStoreText(const QJsonArray& outputs, QJsonValue autoAccept = true)
{
    QJsonObject o{{"outputs", outputs}};
    if (!autoAccept.isUndefined())
        o.insert(QStringLiteral("autoAcceptCallerConnections"), autoAccept);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QStringList names()
{
    QStringList n;
    for (const auto& o : MISOLibSRTManager::sharedManager().outputs.get())
        n << o->deviceName();
    return n;
}

} // namespace

class SRTStoreTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        ASSERT_TRUE(registerSRTSettingsStore());
    }
};

TEST_F(SRTStoreTest, ChannelsAndSwitchSurviveASaveAndLoad)
{
    auto& srt = MISOLibSRTManager::sharedManager();
    srt.addOutput(channel(QStringLiteral("SRT A"), 9000));
    srt.addOutput(channel(QStringLiteral("SRT B"), 9001));
    srt.autoAcceptCallerConnections = true;
    // Taken before the reset, so the reloaded channel is compared with the settings it had when it
    // was saved.
    const auto settingsA = srt.outputs.get()[0]->settings();
    manager->load();
    // No explicit save follows; the manager has to write the file by itself within these twenty
    // seconds.
    advance(std::chrono::seconds(20));

    // Without this reset the channels still in memory would satisfy the checks even if nothing had
    // been written.
    MISOLibSRTManager::resetShared();
    ASSERT_TRUE(makeManager()->load());
    EXPECT_EQ(names(), (QStringList{"SRT A", "SRT B"}));
    EXPECT_TRUE(MISOLibSRTManager::sharedManager().autoAcceptCallerConnections.get());
    EXPECT_EQ(MISOLibSRTManager::sharedManager().outputs.get()[0]->settings(), settingsA);
}

TEST_F(SRTStoreTest, ImportingTheSameDocumentTwiceAddsEachChannelOnce)
{
    auto& srt = MISOLibSRTManager::sharedManager();
    srt.addOutput(channel(QStringLiteral("SRT A"), 9000));
    srt.addOutput(channel(QStringLiteral("SRT B"), 9001));
    const QString path = dir->path() + QStringLiteral("/show.miso");
    manager->load();
    ASSERT_TRUE(manager->save(path));
    // Leaves SRT A present and SRT B absent, so the first import has to add only B and the second
    // has to add nothing: [A], then [A, B], then [A, B].
    srt.removeOutput(srt.outputs.get()[1]);
    ASSERT_TRUE(manager->load(path));
    ASSERT_TRUE(manager->load(path));
    EXPECT_EQ(names(), (QStringList{"SRT A", "SRT B"}));
}

TEST_F(SRTStoreTest, UntrustedEntriesAreCheckedOneByOne)
{
    // Good entries surround the bad ones, so a loader that stopped at the first failure would lose
    // "second" or "third". QByteArrayLiteral takes its length from the literal, so the leading
    // zero byte does not cut the data short.
    const QJsonArray outputs{
        base64(channel(QStringLiteral("first"), 1)->archive()),
        QStringLiteral("***not base64***"),                                              // skipped silently
        base64(makeArchive(QStringLiteral("SomethingElse"), 1, {})),                      // skipped silently
        base64(makeArchive(QStringLiteral("MISOLibSRTOutput"), 1, {{"deviceName", 3}})), // logged, skipped
        base64(channel(QStringLiteral("second"), 2)->archive()),
        base64(QByteArrayLiteral("\x00\x01 binary keyed archive")), // cannot be opened: logged, kept, skipped
        base64(channel(QStringLiteral("third"), 3)->archive()),
    };
    loadSRTStore(QJsonDocument::fromJson(srtStoreText(outputs).toUtf8()).object(), MISOLibSRTManager::sharedManager());
    EXPECT_EQ(names(), (QStringList{"first", "second", "third"}));
    EXPECT_TRUE(MISOLibSRTManager::sharedManager().autoAcceptCallerConnections.get());
    int failures = 0;
    for (const auto& [level, text] : takeLog())
        if (text.startsWith(QStringLiteral("Failed to load SRT settings with error "))) {
            EXPECT_EQ(level, 1);
            ++failures;
        }
    // Four of the seven entries are rejected, but only the mistyped deviceName and the unopenable
    // archive are reported.
    EXPECT_EQ(failures, 2);
}

TEST_F(SRTStoreTest, MistypedMembersAreIgnored)
{
    struct Case {
        const char* what;
        QString text;
    };
    // A valid entry, so the empty result for the array [good, 5] shows that one non-string element
    // rejects the whole list, unlike a string that merely fails to decode.
    const QString good = base64(channel(QStringLiteral("x"), 1)->archive());
    const Case cases[] = {
        {"outputs not an array", QStringLiteral(R"({"autoAcceptCallerConnections":1,"outputs":"abc"})")},
        {"outputs with a number", srtStoreText(QJsonArray{good, 5}, QJsonValue::Undefined)},
        {"switch is a text", srtStoreText(QJsonArray{}, QStringLiteral("true"))},
    };
    for (const auto& c : cases) {
        MISOLibSRTManager::resetShared();
        loadSRTStore(QJsonDocument::fromJson(c.text.toUtf8()).object(), MISOLibSRTManager::sharedManager());
        EXPECT_TRUE(names().isEmpty()) << c.what;
        EXPECT_FALSE(MISOLibSRTManager::sharedManager().autoAcceptCallerConnections.get()) << c.what;
    }
    QJsonArray many;
    // The inclusive bound builds one entry more than the limit. The list is then refused as a
    // whole, not cut down to the permitted length.
    for (int i = 0; i <= kMaxStoredSRTOutputs; ++i)
        many.append(good);
    // Empties the log, so that entry 0 below comes from the oversized load.
    takeLog();
    loadSRTStore(QJsonDocument::fromJson(srtStoreText(many).toUtf8()).object(), MISOLibSRTManager::sharedManager());
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(takeLog().at(0).first, 1);
}

TEST_F(SRTStoreTest, ChannelTooLargeToStoreFailsTheSRTStoreOnly)
{
    registerAllOwners();
    // This character takes three bytes in UTF-8, so the name alone comes to 120000 bytes there,
    // and channel() repeats it in the id.
    MISOLibSRTManager::sharedManager().addOutput(channel(QString(40000, QChar(0x4E2D)), 1));
    manager->load();
    takeLog();
    advance(std::chrono::seconds(20));
    bool logged = false;
    for (const auto& [level, text] : takeLog())
        logged |= level == 1 && text.startsWith(QStringLiteral("Failed to save SRT settings with error "));
    EXPECT_TRUE(logged);
    const auto pairs = pairsOf(readFile(defaultPath()));
    // The other owners' stores must still reach the file when the SRT store fails to encode.
    EXPECT_EQ(pairs.size(), 15u);
    for (const auto& p : pairs)
        EXPECT_NE(p.first, QStringLiteral("srtStore"));
}

TEST_F(SRTStoreTest, StepsAfterALoadRunInOrderAndCanRelinkByName)
{
    auto& srt = MISOLibSRTManager::sharedManager();
    srt.addOutput(channel(QStringLiteral("SRT A"), 9000));
    manager->load();
    advance(std::chrono::seconds(20));
    MISOLibSRTManager::resetShared();

    // A stream holding a stale channel object of the same name.
    MISOLibSRTOutputPtr streamOutput = channel(QStringLiteral("SRT A"), 1);
    MISOLibSRTOutputPtr unmatched = channel(QStringLiteral("gone"), 1);
    // A second pointer to the same object, used at the end to show that a failed lookup leaves the
    // held channel alone.
    MISOLibSRTOutputPtr unmatchedBefore = unmatched;
    QStringList steps;
    auto m = makeManager();
    // The hooks are set before load() because load() runs them. Relinking needs the stored
    // channels to be in the shared manager already, or the lookup by name would find nothing.
    m->hooks().relinkSRTOutputs = [&] {
        steps << QStringLiteral("relink");
        for (auto* held : {&streamOutput, &unmatched})
            if (auto found = MISOLibSRTManager::sharedManager().firstOutputWithDeviceName((*held)->deviceName()))
                *held = found;
    };
    m->hooks().resolveRecordingStreams = [&] { steps << QStringLiteral("resolve"); };
    m->hooks().reseedPictureCorrection = [&] { steps << QStringLiteral("reseed"); };
    ASSERT_TRUE(m->load());
    EXPECT_EQ(steps, (QStringList{"relink", "resolve", "reseed"}));
    // Compares pointers: the stream must now hold the manager's own object, not an equal copy.
    EXPECT_EQ(streamOutput, MISOLibSRTManager::sharedManager().outputs.get().at(0));
    EXPECT_EQ(unmatched, unmatchedBefore);
}

TEST_F(SRTStoreTest, AnEntryThisProgramCannotReadIsSkippedAndWrittenBackUnchanged)
{
    const QString newer = base64(makeArchive(QStringLiteral("MISOLibSRTOutput"), 2, {{"deviceName", "From a newer program"}}));
    // Four base64 characters decode to three bytes, so this text always exceeds the limit despite
    // the rounding division: a limit of 300 or 302 gives 408 characters, which decode to 306
    // bytes. 'A' is a valid base64 character, so size is the only obstacle.
    const QString tooLarge = QString(kMaxArchiveBytes / 3 * 4 + 8, QLatin1Char('A'));
    const QJsonArray outputs{newer, base64(channel(QStringLiteral("SRT A"), 9000)->archive()), tooLarge,
                             base64(channel(QStringLiteral("SRT B"), 9001)->archive())};
    auto& srt = MISOLibSRTManager::sharedManager();
    loadSRTStore(QJsonDocument::fromJson(srtStoreText(outputs).toUtf8()).object(), srt);
    EXPECT_EQ(names(), (QStringList{"SRT A", "SRT B"}));
    // Loading the same document again keeps one copy of each.
    loadSRTStore(QJsonDocument::fromJson(srtStoreText(outputs).toUtf8()).object(), srt);

    QString error;
    const auto store = encodeSRTStore(srt, &error);
    ASSERT_TRUE(store) << error.toStdString();
    const QJsonArray written = store->value(QStringLiteral("outputs")).toArray();
    // Two loads of four entries still give four. Readable channels are written first and the
    // retained texts follow in their original relative order, so input positions 0 and 2 become 2
    // and 3.
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written.at(2).toString(), newer);
    EXPECT_EQ(written.at(3).toString(), tooLarge);
}

TEST_F(SRTStoreTest, ChannelNamesUpTo512CharactersSurviveTheArchive)
{
    // This character takes two bytes in UTF-8, so a limit counted in bytes would see 1024 here
    // rather than 512.
    const QString name(512, QChar(0x00E9));
    const auto result = MISOLibSRTOutput::unarchive(channel(name, 9000)->archive());
    ASSERT_EQ(result.status, MISOLibSRTOutput::UnarchiveStatus::Ok) << result.error.toStdString();
    EXPECT_EQ(result.output->deviceName(), name);
}
