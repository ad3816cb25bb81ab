// WAV files a stand-in source plays: what is read, what is refused and why,
// and the sound brought to another rate.

#include "core/media/PcmSound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace mivo::media;

namespace {

// Builds small WAV files byte by byte and checks how readWav16 and resampled treat them. A shape
// describes one file, wavBytes turns it into bytes, writeWav puts those in a temporary file, and
// the reader gets the path. The default shape is a readable file, so a case changes just the
// fields it is about. Sample values count upwards, so a skipped byte or swapped channel shows as a
// wrong number. The resampling test needs no file and works on a sound built in memory.
struct WavShape {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 16;
    std::uint32_t frames = 4;
    bool extensible = false;           // a 40-byte format chunk whose sub-format is PCM
    bool oddChunkFirst = false;        // an odd-sized chunk (with its pad byte) before the format
    bool dataBeforeFormat = false;
    std::int64_t dataSizeClaim = -1;   // what the data chunk claims (-1: its real size)
    bool riff = true;
};

// Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped, so larger sample counts wrap round.
void put16(std::string& s, std::uint32_t v) { s += char(v & 0xff), s += char(v >> 8 & 0xff); }
void put32(std::string& s, std::uint32_t v) { put16(s, v & 0xffff), put16(s, v >> 16); }

// A file of `shape` whose samples count 1, 2, 3, ... frame by frame, channel by channel.
std::string wavBytes(const WavShape& w)
{
    std::string fmt;
    // In the extensible form this tag says only that the real one follows in the sub-format, so
    // w.tag is written further down.
    put16(fmt, w.extensible ? 0xFFFE : w.tag);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    put32(fmt, w.rate * w.channels * w.bits / 8);
    put16(fmt, std::uint16_t(w.channels * w.bits / 8));
    put16(fmt, w.bits);
    if (w.extensible) {
        // The 22 bytes after this size field are 2 + 4 + 2 + 14, which brings the chunk from 16 to
        // 40 bytes.
        put16(fmt, 22);
        put16(fmt, w.bits);
        put32(fmt, 0);
        put16(fmt, w.tag); // the sub-format's first two bytes
        fmt += std::string(14, '\0');
    }
    // Samples are 16 bits wide whatever w.bits says; the 8-bit and float shapes differ in their
    // format chunk alone.
    std::string data;
    for (std::uint32_t i = 0; i < w.frames * w.channels; ++i)
        put16(data, i + 1);
    std::string body = "WAVE";
    // The pad byte is not part of the written size: "abc" is stored as size 3 followed by four
    // bytes. The claim is 64 bits wide so that 0xFFFFFFFF stays positive and is not taken for "use
    // the real size".
    const auto chunk = [&](const char* id, const std::string& bytes, std::int64_t claim = -1) {
        body += id;
        put32(body, std::uint32_t(claim < 0 ? bytes.size() : std::uint64_t(claim)));
        body += bytes;
        if (bytes.size() % 2)
            body += '\0';
    };
    if (w.oddChunkFirst)
        chunk("LIST", "abc");
    if (w.dataBeforeFormat)
        chunk("data", data, w.dataSizeClaim);
    chunk("fmt ", fmt);
    if (!w.dataBeforeFormat)
        chunk("data", data, w.dataSizeClaim);
    std::string file = w.riff ? "RIFF" : "RIFX";
    // Counts what follows this field: for the default shape 4 + 24 + 16 = 44, in a file of 52
    // bytes.
    put32(file, std::uint32_t(body.size()));
    return file + body;
}

std::string writeWav(const std::string& bytes)
{
    // With the process id, the counter keeps names apart between calls and between test processes
    // running at once.
    static int n = 0;
    const auto path = std::filesystem::temp_directory_path() / ("pcm-sound-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".wav");
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // the path is handed back.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

} // namespace

TEST(PcmSound, FilesAreReadOrRefusedWithAReason)
{
    const auto with = [](auto change) {
        WavShape w;
        change(w);
        return w;
    };
    struct Case {
        const char* what;
        WavShape shape;
        const char* refusal; // null: read
        std::size_t frames = 0;
    };
    const Case cases[] = {
        {"mono 22.05 kHz, as the speech synthesiser writes it", WavShape{}, nullptr, 4},
        {"stereo, extensible format", with([](WavShape& w) { w.channels = 2, w.extensible = true; }), nullptr, 4},
        {"an odd chunk and its pad byte first", with([](WavShape& w) { w.oddChunkFirst = true; }), nullptr, 4},
        {"data claims more than the file holds", with([](WavShape& w) { w.dataSizeClaim = 0xFFFFFFFF; }), nullptr, 4},
        {"eight channels at 192 kHz", with([](WavShape& w) { w.channels = 8, w.rate = 192000; }), nullptr, 4},
        {"not RIFF", with([](WavShape& w) { w.riff = false; }), "is not a WAV file"},
        {"8-bit", with([](WavShape& w) { w.bits = 8; }), "is not 16-bit integer PCM"},
        {"float", with([](WavShape& w) { w.tag = 3, w.bits = 32; }), "is not 16-bit integer PCM"},
        {"extensible float", with([](WavShape& w) { w.tag = 3, w.extensible = true; }), "is not 16-bit integer PCM"},
        {"no channels", with([](WavShape& w) { w.channels = 0; }), "has 0 channels"},
        {"nine channels", with([](WavShape& w) { w.channels = 9; }), "has 9 channels"},
        {"4 kHz", with([](WavShape& w) { w.rate = 4000; }), "sample rate of 4000 Hz"},
        {"no samples", with([](WavShape& w) { w.frames = 0; }), "holds no sound"},
        {"samples before the format", with([](WavShape& w) { w.dataBeforeFormat = true; }), "before its format"},
        {"a minute and a second", with([](WavShape& w) { w.rate = 8000, w.frames = 61 * 8000; }), "longer than 60 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeWav(wavBytes(c.shape));
        std::string why;
        const auto sound = readWav16(path, &why);
        // Removed before the checks, because a failing ASSERT leaves the test at once and would
        // leave the file behind.
        std::filesystem::remove(path);
        if (c.refusal) {
            EXPECT_FALSE(sound);
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(sound) << why;
        EXPECT_EQ(sound->channels, c.shape.channels);
        EXPECT_EQ(sound->rate, int(c.shape.rate));
        ASSERT_EQ(sound->frames(), c.frames);
        for (std::size_t i = 0; i < sound->samples.size(); ++i)
            EXPECT_EQ(sound->samples[i], std::int16_t(i + 1));
    }
    std::string why;
    EXPECT_FALSE(readWav16("/nonexistent/speech.wav", &why));
    EXPECT_EQ(why, "cannot be opened");
    // 30 bytes are the 12 of the RIFF header, the 8 of the chunk header and 10 of the format's 16.
    const std::string header = wavBytes(WavShape{}).substr(0, 30);
    const std::string path = writeWav(header);
    EXPECT_FALSE(readWav16(path, &why)) << "a file cut inside its format chunk";
    std::filesystem::remove(path);
}

TEST(PcmSound, ASoundIsBroughtToAnotherRateKeepingItsChannels)
{
    PcmSound s;
    s.rate = 24000;
    s.channels = 2;
    s.samples = {0, 1000, 100, 2000, 200, 3000};
    const auto doubled = resampled(s, 48000);
    // Three frames become six. Frame 1 lies halfway between its neighbours, each channel on its
    // own: (0 + 100) / 2 = 50 and (1000 + 2000) / 2 = 1500. The last has no right neighbour and
    // repeats 200, 3000.
    EXPECT_EQ(doubled, (std::vector<std::int16_t>{0, 1000, 50, 1500, 100, 2000, 150, 2500, 200, 3000, 200, 3000}));
    EXPECT_EQ(resampled(s, 24000), s.samples);
    // At half the rate three frames give two, the first and the third.
    EXPECT_EQ(resampled(s, 12000), (std::vector<std::int16_t>{0, 1000, 200, 3000}));
    EXPECT_TRUE(resampled(s, 0).empty());
    EXPECT_TRUE(resampled(PcmSound{}, 48000).empty());
}
