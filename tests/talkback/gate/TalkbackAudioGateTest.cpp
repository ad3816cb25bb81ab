// The voice gate on the simulated meeting's talker and on sounds that are
// not speech, on the media clock of the blocks it is fed.

#include "GateRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace mivo;
using namespace mivo::test::voice;
using namespace std::chrono_literals;

namespace {

double ms(rt::MediaDuration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Where `part` lies in `all`, looked for first right at `from` (what a gate
// sends is mostly one stretch); `all.size()` when nowhere.
std::size_t locate(const Samples& all, const Samples& part, std::size_t from)
{
    if (from + part.size() <= all.size() && std::equal(part.begin(), part.end(), all.begin() + std::ptrdiff_t(from)))
        return from;
    return std::size_t(std::search(all.begin(), all.end(), part.begin(), part.end()) - all.begin());
}

} // namespace

// Speech after a second of silence, then silence again: the first packet
// carries the audio from before the detector fired and goes out within
// 200 ms of the first voiced sample (the detector waits for evidence of a
// voice; the talker's syllables hold their pitch, so it is the first
// syllable's fall); what goes out is the fixture without a gap from before
// the onset; the end is told within 300 ms of the last voiced sample; the
// gate closes at the first block a second or more after the end was told,
// and that block is not sent.
TEST(TalkbackAudioGate, OpensWithThePreRollAndClosesAfterTheTail)
{
    GateRig rig;
    const Samples talk = speech(2.0);
    // The talker's last syllable ends where its sound ends.
    Samples words(talk.begin(), talk.begin() + std::ptrdiff_t(syllables(talk).back().second));
    const Samples all = concat({silence(1.0), words, silence(3.0)});
    rig.feed(all);

    const auto syl = syllables(all);
    const std::size_t firstVoiced = syl.front().first, lastVoiced = syl.back().second;
    ASSERT_FALSE(rig.sink->got.empty());
    const Received& first = rig.sink->got.front();
    EXPECT_LE(ms(first.at - rig.timeOf(firstVoiced)), 200.0);

    // Everything sent, in order, is one stretch of the fixture that begins
    // before the onset (by the pre-roll less the detector's delay).
    Samples sent;
    for (const auto& r : rig.sink->got)
        sent.insert(sent.end(), r.samples.begin(), r.samples.end());
    // Placed by its first block with sound (a silent one would fit anywhere).
    std::size_t before = 0;
    auto voiced = rig.sink->got.begin();
    for (; voiced != rig.sink->got.end() && std::all_of(voiced->samples.begin(), voiced->samples.end(), [](auto v) { return v == 0; }); ++voiced)
        before += voiced->samples.size();
    ASSERT_NE(voiced, rig.sink->got.end());
    const std::size_t sentFrom = locate(all, voiced->samples, 0) - before;
    ASSERT_LT(sentFrom + sent.size(), all.size());
    ASSERT_TRUE(std::equal(sent.begin(), sent.end(), all.begin() + std::ptrdiff_t(sentFrom)))
        << "what went out is not one stretch of what came in";
    EXPECT_LE(sentFrom + std::size_t(kRate) * (talkback::MISOLibVAD::kPreRollMs - 200) / 1000, firstVoiced);
    EXPECT_LT(rig.timeOf(sentFrom + first.samples.size()), first.at) << "the first packet is the pre-roll";

    const auto events = rig.events();
    ASSERT_EQ(events.size(), 2u) << "the talker's pauses are shorter than the end of voice";
    EXPECT_EQ(events[0].kind, media::MediaEventKind::VoiceStarted);
    EXPECT_EQ(events[0].key, GateRig::kKey);
    EXPECT_EQ(events[1].kind, media::MediaEventKind::VoiceEnded);
    EXPECT_LE(ms(events[1].at - rig.timeOf(lastVoiced)), 300.0);

    // The last block sent arrived less than a second after the end was told;
    // the next block of the fixture would have been a second or more after.
    const rt::MediaTimePoint deadline = events[1].at + 1s;
    const rt::MediaTimePoint lastSent = rig.sink->got.back().at;
    EXPECT_LT(lastSent, deadline);
    EXPECT_GE(lastSent + 10ms, deadline);
    EXPECT_EQ(rig.timeOf(sentFrom + sent.size()), lastSent);
    EXPECT_FALSE(rig.gate->isGateOpen());
}

// The voice start wakes the main thread, which may take the delivering
// thread's processor for a while: the first packet is out before that.
TEST(TalkbackAudioGate, TheVoiceStartIsPostedOnceTheFirstPacketIsOut)
{
    struct SinkCountAtPoke final : media::MediaEventWake {
        void poke() noexcept override { packets.push_back(rig ? rig->sink->got.size() : 0); }
        GateRig* rig = nullptr;
        std::vector<std::size_t> packets;
    } wake;
    wake.packets.reserve(8);
    GateRig rig(&wake);
    wake.rig = &rig;
    rig.feed(concat({silence(1.0), speech(1.0)}));
    ASSERT_FALSE(wake.packets.empty()) << "no voice start";
    EXPECT_EQ(wake.packets.front(), 1u) << "packets out when the voice start was posted";
    const auto events = rig.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, media::MediaEventKind::VoiceStarted);
    EXPECT_EQ(events.front().at, rig.sink->got.front().at) << "stamped with the block that started the voice";

    // One long buffer holding a whole utterance: the start is still told before the end.
    GateRig whole;
    const Samples all = concat({silence(1.0), speech(1.0), silence(1.0)});
    whole.input->deliver({all.data(), std::uint32_t(all.size()), 1, kRate, 0, whole.timeOf(all.size()), GateRig::kKey});
    const auto told = whole.events();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].kind, media::MediaEventKind::VoiceStarted);
    EXPECT_EQ(told[1].kind, media::MediaEventKind::VoiceEnded);
}

// While shut the gate readies its way on with every block it drops, so that
// the opening's first packet does not pay for reaching a sink unused for
// seconds; while open the blocks themselves go on, and nothing is readied.
TEST(TalkbackAudioGate, WhileShutItReadiesTheWayOnWithEveryDroppedBlock)
{
    GateRig rig;
    rig.feed(silence(1.0));
    EXPECT_TRUE(rig.sink->got.empty());
    EXPECT_EQ(rig.sink->prepared, int(kRate / GateRig::kBlock)) << "once per dropped block";
    const int beforeSpeech = rig.sink->prepared;
    rig.feed(speech(1.0));
    ASSERT_TRUE(rig.gate->isGateOpen());
    ASSERT_FALSE(rig.sink->got.empty());
    const int speechBlocks = int(kRate / GateRig::kBlock);
    const int sentBlocks = int(rig.sink->got.size()) - int(talkback::MISOLibVAD::kPreRollMs / talkback::TalkbackAudioGate::kPreRollPieceMs);
    EXPECT_EQ(rig.sink->prepared - beforeSpeech, speechBlocks - sentBlocks) << "only the blocks before the voice start";
    EXPECT_EQ(rig.core.read(rig.sinkID)->in, rig.sink->got.size()) << "readying counts no delivery";
}

// A minute of each sound that is not speech opens the gate at most 5 % of
// the time; silence never.
TEST(TalkbackAudioGate, StaysClosedOnNoiseToneAndMusic)
{
    struct Case {
        const char* name;
        Samples sound;
        double most;
    };
    const Case cases[] = {
        {"white noise RMS 300", whiteNoise(60, 300), 0.05},
        {"white noise RMS 3000", whiteNoise(60, 3000), 0.05},
        {"440 Hz tone", tone(60, 440, 3000), 0.05},
        {"music", music(60), 0.05},
        {"silence", silence(10), 0.0},
    };
    for (const auto& c : cases) {
        GateRig rig;
        rig.feed(c.sound);
        EXPECT_LE(rig.openShare(), c.most) << c.name;
    }
}

// At least 95 % of the talker's syllables open the gate (go out, in part at least).
TEST(TalkbackAudioGate, SpeechSyllablesOpenIt)
{
    for (const std::uint32_t seed : {7u, 101u}) {
        GateRig rig;
        const Samples all = concat({silence(0.5), speech(20, seed)});
        rig.feed(all);
        const auto syl = syllables(all);
        std::vector<bool> heard(all.size(), false);
        std::size_t pos = 0;
        for (const auto& r : rig.sink->got) {
            pos = locate(all, r.samples, pos);
            ASSERT_LT(pos, all.size());
            std::fill(heard.begin() + std::ptrdiff_t(pos), heard.begin() + std::ptrdiff_t(pos + r.samples.size()), true);
            pos += r.samples.size();
        }
        const auto opened = std::count_if(syl.begin(), syl.end(), [&](const auto& s) {
            return std::any_of(heard.begin() + std::ptrdiff_t(s.first), heard.begin() + std::ptrdiff_t(s.second), [](bool b) { return b; });
        });
        EXPECT_GE(double(opened), 0.95 * double(syl.size())) << "seed " << seed;
    }
}

// At the highest input rate the pre-roll takes the detector's whole memory
// of the channel, and the block that starts the voice is remembered before
// the pre-roll goes on: what goes out is still one stretch of what came in,
// the pre-roll first (nothing of the opening block written over it).
TEST(TalkbackAudioGate, PreRollAtTheHighestRateIsOneStretch)
{
    constexpr std::uint32_t kHigh = talkback::MISOLibVAD::kMaxRate, kBlock = kHigh / 100;
    // Quiet hiss (never voice) long enough to fill the pre-roll, then the
    // talker; each sample four times over (the detector hears the 48 kHz sound).
    Samples in;
    for (const auto v : concat({whiteNoise(1.0, 20), speech(1.0)}))
        in.insert(in.end(), 4, v);
    GateRig rig;
    for (std::size_t i = 0; i + kBlock <= in.size(); i += kBlock) {
        const auto at = rig.t0 + std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(double(i + kBlock) / kHigh));
        rig.input->deliver(media::AudioBlock{in.data() + i, kBlock, 1, kHigh, 0, at, GateRig::kKey});
    }
    ASSERT_FALSE(rig.sink->got.empty()) << "the talker did not open the gate";
    Samples sent;
    for (const auto& r : rig.sink->got)
        sent.insert(sent.end(), r.samples.begin(), r.samples.end());
    // Placed by the last block sent, the last of the talker's that fits (a
    // pause of the talker's may be anywhere in the speech).
    const Samples& last = rig.sink->got.back().samples;
    const std::size_t lastAt = std::size_t(std::find_end(in.begin(), in.end(), last.begin(), last.end()) - in.begin());
    ASSERT_LT(lastAt, in.size());
    const std::size_t end = lastAt + last.size();
    ASSERT_GE(end, sent.size());
    const std::size_t from = end - sent.size();
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), in.begin() + std::ptrdiff_t(from)))
        << "what went out is not one stretch of what came in";
    EXPECT_GE(sent.size(), std::size_t(kHigh / 5 + kBlock)) << "less than the pre-roll and the opening block";
}

// The talker, then a digital silence, as a muted capture gives: the
// detector's filters decay towards zero, and no sample the pitch search
// multiplies may reach a subnormal float on the way (each costs many times
// a normal product: the first frame of the next voice took twice as long).
TEST(TalkbackAudioGate, ASilenceAfterTheTalkerLeavesTheDetectorNoSubnormalSample)
{
    talkback::MISOLibVAD vad;
    const Samples in = concat({speech(0.6), silence(3.0)});
    constexpr std::uint32_t kBlock = kRate / 100;
    int subnormal = 0, lastAt = -1;
    for (std::size_t i = 0; i + kBlock <= in.size(); i += kBlock) {
        vad.processAudio(in.data() + i, kBlock, kRate);
        const auto h = vad.analysisWindow();
        const auto n = std::count_if(h.begin(), h.end(), [](float v) { return std::fpclassify(v) == FP_SUBNORMAL; });
        subnormal += int(n);
        if (n)
            lastAt = int(i / kBlock);
    }
    EXPECT_EQ(subnormal, 0) << "the last at block " << lastAt;
}
