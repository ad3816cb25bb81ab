// What an SRT channel accepts as its address, port, latency, passphrase and
// stream ID, and what the sender makes of them.

#include "misolib/SRTEntryChecks.h"
#include "misolib/SRTOutput.h"
#include "misolib/SRTSender.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mivo;

// Only accepted rows have their URL form compared, so the refused ones leave that column empty. A
// new accepted row needs the exact host text that belongs in the URL.
TEST(SRTEntryChecks, AddressesAreIPLiteralsOrHostNames)
{
    struct Case {
        const char* text;
        bool valid;
        // An IPv6 literal comes out in brackets whether it was typed with them or not, as the
        // "::1" and "[2001:db8::7]" rows show.
        const char* urlHost;
    };
    // Several refused rows hold characters that would change the meaning of the URL the host goes
    // into: "?" starts the options, "/" a path, and ":9000" a second port. "3com.example" is
    // accepted because a leading digit alone does not make a name a malformed IPv4 address.
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"studio-b.example.net", true, "studio-b.example.net"},
        {"studio-b.example.net.", true, "studio-b.example.net."},
        {"receiver", true, "receiver"},
        {"::1", true, "[::1]"},
        {"[2001:db8::7]", true, "[2001:db8::7]"},
        {"", false, ""},
        {"a b", false, ""},
        {"1.2.3.4?mode=listener", false, ""},
        {"host/path", false, ""},
        {"host:9000", false, ""},
        {"-lead.example", false, ""},
        {"under_score", false, ""},
        {"[127.0.0.1]", false, ""},
        {"fe80::1%eth0", false, ""},
        {"caf\u00e9.example", false, ""},
        // Addresses typed in part or in the short and octal forms: refused, not read as another address.
        {"10.0.0.1", true, "10.0.0.1"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"3com.example", true, "3com.example"},
        {"192.168.", false, ""},
        {"192.168.1", false, ""},
        {"192.168.1.", false, ""},
        {"1", false, ""},
        {"010.0.0.1", false, ""},
        {"0x7f.1", false, ""},
        {"256.1.1.1", false, ""},
        {"1.2.3.4.5", false, ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(isValidSRTHost(text), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(srtUrlHost(text), QString::fromUtf8(c.urlHost)) << c.text;
        }
    }
    // The limit of 63 applies to each label between dots, not to the whole name: 63 + 1 + 63 = 127
    // characters pass, while a single label of 64 fails.
    EXPECT_EQ(isValidSRTHost(QString(63, u'a') + u'.' + QString(63, u'b')), true);
    EXPECT_EQ(isValidSRTHost(QString(64, u'a')), false);
    // Without the brackets the colons of the address would run into the one before the port.
    EXPECT_EQ(srtUrl(QStringLiteral("::1"), 9000), QByteArrayLiteral("srt://[::1]:9000"));
}

TEST(SRTEntryChecks, SizesAreCountedInUtf8Bytes)
{
    // The accepted range is 10 to 79 bytes, both ends included, so the four calls sit on either
    // side of each limit.
    EXPECT_FALSE(isValidSRTPassphrase(QString(9, u'a')));
    EXPECT_TRUE(isValidSRTPassphrase(QString(10, u'a')));
    EXPECT_TRUE(isValidSRTPassphrase(QString(79, u'a')));
    EXPECT_FALSE(isValidSRTPassphrase(QString(80, u'a')));
    // 40 characters, 80 bytes.
    EXPECT_FALSE(isValidSRTPassphrase(QString(40, QChar(0x00E9))));
    EXPECT_TRUE(isValidSRTStreamID(QString(512, u'x')));
    // 512 characters but 513 bytes, since é takes two in UTF-8; a check that counted characters
    // would let this through.
    EXPECT_FALSE(isValidSRTStreamID(QString(511, u'x') + QChar(0x00E9)));
    EXPECT_FALSE(isValidSRTPort(0));
    EXPECT_TRUE(isValidSRTPort(1));
    EXPECT_TRUE(isValidSRTPort(65535));
    EXPECT_FALSE(isValidSRTPort(65536));
    EXPECT_TRUE(isValidSRTLatency(0));
    EXPECT_FALSE(isValidSRTLatency(-1));
}

// One settings object is carried through the whole test, each step mending the last problem or
// adding the next, so the order of the steps matters. The second argument says whether a keyed
// profile is in use.
TEST(SRTEntryChecks, AChannelIsCheckedOnlyForWhatItsModeUses)
{
    MISOLibSRTOutputSettings s;
    s.port = 9000;
    s.mode = SRTModeListener;
    EXPECT_FALSE(srtChannelProblem(s, false)) << "a listener needs no address";
    // The mode is still listener; the flag alone makes the address required.
    auto p = srtChannelProblem(s, true);
    ASSERT_TRUE(p) << "keyed profiles call out";
    EXPECT_EQ(p->field, SRTEntryField::address);
    s.ip_address = QStringLiteral("10.0.0.5");
    // A key length without a passphrase is a problem even for a listener.
    s.pbkeylen = SRTEncryptionKeyLengthAES128;
    p = srtChannelProblem(s, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->field, SRTEntryField::passphrase);
    // Ten characters is the shortest passphrase accepted, which leaves the stream key, one byte
    // over 512, as the only fault.
    s.passphrase = QStringLiteral("0123456789");
    s.streamKey = QString(513, u'k');
    EXPECT_FALSE(srtChannelProblem(s, false)) << "the key is not sent without a keyed profile";
    p = srtChannelProblem(s, true);
    ASSERT_TRUE(p);
    EXPECT_EQ(srtEntryFieldTitle(p->field, true), QStringLiteral("BMD Stream Key"));
}

TEST(SRTSenderConfigChecks, TheSenderRefusesWhatThePageRefusesAndMasksKeys)
{
    SRTSenderConfig base;
    base.host = QStringLiteral("127.0.0.1");
    base.port = 9000;
    // The base must pass on its own; otherwise a case below could be refused for something it did
    // not change.
    EXPECT_TRUE(SRTSender::configProblem(base).isEmpty());
    struct Case {
        const char* what;
        std::function<void(SRTSenderConfig&)> change;
        const char* names;
    };
    const Case cases[] = {
        {"no port", [](SRTSenderConfig& c) { c.port = 0; }, "Port"},
        {"space in address", [](SRTSenderConfig& c) { c.host = QStringLiteral("a b"); }, "Destination IP"},
        {"URL options", [](SRTSenderConfig& c) { c.host = QStringLiteral("1.2.3.4?mode=listener"); }, "Destination IP"},
        {"negative latency", [](SRTSenderConfig& c) { c.latencyMicroseconds = -1000; }, "Latency"},
        {"80-byte passphrase",
         [](SRTSenderConfig& c) {
             // The key length turns encryption on for this case, and 40 é make 80 bytes, one more
             // than a passphrase may have.
             c.keyLength = 16;
             c.passphrase = QString(40, QChar(0x00E9));
         },
         "Passphrase"},
        {"513-byte stream ID", [](SRTSenderConfig& c) { c.streamID = QString(513, u's'); }, "Stream ID"},
    };
    for (const auto& c : cases) {
        SRTSenderConfig config = base;
        c.change(config);
        // Only the field's name is looked for, so the rest of the message may be reworded as long
        // as it still names the field.
        EXPECT_TRUE(SRTSender::configProblem(config).contains(QLatin1String(c.names))) << c.what;
    }
    // The same streamID member is described in two ways depending on the preset: masked as a
    // stream key under the first, printed in full as a stream ID under the second.
    SRTSenderConfig keyed = base;
    keyed.preset = SRTEncodingPresetH264Compatible;
    keyed.streamID = QStringLiteral("secret-key-123");
    EXPECT_FALSE(SRTSender::describe(keyed).contains(QStringLiteral("secret-key-123")));
    EXPECT_TRUE(SRTSender::describe(keyed).contains(QStringLiteral("streamkey=<set>")));
    keyed.preset = SRTEncodingPresetH264Main;
    EXPECT_TRUE(SRTSender::describe(keyed).contains(QStringLiteral("streamid=secret-key-123")));
}
