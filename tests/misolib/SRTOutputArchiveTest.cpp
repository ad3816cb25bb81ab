/*
 * Checks that an SRT output's settings survive being archived and read back, and that damaged
 * archives are refused. The helpers build a JSON object and wrap it in an envelope of type,
 * version and object, which goes to unarchive(); the round trip uses the output's own archive()
 * instead. What comes back is a status with either an output or an error text, so the tests look
 * at the status before they touch the output.
 */
#include "misolib/SRTOutput.h"

#include "support/TestSupport.h"

#include <QJsonDocument>

using namespace mivo;
using Status = MISOLibSRTOutput::UnarchiveStatus;

namespace {

// Values are picked to differ from plain defaults and to sit at the edges, such as the highest
// port and a non-ASCII stream ID. A member left out here is tested for the round trip only at its
// default.
MISOLibSRTOutputSettings fullSettings()
{
    MISOLibSRTOutputSettings s;
    s.channelIndex = 3;
    s.resolution = {QStringLiteral("1080p"), 1920, 1080};
    s.ip_address = QStringLiteral("192.0.2.10");
    s.port = 65535;
    s.latency = -1; // kept as stored, whatever its sense
    s.mode = 7;     // an unknown mode is kept too
    s.pbkeylen = SRTEncryptionKeyLengthAES256;
    s.passphrase = QStringLiteral("abcdefghij");
    s.streamID = QStringLiteral("#!::r=live/ü");
    s.streamKey = QString();
    return s;
}

// The defaults give the envelope that unarchive() accepts, so a case can vary the type or the
// version alone.
QByteArray archiveOf(const QJsonObject& object, const QString& type = QStringLiteral("MISOLibSRTOutput"), int version = 1)
{
    return makeArchive(type, version, object);
}

// These two members are the required ones: the damage cases below drop each in turn and expect a
// refusal.
QJsonObject minimalObject()
{
    return QJsonObject{{"deviceName", "Out"}, {"port", 9000}};
}

} // namespace

// Archiving is more lenient than the entry checks: a latency of -1 is refused when entered but has
// to come back unchanged here.
TEST(SRTOutputArchive, RoundTripKeepsEveryMemberAndTheName)
{
    for (const auto& settings : {fullSettings(), MISOLibSRTOutputSettings{}}) {
        const auto out = MISOLibSRTOutput::make(settings, QStringLiteral("Bühne 1"));
        const auto result = MISOLibSRTOutput::unarchive(out->archive());
        // A refused archive yields a null output, so the test must stop here before the lines
        // below dereference it.
        ASSERT_EQ(result.status, Status::Ok) << result.error.toStdString();
        EXPECT_EQ(result.output->deviceName(), QStringLiteral("Bühne 1"));
        EXPECT_EQ(result.output->settings(), settings);
    }
}

TEST(SRTOutputArchive, MinimalArchiveTakesDefaults)
{
    const auto result = MISOLibSRTOutput::unarchive(archiveOf(minimalObject()));
    ASSERT_EQ(result.status, Status::Ok);
    // A missing latency reads as 120, while a missing passphrase stays unset instead of becoming
    // an empty text.
    EXPECT_EQ(result.output->settings().latency, 120);
    EXPECT_FALSE(result.output->settings().passphrase.has_value());
}

TEST(SRTOutputArchive, DamagedArchivesAreRefusedWithAReason)
{
    // Inserting replaces a member that is already there, so each case differs from a good archive
    // in one value.
    auto with = [](const char* key, QJsonValue v) {
        QJsonObject o = minimalObject();
        o.insert(QLatin1String(key), v);
        return archiveOf(o);
    };
    auto without = [](const char* key) {
        QJsonObject o = minimalObject();
        o.remove(QLatin1String(key));
        return archiveOf(o);
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        Status status;
    };
    // Faults in the bytes or the envelope give Unreadable, a sound envelope of another type gives
    // NotAnSRTOutput, and a bad member gives Invalid. The "too large" row also lacks a port, yet
    // expects Unreadable, so size has to be judged before members. Numbers must not be rounded or
    // cut down to fit: 4294967296 is 2 to the power 32, which would become a plausible 0 if
    // truncated to 32 bits.
    const Case cases[] = {
        {"empty", QByteArray(), Status::Unreadable},
        {"not JSON", QByteArrayLiteral("bplist00\x01\x02"), Status::Unreadable},
        {"JSON array", QByteArrayLiteral("[1,2]"), Status::Unreadable},
        {"no envelope", QJsonDocument(minimalObject()).toJson(), Status::Unreadable},
        {"envelope version text", QByteArrayLiteral(R"({"archive":"MISOLibSRTOutput","version":"1","object":{}})"),
         Status::Unreadable},
        {"object not an object", QByteArrayLiteral(R"({"archive":"MISOLibSRTOutput","version":1,"object":[]})"),
         Status::Unreadable},
        {"newer version", archiveOf(minimalObject(), QStringLiteral("MISOLibSRTOutput"), 2), Status::Unreadable},
        {"too large", archiveOf(QJsonObject{{"deviceName", QString(70000, QLatin1Char('x'))}}), Status::Unreadable},
        {"another type", archiveOf(minimalObject(), QStringLiteral("MISOLibNDIOutput")), Status::NotAnSRTOutput},
        {"name missing", without("deviceName"), Status::Invalid},
        {"name empty", with("deviceName", ""), Status::Invalid},
        {"name a number", with("deviceName", 5), Status::Invalid},
        {"name too long", with("deviceName", QString(513, QLatin1Char('n'))), Status::Invalid},
        {"port missing", without("port"), Status::Invalid},
        {"port negative", with("port", -1), Status::Invalid},
        {"port too big", with("port", 65536), Status::Invalid},
        {"port fraction", with("port", 80.5), Status::Invalid},
        {"port text", with("port", "80"), Status::Invalid},
        {"latency beyond 32 bits", with("latency", 4294967296.0), Status::Invalid},
        {"latency huge", with("latency", 1e300), Status::Invalid},
        {"mode Boolean", with("mode", true), Status::Invalid},
        {"passphrase a number", with("passphrase", 12), Status::Invalid},
        {"resolution a text", with("resolution", "1080p"), Status::Invalid},
        {"resolution height huge", with("resolution", QJsonObject{{"width", 1}, {"height", 1e9}}), Status::Invalid},
    };
    for (const auto& c : cases) {
        const auto result = MISOLibSRTOutput::unarchive(c.bytes);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.error.toStdString();
        // Whatever the fault, no half-filled output is handed back, and there is a reason to show.
        EXPECT_EQ(result.output, nullptr) << c.what;
        EXPECT_FALSE(result.error.isEmpty()) << c.what;
    }
}

// An explicit null counts as a missing member, unlike a value of the wrong type, such as the
// numeric passphrase above, which makes the archive invalid.
TEST(SRTOutputArchive, NullOptionalTextsReadAsAbsent)
{
    QJsonObject o = minimalObject();
    o.insert(QStringLiteral("streamID"), QJsonValue::Null);
    const auto result = MISOLibSRTOutput::unarchive(archiveOf(o));
    ASSERT_EQ(result.status, Status::Ok);
    EXPECT_FALSE(result.output->settings().streamID.has_value());
}
