#pragma once
// What the end-to-end tests of talkback share: a meeting where the operator
// is host and Ann, Bob and Cy are on outputs 1 to 3; a two-channel talkback
// input "vin2" on a private sound server, whose channel 1 a test speaks
// into through the sink "in2"; and the tapes of what each participant heard
// (the simulated meeting writes them to MIVO_SIM_TALKBACK_TAPES when the
// program quits).

#include "AudioInputsPane.h"
#include "WidgetTreeReader.h"
#include "WindowedShow.h"

#include "support/PulseAudioServer.h"
#include "talkback/gate/VoiceFixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo::test::talkbackshow {

// The scenario: Ann, Bob and Cy join at once; the operator, as host, starts meeting `number`.
QByteArray scenario(const QString& number);
// The id of output `index` (0 to 2) in the settings document.
QString outputID(int index);
// The settings document: three outputs "Out 1" to "Out 3" in participant
// mode and the capture engine starting with the meeting, then `moreStores`
// (store names and their compact JSON texts, in turn).
QByteArray threeOutputsDocument(const QJsonArray& moreStores = {});
// threeOutputsDocument with "vin2" (number `source` on the server) chosen
// and its channel 1 routed to output 2's talkback; channel 2 routed nowhere.
QByteArray vin2Document(std::uint32_t source);
// The outputs' latch flags as "/mivoosc/latchTalkbackStatus" reports them
// (1 latched); empty when no reply came within 2 s.
std::vector<int> latchStatus(WindowedShow& show);
// Puts Ann, Bob and Cy on outputs 1 to 3 over OSC until the routing report
// shows them (the meeting is started over OSC when the scenario's start did
// not come); false when that took more than 120 s.
bool assignParticipants(WindowedShow& show, const QString& number);

// A private sound server with the sink "in2" and the source "vin2" over it,
// a folder for the tapes and the show whose program uses both (its log on
// standard error); skipped without Xvfb or the sound server.
class TalkbackShowTest : public ::testing::Test {
protected:
    void SetUp() override;
    // After a failure: the program's whole log kept as an artifact, its tail printed.
    void TearDown() override;

    PulseAudioServer pulse;
    QTemporaryDir tapes;
    WindowedShow show;
    Program& program = show.program();
    std::uint32_t source = 0; // vin2's number on the server
};

// The two-channel source "vin2" (described "TalkMic") over the monitor of
// the two-channel sink "in2", which the server must have; its number on the
// server, 0 when it did not come. `module` receives the module's number
// (to unload it and load it again under another number).
std::uint32_t addTwoChannelInput(PulseAudioServer& pulse, QString* module = nullptr);
// Starts `player` playing mono `samples` into channel 1 of "in2" (channel 2
// silent), from the file `name` in the server's folder; false when it did not start.
bool playIntoChannelOne(PulseAudioServer& pulse, const voice::Samples& samples, const QString& name, QProcess& player);

// Runs a sound-making command line (sox, espeak-ng) in `dir`; its raw 48 kHz
// mono output `name`.raw there, empty when the command failed.
voice::Samples madeSound(const QString& dir, const QString& name, const QString& command);
// What `participant` heard, from the tapes in `folder`; empty when nothing.
voice::Samples readTape(const QString& folder, const QString& participant);
double rmsOf(const voice::Samples& s, std::size_t from, std::size_t to);

} // namespace mivo::test::talkbackshow
