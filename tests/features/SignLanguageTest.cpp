// Sign-language interpretation: the commands against the simulated meeting,
// and the list and status messages.

#include "FeatureHarness.h"

#include "mivosdk/MivoSDKErrorHelp.h"

using namespace mivo;
using namespace mivo::test;

namespace {


// Runs the sign-language commands through the queue against a meeting that offers two languages,
// ASL and BSL. A command passes its argument checks, its call is queued, and run() makes the call
// and prints the result; refused arguments are logged instead. The simulator's callbacks update
// fields such as interpreterList, and changes to these go out as OSC messages. Tests read the log,
// standard output and wire separately, each of which SetUp empties after the meeting has started.
class SignLanguageTest : public FeatureFixture {
protected:
    void SetUp() override
    {
        FeatureFixture::SetUp();
        startMeeting();
        // ASL has a display name and BSL has none, so the language list message covers both the
        // real name and its substitute text.
        simFeatures().signInterpretation.setAvailableLanguages(
            std::vector<MivoSDKSignInterpretationLanguageInfo>{{QStringLiteral("ASL"), QStringLiteral("American")},
                                                               {QStringLiteral("BSL"), std::nullopt}});
        dana_ = addUser(QStringLiteral("Dana"));
        run();
        takeStdout();
        takeLog();
        wire.clear();
    }
    MivoSDKUserID dana_ = 0;
};

TEST_F(SignLanguageTest, CommandsQueueTheirCallsAndReportWithTheirTexts)
{
    const MivoSDKUserID me = sim().myUserID();
    const OscValue dana = OscValue::int32(std::int32_t(dana_));
    using Interpreters = std::vector<MivoSDKSignInterpreter>;
    // One row per command, with the log, the output and the interpreter list expected after it.
    // The list carries over from row to row: a refused command, such as the one for XSL, which the
    // meeting does not offer, must leave it as it was.
    const struct Row {
        const char* address;
        OscValues args;
        QStringList log;
        QStringList out;
        Interpreters after;
    } table[] = {
        {"/mivo/me/makeSignInterpreter", {s("ASL")}, {}, {"success for assigned sign language interpreter"}, {{me, "ASL"}}},
        {"/mivo/me/makeSignInterpreter", {OscValue::int32(7)}, {"osc 1 got osc error first argument must be a string"}, {}, {{me, "ASL"}}},
        {"/mivo/me/makeSignInterpreter", {}, {"osc 1 not enough arguments for makeSignInterpreter - message requires minimum 1 arguments, received 0"}, {}, {{me, "ASL"}}},
        {"/mivo/mivoID/makeSignInterpreter", {dana, s("XSL")}, {},
         {"failed to assign sign language interpreter with error " + MivoSDKErrorDescription(MivoSDKError_InvalidParameter)}, {{me, "ASL"}}},
        {"/mivo/mivoID/makeSignInterpreter", {dana, s("BSL")}, {}, {"success for assigned sign language interpreter"}, {{me, "ASL"}, {dana_, "BSL"}}},
        {"/mivo/startSignInterpretation", {}, {}, {"success for started interpretation"}, {{me, "ASL"}, {dana_, "BSL"}}},
        {"/mivo/mivoID/removeSignInterpreter", {dana}, {}, {"success for removed interpreter"}, {{me, "ASL"}}},
        {"/mivo/mivoID/removeSignInterpreter", {dana}, {},
         {"failed to remove interpreter with error " + MivoSDKErrorDescription(MivoSDKError_InvalidParameter)}, {{me, "ASL"}}},
        {"/mivo/stopSignInterpretation", {}, {}, {"success for stopped interpretation"}, {{me, "ASL"}}},
        {"/mivo/stopSignInterpretation", {}, {}, {"failed to stop interpretion with error " + MivoSDKErrorDescription(MivoSDKError_WrongUsage)}, {{me, "ASL"}}},
    };
    for (const auto& row : table) {
        receive(QString::fromLatin1(row.address), row.args);
        // The queued call and the list callback it causes both happen here, so nothing can be
        // checked before it.
        run();
        EXPECT_EQ(takeLog(), row.log) << row.address;
        EXPECT_EQ(takeStdout(), row.out) << row.address;
        // Compares the controller's own copy, which shows that the meeting's callback arrived and
        // not just that the call succeeded.
        EXPECT_EQ(sign_->interpreterList.get(), row.after) << row.address;
    }
}

TEST_F(SignLanguageTest, ListsAndStatusGoOutOnChangeAndOnRequest)
{
    // Before any status report: 0 as int32; the language list as the meeting offers it.
    receive(QStringLiteral("/mivo/getSignIterpretationStatus"));
    receive(QStringLiteral("/mivo/getAllSignLanguageList"));
    run();
    EXPECT_EQ(take(QStringLiteral("/mivoosc/signInterpretationStatus")), std::vector<OscValues>{{OscValue::int32(0)}});
    // Asked again because the take() above was for another address; the language list is checked
    // on a fresh request.
    receive(QStringLiteral("/mivo/getAllSignLanguageList"));
    run();
    EXPECT_EQ(take(QStringLiteral("/mivoosc/signLanguageList")),
              (std::vector<OscValues>{{s("ASL"), s("American"), s("BSL"), s("no language name")}}));

    receive(QStringLiteral("/mivo/me/makeSignInterpreter"), {s("BSL")});
    run();
    EXPECT_EQ(take(QStringLiteral("/mivoosc/signInterpreterList")),
              (std::vector<OscValues>{{OscValue::int64(sim().myUserID()), s("BSL")}}));
    receive(QStringLiteral("/mivo/startSignInterpretation"));
    run();
    // A reported status goes out as int64, unlike the int32 zero sent before the first report.
    // Receivers see both types, so the difference is pinned here.
    EXPECT_EQ(take(QStringLiteral("/mivoosc/signInterpretationStatus")),
              std::vector<OscValues>{{OscValue::int64(mivosdk::sim::SimSignInterpretation::kStarted)}});

    // The same interpreters again change nothing and send nothing.
    sign_->onSignInterpreterListChanged();
    run();
    EXPECT_TRUE(take(QStringLiteral("/mivoosc/signInterpreterList")).empty());

    // An interpreter without a language, and a language list the meeting no longer gives.
    sign_->interpreterList = std::vector<MivoSDKSignInterpreter>{{7, std::nullopt}};
    sign_->onAvailableSignLanguageListUpdated(std::nullopt);
    run();
    // Both lists went out in the same run, so the messages are copied and put back to let the
    // second take() find its own.
    const auto sentNow = wire;
    // A list that is gone still sends one message, with no arguments, so receivers learn that
    // there are no languages now.
    EXPECT_EQ(take(QStringLiteral("/mivoosc/signLanguageList")), std::vector<OscValues>{OscValues{}});
    wire = sentNow;
    EXPECT_EQ(take(QStringLiteral("/mivoosc/signInterpreterList")),
              (std::vector<OscValues>{{OscValue::int64(7), s("no language ID")}}));
}

TEST_F(SignLanguageTest, AnActionThatRunsWithoutAMeetingFailsAsOutsideTheMeeting)
{
    receive(QStringLiteral("/mivo/startSignInterpretation"));
    MivoSDK::setSharedSDK(nullptr); // the SDK is gone before the queue runs
    run();
    MivoSDK::setSharedSDK(sim_);
    EXPECT_EQ(takeStdout(),
              QStringList{"failed to start interpretion with error " + MivoSDKErrorDescription(MivoSDKError_NotInMeeting)});
    // Outside a meeting the engine refuses it for lack of host rights; nothing is queued.
    sim().endMeeting();
    // The registry is told separately, as ending the simulated meeting is a step of its own here.
    registry().meetingEnded();
    run();
    takeLog();
    receive(QStringLiteral("/mivo/stopSignInterpretation"));
    run();
    // Action results appear on standard output, so an empty one shows that no call was made for
    // the refused command.
    EXPECT_EQ(takeStdout(), QStringList{});
}

} // namespace
