// Language interpretation: the language list kept for the ISO audio
// outputs, and the raw-audio renewal when interpretation starts.

#include "FeatureHarness.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "mivosdk/sim/media/SimMedia.h"

using namespace mivo;
using namespace mivo::test;
using Language = mivosdk::sim::SimInterpretation::Language;

namespace {

// Puts a language list in place before the meeting starts, so the start notification already finds
// one to read, and counts the changes of the manager's list. That first read is the one change
// each test begins with.
class InterpretationTest : public FeatureFixture {
protected:
    void SetUp() override
    {
        FeatureFixture::SetUp();
        notified_ = interpretation_->languages.observe([this](const QStringList&, const QStringList&) { ++notifications_; });
        // The second language has no name on purpose: the manager has to list it as "missing
        // language name".
        simFeatures().interpretation.setLanguages(
            std::vector<Language>{{1, QStringLiteral("en"), QStringLiteral("English")}, {2, QStringLiteral("fr"), std::nullopt}});
        startMeeting();
        NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
        run();
    }
    int notifications_ = 0;
    Subscription notified_;
};

TEST_F(InterpretationTest, MeetingStartReadsTheLanguagesAndAChangeIsReadAgain)
{
    EXPECT_EQ(interpretation_->interpretationLanguages(), (QStringList{"English", "missing language name"}));
    EXPECT_TRUE(interpretation_->hasLanguage(QStringLiteral("English")));
    EXPECT_EQ(notifications_, 1);

    // The callback's own list is stale; the manager reads the SDK's list again.
    auto& sim = simFeatures().interpretation;
    // The override stays set for the rest of this test, so the later steps also show that the
    // callback's list is not used.
    sim.setReportedListOverride(std::vector<Language>{{9, std::nullopt, QStringLiteral("Stale")}});
    sim.setLanguages(std::vector<Language>{{3, std::nullopt, QStringLiteral("Deutsch")}});
    run();
    EXPECT_EQ(interpretation_->interpretationLanguages(), QStringList{"Deutsch"});
    EXPECT_EQ(notifications_, 2);

    // The same languages again: no change, no notification.
    sim.setLanguages(std::vector<Language>{{3, std::nullopt, QStringLiteral("Deutsch")}});
    run();
    EXPECT_EQ(notifications_, 2);

    // No list at all: the languages empty.
    sim.setLanguages(std::nullopt);
    run();
    EXPECT_TRUE(interpretation_->interpretationLanguages().isEmpty());
    EXPECT_EQ(notifications_, 3);
}

// Each row sets up the capture engine, the audio helper and the SDK's answers, then starts
// interpretation once. The list must be refreshed in all four rows, while a subscribe call is
// expected only with both engine and helper present.
TEST_F(InterpretationTest, StartRenewsRawAudioOnlyWhileTheCaptureEngineRuns)
{
    auto& meeting = sim();
    auto& raw = meeting.media();
    auto& sim = simFeatures().interpretation;
    const struct Row {
        const char* what;
        bool engineRunning;
        bool helper;
        MivoSDKError unsubscribeResult;
        MivoSDKError subscribeResult;
        // Counts attempts, not successes: "both refused" still expects 1, since a failed
        // unsubscribe does not keep the manager from subscribing.
        int subscribeCalls;
        QStringList log;
        QStringList out;
    } table[] = {
        {"engine off", false, true, MivoSDKError_Success, MivoSDKError_Success, 0, {"3 Interpretation Started"}, {}},
        {"engine on", true, true, MivoSDKError_Success, MivoSDKError_Success, 1, {"3 Interpretation Started"}, {}},
        {"no helper", true, false, MivoSDKError_Success, MivoSDKError_Success, 0, {"3 Interpretation Started"}, {"cannot get helper?"}},
        {"both refused", true, true, MivoSDKError_Failed, MivoSDKError_NoAudioData, 1,
         {"3 Interpretation Started", "1 Could not unsubscribe from audio for interpreter?",
          "1 Could not subscribe to audio for interpreter?"},
         {}},
    };
    // Incremented before use, so the rows get "Language 11" to "Language 14" and no row can pass
    // on the name left by the one before.
    int language = 10;
    for (const auto& row : table) {
        interpretation_->setCaptureEngineRunning([on = row.engineRunning] { return on; });
        raw.setAudioHelperAvailable(row.helper);
        // Only a failure is injected, and for a single call, so it is used up within its own row.
        if (row.unsubscribeResult)
            meeting.injectResult(row.unsubscribeResult, 1, QStringLiteral("audioUnSubscribe"));
        if (row.subscribeResult)
            meeting.injectResult(row.subscribeResult, 1, QStringLiteral("audioSubscribe"));
        // The counter runs on across the rows, so each row compares the difference.
        const int before = raw.audioSubscribeCalls();
        // A new language arrives unannounced: the start refreshes the list in every case.
        const QString name = QStringLiteral("Language %1").arg(++language);
        sim.setReportedListOverride(std::nullopt);
        sim.setLanguages(std::vector<Language>{{std::uint32_t(language), std::nullopt, name}});
        run();
        // Emptied by hand once the change above has been handled, so the name expected at the end
        // can only come from the refresh at the start. The log is cleared after it, which keeps
        // the preparation out of the row's lines.
        interpretation_->languages = QStringList{};
        takeLog();
        sim.startInterpretation();
        run();
        EXPECT_EQ(raw.audioSubscribeCalls() - before, row.subscribeCalls) << row.what;
        EXPECT_EQ(takeLog(), row.log) << row.what;
        EXPECT_EQ(takeStdout(), row.out) << row.what;
        EXPECT_EQ(interpretation_->interpretationLanguages(), QStringList{name}) << row.what;
    }
}

} // namespace
