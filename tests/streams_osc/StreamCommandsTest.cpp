// The stream commands over OSC: each command's argument forms (numbers,
// labels, patterns, out-of-range, NaN, wrong types) with the state they
// leave or the refusal they log, the routing reply and the engine state.

#include "StreamOscHarness.h"

#include "streams/osc/OscArgument.h"

using namespace mivo;
using namespace mivo::test;

namespace {

// The list in one line: "name on|off mode audio" per output, then the global video-loss mode.
QString summary(const StreamManagerModel& model)
{
    // Renders the whole list, so a command that changes the wrong output or a second setting fails
    // the comparison too. Modes are written as numbers, which pins their values: an output named
    // "ISO 1" that is switched off reads "ISO 1 off m0 a0".
    QStringList parts;
    for (const auto& st : model.streams.get())
        parts << QStringLiteral("%1 %2 m%3 a%4")
                     .arg(st->name.get(), st->enabled.get() ? QStringLiteral("on") : QStringLiteral("off"))
                     .arg(st->cMode())
                     .arg(st->audioModeInt());
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" / loss ") + QString::number(int(model.globalVideoLoss->videoLossMode()));
}

// Must agree with what resetStreams leaves for the names "ISO 1" and "ISO 2": both on, mode 0,
// audio 0, and the test card as video-loss mode, which prints as 3. Rows that expect a refusal
// compare against it.
const char* const kInitial = "ISO 1 on m0 a0, ISO 2 on m0 a0 / loss 3";

// Adds nothing to the fixture; it only gives the cases their own suite name.
class StreamCommandsTest : public StreamOscFixture {};

TEST_F(StreamCommandsTest, ArgumentCasesPerCommand)
{
    // For arguments that cannot name an output at all. A whole number outside the list gets the
    // "out of bounds" text instead, with the zero-based index: 0 is reported as -1 and 3 as 2.
    const QString noStream = QStringLiteral("osc 1 No valid argument found for stream");
    // Numbers lose their fraction: 2.9 addresses output 2. They must not wrap: the smallest 32-bit
    // integer is reported as -2147483649, one below what 32 bits hold, and 4294967297 is refused,
    // though its low 32 bits would read as output 1.
    const struct Row {
        // For setOutputMode the picker's numbers run from 0 to 5 and skip Gallery Index, so 5
        // gives m6 while 2 gives m2. The mode is checked before the output: output 9 with the
        // label "nothing" logs "Mode not found", and only with a valid mode does it log the bad
        // index.
        const char* word;
        // Label patterns that match more than once are settled differently per command: "*" picks
        // the first mode in setOutputMode (m0), but the last one in setOutputEmbeddedAudio (a2)
        // and in setVideoLossMode (loss 6).
        OscValues args;
        // Compared as a whole, so an extra line fails the row as well. An "osc" in front marks the
        // OSC group; the lines without it, such as "1 Audio mode not found", come from outside
        // that group.
        QStringList log;
        // A null pointer means that the list must be unchanged. The 16-output row uses it to avoid
        // spelling out every output.
        const char* after; // the list afterwards
        // Set only where a limit is tested: 16 outputs for the refused addOutput, and 1 for the
        // refused deleteOutput.
        int outputs = 2;   // outputs before the command
    } table[] = {
        // addressing an output
        {"disableOutput", {i(1)}, {"3 Disabled output"}, "ISO 1 off m0 a0, ISO 2 on m0 a0 / loss 3"},
        {"disableOutput", {f(2.9f)}, {"3 Disabled output"}, "ISO 1 on m0 a0, ISO 2 off m0 a0 / loss 3"},
        {"disableOutput", {s("iso*")}, {"3 Disabled output"}, "ISO 1 off m0 a0, ISO 2 on m0 a0 / loss 3"},
        {"disableOutput", {s("?so 2")}, {"3 Disabled output"}, "ISO 1 on m0 a0, ISO 2 off m0 a0 / loss 3"},
        {"disableOutput", {s("ISO")}, {"osc 1 No stream with name ISO"}, kInitial},
        {"disableOutput", {s("*1*2")}, {"osc 1 No stream with name *1*2"}, kInitial},
        {"disableOutput", {i(0)}, {"osc 1 Sent Stream index out of bounds -1"}, kInitial},
        {"disableOutput", {i(3)}, {"osc 1 Sent Stream index out of bounds 2"}, kInitial},
        {"disableOutput", {i(std::numeric_limits<std::int32_t>::min())}, {"osc 1 Sent Stream index out of bounds -2147483649"}, kInitial},
        {"disableOutput", {h(4294967297LL)}, {noStream}, kInitial},
        {"disableOutput", {nan()}, {noStream}, kInitial},
        {"disableOutput", {inf()}, {noStream}, kInitial},
        {"disableOutput", {yes()}, {noStream}, kInitial},
        {"disableOutput", {blob()}, {noStream}, kInitial},
        {"disableOutput", {nil()}, {noStream}, kInitial},
        {"enableOutput", {i(2)}, {"3 Enabled output"}, kInitial},
        // setOutputCount (the change itself lands in a later main-thread task)
        {"setOutputCount", {f(3.9f)}, {"3  Chainging ISO output count to 3.9"}, "ISO 1 on m0 a0, ISO 2 on m0 a0, MivoISO 3 on m0 a0 / loss 3"},
        {"setOutputCount", {i(1)}, {"3  Chainging ISO output count to 1"}, "ISO 1 on m0 a0 / loss 3"},
        {"setOutputCount", {i(0)}, {"osc 1 setOutputCount must be 1...16 (got 0)"}, kInitial},
        {"setOutputCount", {i(17)}, {"osc 1 setOutputCount must be 1...16 (got 17)"}, kInitial},
        {"setOutputCount", {s("3")}, {"osc 1 Incorrect arguments sent for set ISO output count"}, kInitial},
        {"setOutputCount", {nan()}, {"osc 1 Incorrect arguments sent for set ISO output count"}, kInitial},
        {"setOutputCount", {d(1e10)}, {"osc 1 Incorrect arguments sent for set ISO output count"}, kInitial},
        {"setOutputCount", {yes()}, {"osc 1 Incorrect arguments sent for set ISO output count"}, kInitial},
        // setOutputMode: numbers count the picker's modes (no Gallery Index), labels are patterns
        {"setOutputMode", {i(1), i(5)}, {"3 Changed mode"}, "ISO 1 on m6 a0, ISO 2 on m0 a0 / loss 3"},
        {"setOutputMode", {i(2), i(2)}, {"3 Changed mode"}, "ISO 1 on m0 a0, ISO 2 on m2 a0 / loss 3"},
        {"setOutputMode", {i(1), s("Active*")}, {"3 Changed mode"}, "ISO 1 on m2 a0, ISO 2 on m0 a0 / loss 3"},
        {"setOutputMode", {i(1), s("spotlight")}, {"3 Changed mode"}, "ISO 1 on m3 a0, ISO 2 on m0 a0 / loss 3"},
        {"setOutputMode", {i(1), s("*")}, {"3 Changed mode"}, "ISO 1 on m0 a0, ISO 2 on m0 a0 / loss 3"},
        {"setOutputMode", {i(1), s("gallery index")}, {"osc 1 Gallery Index mode is not available"}, kInitial},
        {"setOutputMode", {i(1), i(6)}, {"osc 1 Mode index out of bounds"}, kInitial},
        {"setOutputMode", {i(1), i(-1)}, {"osc 1 Mode index out of bounds"}, kInitial},
        {"setOutputMode", {i(1), inf()}, {"osc 1 Mode index out of bounds"}, kInitial},
        {"setOutputMode", {i(1), s("Speaker")}, {"osc 1 Mode not found"}, kInitial},
        {"setOutputMode", {i(1), yes()}, {"osc 1 Incorrect arguments sent for set output mode"}, kInitial},
        {"setOutputMode", {i(1), blob()}, {"osc 1 Incorrect arguments sent for set output mode"}, kInitial},
        {"setOutputMode", {i(1), nil()}, {"osc 1 Incorrect arguments sent for set output mode"}, kInitial},
        {"setOutputMode", {i(9), i(2)}, {"osc 1 Sent Stream index out of bounds 8"}, kInitial},
        {"setOutputMode", {i(9), s("nothing")}, {"osc 1 Mode not found"}, kInitial},
        {"setOutputMode", {i(1)}, {"osc 1 not enough arguments for setoutputmode - message requires minimum 2 arguments, received 1"}, kInitial},
        // setOutputEmbeddedAudio: several matching labels, the last wins
        {"setOutputEmbeddedAudio", {i(1), s("*")}, {"3 Stream audio mode changed"}, "ISO 1 on m0 a2, ISO 2 on m0 a0 / loss 3"},
        {"setOutputEmbeddedAudio", {s("ISO 2"), i(1)}, {"3 Stream audio mode changed"}, "ISO 1 on m0 a0, ISO 2 on m0 a1 / loss 3"},
        {"setOutputEmbeddedAudio", {i(1), s("off")}, {"3 Stream audio mode changed"}, kInitial},
        {"setOutputEmbeddedAudio", {i(1), i(3)}, {"1 Audio mode index out of bounds"}, kInitial},
        {"setOutputEmbeddedAudio", {i(1), nan()}, {"1 Audio mode index out of bounds"}, kInitial},
        {"setOutputEmbeddedAudio", {i(1), s("loud")}, {"1 Audio mode not found"}, kInitial},
        {"setOutputEmbeddedAudio", {i(1), yes()}, {"osc 1 Incorrect arguments sent for output type message"}, kInitial},
        {"setOutputEmbeddedAudio", {i(1), blob()}, {"osc 1 Incorrect arguments sent for output type message"}, kInitial},
        // setOutputName
        {"setOutputName", {i(1), s("ISO 2")}, {"3 Changed name"}, "ISO 2 (2) on m0 a0, ISO 2 on m0 a0 / loss 3"},
        {"setOutputName", {i(2), s("ISO 2")}, {"3 Changed name"}, kInitial},
        {"setOutputName", {s("iso 1"), s("Camera")}, {"3 Changed name"}, "Camera on m0 a0, ISO 2 on m0 a0 / loss 3"},
        {"setOutputName", {i(1), s("")}, {"1 Stream name cannot be empty"}, kInitial},
        {"setOutputName", {i(1), i(5)}, {"osc 1 Incorrect arguments sent for iso message"}, kInitial},
        {"setOutputName", {i(1), nil()}, {"osc 1 Incorrect arguments sent for iso message"}, kInitial},
        // setOutputType does nothing at all
        {"setOutputType", {i(1), i(3)}, {}, kInitial},
        {"setOutputType", {s("none"), blob()}, {}, kInitial},
        // setVideoLossMode
        {"setVideoLossMode", {s("*")}, {"3 Changed video loss mode"}, "ISO 1 on m0 a0, ISO 2 on m0 a0 / loss 6"},
        {"setVideoLossMode", {s("color*")}, {"3 Changed video loss mode"}, "ISO 1 on m0 a0, ISO 2 on m0 a0 / loss 5"},
        {"setVideoLossMode", {f(0.5f)}, {"3 Changed video loss mode"}, "ISO 1 on m0 a0, ISO 2 on m0 a0 / loss 0"},
        {"setVideoLossMode", {i(7)}, {"osc 1 Incorrect mode sent for video loss mode"}, kInitial},
        {"setVideoLossMode", {i(-1)}, {"osc 1 Incorrect mode sent for video loss mode"}, kInitial},
        {"setVideoLossMode", {nan()}, {"osc 1 Incorrect mode sent for video loss mode"}, kInitial},
        {"setVideoLossMode", {s("grey")}, {"osc 1 Incorrect mode sent for video loss mode"}, kInitial},
        {"setVideoLossMode", {yes()}, {"osc 1 Incorrect mode sent for video loss mode"}, kInitial},
        {"setVideoLossMode", {blob()}, {"osc 1 Incorrect mode sent for video loss mode"}, kInitial},
        // adding and deleting
        {"addOutput", {}, {"3 Created new stream"}, "ISO 1 on m0 a0, ISO 2 on m0 a0, MivoISO 3 on m0 a0 / loss 3"},
        {"addOutput", {}, {"osc 1 addOutput refused: already at the 16 output limit"}, nullptr, 16},
        {"deleteOutput", {s("ISO 1")}, {"3 Deleted Stream"}, "ISO 2 on m0 a0 / loss 3"},
        {"deleteOutput", {i(1)}, {"osc 1 deleteOutput refused: at least one output is required"}, "ISO 1 on m0 a0 / loss 3", 1},
        {"deleteOutput", {blob()}, {noStream}, kInitial},
    };
    for (const auto& row : table) {
        QStringList names;
        for (int k = 1; k <= row.outputs; ++k)
            names << QStringLiteral("ISO %1").arg(k);
        // Every row starts from a new list, so the rows do not depend on each other and can be
        // added or moved freely.
        resetStreams(names);
        drainMainThread(); // the new outputs finish their set-up first
        // Taken after the set-up has finished and before the command, for the rows without an
        // expected list of their own.
        const QString before = summary(*model_);
        takeLog();
        receive(QStringLiteral("/mivo/") + QLatin1String(row.word), row.args);
        // Without this, setOutputCount would be compared before its change has landed, and its
        // rows would still show two outputs.
        drainMainThread();
        // Names the row in a failure message by its command and arguments, since all rows share
        // the same two checks.
        const QString where = QLatin1String(row.word) + QLatin1Char(' ') + renderOscValues(row.args);
        // A disabled or removed output's own loss lines are the stream's business, not the command's.
        QStringList log = takeLog();
        // Drops only level 3 lines with this prefix; a video-loss line at another level would
        // still fail the row.
        log.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("3 [VideoLoss] ")); });
        EXPECT_EQ(log, row.log) << where.toStdString();
        EXPECT_EQ(summary(*model_), row.after ? QString::fromLatin1(row.after) : before) << where.toStdString();
    }
}

TEST_F(StreamCommandsTest, EmbeddedAudioFromOscIsTheOperatorsOwnChoice)
{
    receive(QStringLiteral("/mivo/setOutputEmbeddedAudio"), {i(1), s("ISO")});
    // A choice made over OSC counts as one made by hand: it ends the output's use of the default
    // audio mode and is remembered as the last manual selection.
    EXPECT_FALSE(stream(0)->useDefaultAudioMode.get());
    EXPECT_EQ(stream(0)->lastManuallySelectedAudioMode.get(), MISOAudioMode::ISO);
    // The second output was not addressed, so it must go on using the default.
    EXPECT_TRUE(stream(1)->useDefaultAudioMode.get());
}

TEST_F(StreamCommandsTest, RoutingReplyHasNineTypedArgumentsPerOutputInListOrder)
{
    // Three outputs that differ in state, mode, selection and audio, so that swapped arguments or
    // a wrong order cannot pass unnoticed.
    resetStreams({QStringLiteral("Cam A"), QStringLiteral("Cam B"), QStringLiteral("Cam C")});
    stream(1)->enabled.set(false);
    stream(1)->mode.set(MISOStreamInputMode::Spotlight);
    stream(1)->selectionIndex.set(4);
    stream(2)->audioMode.set(MISOAudioMode::Mix);
    // Auto-assign is on while no participant is set, which is the waiting state that the third
    // reply checks.
    stream(2)->isAutoAssign.set(true);
    wire.clear();
    // The command needs no arguments, and stray ones must neither stop the reply nor limit it to
    // one output.
    receive(QStringLiteral("/mivo/getOutputRouting"), {s("ignored"), i(9)});
    run();
    const auto replies = take(QStringLiteral("/mivoosc/outputRouting"));
    // An assertion and not an expectation, because the lines below index into the replies.
    ASSERT_EQ(replies.size(), 3u);
    // Read from the output instead of written out, as the fixture sets its own default resolution.
    // All three outputs are made with that default, so one value serves every reply. The check
    // that it is not empty keeps the comparison meaningful.
    const QString resolution = stream(0)->outputStream()->model().resolution.get().displayName;
    EXPECT_FALSE(resolution.isEmpty());
    const auto status = OscValue::string(QStringLiteral("ENGINE PAUSED OR STOPPED - 0.0 ms/cyc"));
    // The order is: number of outputs, output number counted from 1, enabled, name, mode label,
    // selection, resolution, audio label and engine status. The first value is therefore 3 in
    // every reply, while the second counts up.
    EXPECT_EQ(replies[0], (OscValues{i(3), i(1), OscValue::boolean(true), s("Cam A"), s("Participant"), i(0),
                                     OscValue::string(resolution), s("Off"), status}));
    // In Spotlight mode the selection is the stored index, here the 4 set above.
    EXPECT_EQ(replies[1], (OscValues{i(3), i(2), OscValue::boolean(false), s("Cam B"), s("Spotlight"), i(4),
                                     OscValue::string(resolution), s("Off"), status}));
    // Waiting for auto-assign: reported as 1.
    EXPECT_EQ(replies[2], (OscValues{i(3), i(3), OscValue::boolean(true), s("Cam C"), s("Participant"), i(1),
                                     OscValue::string(resolution), s("Mix"), status}));
}

TEST_F(StreamCommandsTest, EngineStateIsSentOnEveryRealChangeAndOnRequest)
{
    wire.clear();
    receive(QStringLiteral("/mivo/startISOEngine"));
    run();
    // The number sent is the engine state: 1 after a start, 2 while permission is being requested
    // and 0 after a stop.
    EXPECT_EQ(take(QStringLiteral("/mivoosc/engineState")), (std::vector<OscValues>{{i(1)}}));
    receive(QStringLiteral("/mivo/startISOEngine"));
    run();
    // The engine already runs, so a second start changes nothing and must send nothing.
    EXPECT_EQ(take(QStringLiteral("/mivoosc/engineState")), std::vector<OscValues>{});
    receive(QStringLiteral("/mivo/getEngineState"));
    run();
    // Asking for the state sends it although it has not changed, with the same message that a
    // change uses.
    EXPECT_EQ(take(QStringLiteral("/mivoosc/engineState")), (std::vector<OscValues>{{i(1)}}));
    // Sets the model directly, with no OSC command involved, to show that the message follows the
    // state itself and not the start and stop commands.
    model_->state.set(MISOStreamManagerState::REQUESTING_PERMISSION);
    run();
    EXPECT_EQ(take(QStringLiteral("/mivoosc/engineState")), (std::vector<OscValues>{{i(2)}}));
    receive(QStringLiteral("/mivo/stopISOEngine"));
    run();
    EXPECT_EQ(take(QStringLiteral("/mivoosc/engineState")), (std::vector<OscValues>{{i(0)}}));
    // The getter is linked to its message in the catalogue.
    const auto& all = engine_->registry().allMessages();
    // Searches for the entry whose only message is "engineState", so an entry that lists further
    // messages would not count.
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& info) {
        return info->messages == QStringList{QStringLiteral("engineState")};
    });
    // Has to stop the case here, because the next lines dereference the iterator and then its
    // getter.
    ASSERT_NE(it, all.end());
    ASSERT_TRUE((*it)->getterInfo());
    EXPECT_EQ((*it)->getterInfo()->messages, QStringList{QStringLiteral("getEngineState")});
    // The link must hold in both directions: the getter found through the message leads back to
    // that same entry.
    EXPECT_EQ((*it)->getterInfo()->parentInfo(), *it);
}

TEST_F(StreamCommandsTest, RefusalsReachClientsOnlyAsOscErrors)
{
    wire.clear();
    // Output 7 does not exist, and its refusal is logged in the OSC group with the zero-based
    // index 6.
    receive(QStringLiteral("/mivo/enableOutput"), {i(7)});
    // This refusal, "1 Stream name cannot be empty", is logged outside the OSC group, so it stays
    // in the local log and clients get no error for it.
    receive(QStringLiteral("/mivo/setOutputName"), {i(1), s("")});
    run();
    // The OSC-group refusal goes out as an error line; no handler error and no reply.
    const auto errors = take(QStringLiteral("/mivoosc/oscErrors"));
    // Exactly one error for two refused commands: the one for the missing output.
    ASSERT_EQ(errors.size(), 1u);
    // Only the last argument, the text, is checked; whatever stands before it is left open.
    EXPECT_EQ(errors[0].back(), s("Sent Stream index out of bounds 6"));
    const QStringList log = takeLog();
    // A refusal is a normal outcome for a handler, so it must not also be logged as an error
    // thrown by one.
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Got OSC Error")));
}

TEST(OscNameMatch, WholeNameIgnoringCaseWithStarAndQuestionMark)
{
    // The pattern has to cover the whole name: "iso" does not match "ISO 1", and "a*b*c" fails on
    // "AxxBxx" for want of a final c. A star may stand for nothing, a question mark needs exactly
    // one character, so "**?" matches "x" but "?" does not match an empty name. Brackets, dots and
    // parentheses are plain characters, not regular expression syntax.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } table[] = {
        {"iso*", "ISO 1", true},    {"?so 2", "ISO 2", true}, {"iso", "ISO 1", false},  {"*", "", true},
        {"?", "", false},           {"a*b*c", "AxxBxxC", true}, {"a*b*c", "AxxBxx", false}, {"É*", "école", true},
        {"[a-z]*", "abc", false},   {"(.*)", "(.*)", true},   {"cam.", "camX", false},   {"**?", "x", true},
    };
    // Both sides are decoded as UTF-8, because the row with É and é tests that case is ignored
    // beyond ASCII; read as Latin-1, each of those letters would become two characters.
    for (const auto& row : table)
        EXPECT_EQ(oscNameMatches(QString::fromUtf8(row.pattern), QString::fromUtf8(row.name)), row.match)
            << row.pattern << " vs " << row.name;
}

} // namespace

namespace {

TEST_F(StreamCommandsTest, EveryRegisteredWordHasACatalogueRow)
{
    // Loads the catalogue from the source tree, so the case checks the commands registered by the
    // fixture against the real file.
    const auto error = engine_->importOSCCommands(QStringLiteral(MIVO_SOURCE_DIR "/resources/allOscCommands.csv"));
    // The message is built only when the assertion fails, so the error is dereferenced only when
    // there is one.
    ASSERT_FALSE(error) << error->toStdString();
    // Compares with an empty list instead of testing for emptiness, so that a failure prints the
    // words that lack a row.
    EXPECT_EQ(engine_->catalogue().commandsWithoutCatalogueRow(), QStringList{});
    // The cloud and permission-granting commands need the host role.
    for (const char* word : {"startcloudrecording", "stopcloudrecording"})
        EXPECT_EQ(engine_->registry().fullOSCMessageBlocks().value(QLatin1String(word)).commandInfo->requireCoHost, 2) << word;
    // Words addressed to a user are kept apart from the full messages, and both are looked up in
    // lower case. Granting the right to record carries the same level as cloud recording, while
    // outputISO carries 0.
    EXPECT_EQ(engine_->registry().userOSCMessageBlocks().value(QStringLiteral("allowtorecord")).commandInfo->requireCoHost, 2);
    EXPECT_EQ(engine_->registry().userOSCMessageBlocks().value(QStringLiteral("outputiso")).commandInfo->requireCoHost, 0);
}

} // namespace
