// The capture preferences: the permission default and its older key, the
// "captureEngineStore" and "recordingStore" stores, and the prompt flags.

#include "CaptureTestSupport.h"

#include "core/UserDefaults.h"
#include "core/settings/SettingsStores.h"

#include <gtest/gtest.h>

#include <optional>

using namespace mivo;
using namespace mivo::test;
using S = MISOStreamManagerState;

namespace {

// Derives from StreamsFixture directly: these tests drive the controller, model and stores by hand
// and do not need the simulated meeting that CaptureFixture sets up.
class CaptureSettingsTest : public StreamsFixture {};

const QString kNewKey = QString::fromLatin1(kAlwaysRequestStreamPermissionFromHostKey);
const QString kOldKey = QString::fromLatin1(kAlwaysRequestStreamPermissionLegacyKey);

} // namespace

// A new key that is present wins even when it is false. Without it, an older key of true is taken
// over and written under the new key, while an older key of false gives false and writes nothing.
TEST_F(CaptureSettingsTest, ThePermissionDefaultComesFromTheNewKeyOrElseTheOlderOne)
{
    struct Case {
        const char* name;
        // nullopt means the key is absent from the defaults, which is a different case from a
        // stored false.
        std::optional<bool> newKey, oldKey;
        bool expected;
        std::optional<bool> newKeyAfter; // none: still not written
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, false, std::nullopt},
        {"older key true", std::nullopt, true, true, true},
        {"older key false", std::nullopt, false, false, std::nullopt},
        {"new key wins", false, true, false, false},
        {"new key true", true, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = UserDefaults::shared();
        // Both keys go first because a case can leave one behind: "older key true" ends with the
        // new key written, and that would win over the older key in the next case.
        defaults.remove(kNewKey);
        defaults.remove(kOldKey);
        if (c.newKey)
            defaults.setBool(kNewKey, *c.newKey);
        if (c.oldKey)
            defaults.setBool(kOldKey, *c.oldKey);
        // The preference is read while a controller is being built, so the keys must be in place
        // before a fresh one is made shared.
        CaptureEngineController::setShared(std::make_shared<CaptureEngineController>());
        EXPECT_EQ(CaptureEngineController::shared().alwaysRequestStreamPermissionFromHost.get(), c.expected);
        // Checks for presence separately, because a value of false alone would not tell a missing
        // key from a stored false.
        EXPECT_EQ(defaults.contains(kNewKey), c.newKeyAfter.has_value());
        if (c.newKeyAfter) {
            EXPECT_EQ(defaults.boolForKey(kNewKey), *c.newKeyAfter);
        }
    }
}

// Encoding writes the two current keys only; the older key is understood when loading but does not
// appear in the output.
TEST_F(CaptureSettingsTest, TheCaptureEngineStoreRoundTripsAndReadsTheOlderKey)
{
    auto& c = CaptureEngineController::shared();
    c.autoStartOnMeetingJoin.set(true);
    c.alwaysRequestStreamPermissionFromHost.set(true);
    const QJsonObject stored = c.encode();
    EXPECT_EQ(stored, json(R"({"autoStartOnMeetingJoin": true, "alwaysRequestStreamPermissionFromHost": true})"));

    struct Case {
        const char* store;
        bool autoStart, always;
    };
    // Values that are not booleans, such as "yes" or 1, read as false. The last case holds both
    // permission keys, and the newer false beats the older true.
    const Case cases[] = {
        {R"({})", false, false},
        {R"({"alwaysRequestStreamPermission": true})", false, true},
        {R"({"autoStartOnMeetingJoin": "yes", "alwaysRequestStreamPermissionFromHost": 1})", false, false},
        {R"({"autoStartOnMeetingJoin": true, "alwaysRequestStreamPermissionFromHost": false, "alwaysRequestStreamPermission": true})", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.store);
        // Starting from true makes a result of false meaningful: it shows that loading resets a
        // missing or unusable value instead of keeping what was there.
        c.loadSettings(stored); // both true before each case
        c.loadSettings(json(k.store));
        EXPECT_EQ(c.autoStartOnMeetingJoin.get(), k.autoStart);
        EXPECT_EQ(c.alwaysRequestStreamPermissionFromHost.get(), k.always);
        // The default follows the field (a missing value writes false over a true one).
        EXPECT_EQ(UserDefaults::shared().boolForKey(kNewKey), k.always);
    }
}

// A string "1", a fraction such as 1.5, another integer or a missing value all fall back to
// record.
TEST_F(CaptureSettingsTest, TheRecordingStoreReadsOnlyTheIntegerOneAsLiveStream)
{
    auto& model = MOSCRecordingManager::shared().model();
    const std::pair<const char*, MISOCaptureMode> cases[] = {
        {R"({"captureMode": 1})", MISOCaptureMode::liveStream},
        {R"({"captureMode": 2})", MISOCaptureMode::record},
        {R"({"captureMode": "1"})", MISOCaptureMode::record},
        {R"({"captureMode": 1.5})", MISOCaptureMode::record},
        {R"({})", MISOCaptureMode::record},
    };
    for (const auto& [store, mode] : cases) {
        SCOPED_TRACE(store);
        // The model starts in the mode that is not the fallback, so each record result proves that
        // the load changed it.
        model.setCaptureMode(MISOCaptureMode::liveStream);
        model.loadSettings(json(store));
        EXPECT_EQ(model.captureMode(), mode);
        // Encoding gives the number of the resulting mode, so a bad value that was loaded is not
        // written back.
        EXPECT_EQ(model.encode(), QJsonObject({{QStringLiteral("captureMode"), qint64(mode)}}));
    }
}

// Loads and encodes through the registry's functions and checks the shared controller and model,
// which shows that each store name is wired to the right object.
TEST_F(CaptureSettingsTest, BothStoresAreRegisteredWithTheSettingsDocument)
{
    registerCaptureSettingsStores();
    auto& registry = SettingsStoreRegistry::shared();
    const auto* capture = registry.functions(QStringLiteral("captureEngineStore"));
    const auto* recording = registry.functions(QStringLiteral("recordingStore"));
    // Stops here if either name is not registered, because both pointers are dereferenced below.
    ASSERT_TRUE(capture && recording);
    QString error;
    ASSERT_TRUE(capture->load(json(R"({"autoStartOnMeetingJoin": true})"), &error)) << error.toStdString();
    EXPECT_TRUE(CaptureEngineController::shared().autoStartOnMeetingJoin.get());
    ASSERT_TRUE(recording->load(json(R"({"captureMode": 1})"), &error));
    EXPECT_EQ(MOSCRecordingManager::shared().model().captureMode(), MISOCaptureMode::liveStream);
    EXPECT_EQ(recording->encode(&error), json(R"({"captureMode": 1})"));
    // Only autoStartOnMeetingJoin was loaded, yet both keys come out, the missing one as false.
    EXPECT_EQ(capture->encode(&error), json(R"({"autoStartOnMeetingJoin": true, "alwaysRequestStreamPermissionFromHost": false})"));
}

// Feeds state changes to the controller by hand, so no engine has to run. The prompt is raised on
// entering REQUESTING_PERMISSION, provided neither preference is set.
TEST_F(CaptureSettingsTest, ThePermissionPromptFollowsTheEngineAndThePreferences)
{
    struct Case {
        const char* name;
        bool autoStart, always;
        S from, to;
        bool prompt;
    };
    const Case cases[] = {
        {"nothing set", false, false, S::OFF, S::REQUESTING_PERMISSION, true},
        {"auto-start", true, false, S::OFF, S::REQUESTING_PERMISSION, false},
        {"always request", false, true, S::RUNNING, S::REQUESTING_PERMISSION, false},
        {"already waiting", false, false, S::REQUESTING_PERMISSION, S::REQUESTING_PERMISSION, false},
        {"leaving the wait", false, false, S::REQUESTING_PERMISSION, S::OFF, false},
    };
    auto& c = CaptureEngineController::shared();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.autoStartOnMeetingJoin.set(k.autoStart);
        c.alwaysRequestStreamPermissionFromHost.set(k.always);
        // Raised beforehand only for "leaving the wait", where the handler must take it down. The
        // other cases start with it down, so "already waiting" shows that a change from a state to
        // itself does not raise it.
        c.isPresentingPermissionPrompt.set(k.from == S::REQUESTING_PERMISSION && k.to == S::OFF);
        c.handleStreamStateChange(k.from, k.to);
        EXPECT_EQ(c.isPresentingPermissionPrompt.get(), k.prompt);
    }
    // The restricted-recording prompt replaces the permission prompt: one flag goes down as the
    // other goes up.
    c.isPresentingPermissionPrompt.set(true);
    c.presentRestrictedRecordingPrompt();
    EXPECT_FALSE(c.isPresentingPermissionPrompt.get());
    EXPECT_TRUE(c.isPresentingRestrictedRecordingPrompt.get());
    EXPECT_EQ(CaptureEngineController::cloudRecordingStatusName(4), QStringLiteral("Pause"));
    // A number without a name of its own yields "Unknown".
    EXPECT_EQ(CaptureEngineController::cloudRecordingStatusName(9), QStringLiteral("Unknown"));
}
