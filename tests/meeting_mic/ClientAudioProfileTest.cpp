// The meeting client's audio profile while a raw source feeds the meeting
// microphone: applied, put back on quit, after a crash at the next start,
// and kept when the client refuses to take the user's settings back.

#include "mivosdk/SimTestSupport.h"
#include "support/LogTap.h"

#include "audio/meetingmic/MivoClientAudioProfile.h"
#include "core/UserDefaults.h"
#include "mivosdk/sim/SimAudioSetting.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using meetingmic::MivoClientAudioProfile;

namespace {

class ClientAudioProfileTest : public SimMeetingFixture {
protected:
    void SetUp() override
    {
        SimMeetingFixture::SetUp();
        makeSim();
        // The user's own settings: echo cancellation off, the original-sound option shown.
        audio().echoCancellation = false;
        audio().originalSound = true;
    }
    mivosdk::sim::SimAudioSetting& audio() { return sim().audioSetting(); }
    bool stored() const { return UserDefaults::shared().value(QString::fromLatin1(MivoClientAudioProfile::kSnapshotKey)).isValid(); }
    // A new process: a new profile over the same user defaults.
    std::unique_ptr<MivoClientAudioProfile> restart() { return std::make_unique<MivoClientAudioProfile>(); }

    LogTap log;
};

} // namespace

TEST_F(ClientAudioProfileTest, ApplyThenQuitRestores)
{
    enter(true);
    auto profile = restart();
    profile->apply();
    EXPECT_TRUE(audio().originalSound);
    EXPECT_FALSE(audio().echoCancellation);
    EXPECT_TRUE(audio().useOriginalSound);
    EXPECT_TRUE(stored());
    const auto lines = log.take();
    EXPECT_EQ(LogTap::count(lines, 3, "[MivoAudioProfile] snapshot taken: originalSoundOption=true, echoCancellation=false"), 1);
    EXPECT_EQ(LogTap::count(lines, 3, "[MivoAudioProfile] enableEchoCancellation(false) ok"), 1);
    EXPECT_EQ(LogTap::count(lines, 3, "[MivoAudioProfile] enableUseOriginalSound(true) ok"), 1);
    // A second apply in a meeting only asks for the meeting's original sound again.
    audio().calls.clear();
    profile->apply();
    EXPECT_EQ(audio().calls, QStringList{"enableUseOriginalSound 1"});

    profile->restore(); // the quit sequence
    EXPECT_FALSE(audio().useOriginalSound);
    EXPECT_TRUE(audio().originalSound);
    EXPECT_FALSE(audio().echoCancellation) << "the snapshot decides, not the current setting";
    EXPECT_FALSE(stored());
    EXPECT_EQ(LogTap::count(log.take(), 3, "[MivoAudioProfile] restored the user's Mivo client audio settings"), 1);
    // The next run finds nothing to recover.
    auto next = restart();
    next->recoverAtStart();
    EXPECT_FALSE(next->snapshot().has_value());
}

TEST_F(ClientAudioProfileTest, ACrashAfterApplyIsPutRightAtTheNextStart)
{
    {
        auto crashed = restart();
        crashed->apply();
        // No restore: the process ends here.
    }
    audio().echoCancellation = false; // the client kept the changed settings
    audio().originalSound = true;
    audio().enableEchoCancellation(false);
    audio().calls.clear();
    ASSERT_TRUE(stored());
    auto next = restart();
    next->recoverAtStart();
    EXPECT_EQ(LogTap::count(log.take(), 2,
                            "[MivoAudioProfile] found a snapshot from a previous run that never restored — recovering first"),
              1);
    EXPECT_EQ(audio().calls, (QStringList{"enableShowOriginalSoundOptionInMeetingUI 1", "enableEchoCancellation 0"}));
    EXPECT_FALSE(stored());
    EXPECT_FALSE(next->applied());
}

// The client refuses to take a setting back: the snapshot stays (in memory
// and stored) and the next restore, or the next start, tries again.
TEST_F(ClientAudioProfileTest, ARefusedRestoreKeepsTheSnapshot)
{
    auto profile = restart();
    profile->apply();
    sim().injectResult(MivoSDKError_Failed, 1, QStringLiteral("enableEchoCancellation"));
    profile->restore();
    EXPECT_TRUE(profile->snapshot().has_value());
    EXPECT_TRUE(stored());
    EXPECT_EQ(LogTap::count(log.take(), 1, "[MivoAudioProfile] enableEchoCancellation(false) FAILED (MivoSDKError 1)"), 1);
    // The process ends before another try: the next start puts it right.
    profile.reset();
    auto next = restart();
    next->recoverAtStart();
    EXPECT_FALSE(stored());
    EXPECT_TRUE(audio().originalSound);
    EXPECT_FALSE(audio().echoCancellation);

    // Before authorisation nothing can be restored: the snapshot waits.
    auto third = restart();
    third->apply();
    ASSERT_TRUE(stored());
    MivoSDK::setSharedSDK(nullptr); // no setting service
    third->restore();
    EXPECT_TRUE(stored());
    EXPECT_EQ(LogTap::count(log.take(), 2, "restore deferred — setting service unavailable; snapshot kept for next launch"), 1);
    MivoSDK::setSharedSDK(sim_);
    third->restore();
    EXPECT_FALSE(stored());
}
