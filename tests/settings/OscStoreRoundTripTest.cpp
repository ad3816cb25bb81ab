// The OSC engine's settings reach the document and come back after a restart.

#include "SettingsTestSupport.h"

#include "core/settings/SettingsDocument.h"

#include "osc/MOSCManager.h"

#include <QFileInfo>

using namespace mivo;
using namespace mivo::test;

class OscStoreRoundTripTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        // Removed before the base set-up runs, so that values from the surrounding environment
        // cannot reach the tests.
        for (const char* name : {"MIVO_OSC_RX_PORT", "MIVO_OSC_TX_PORT", "MIVO_OSC_HOST"})
            qunsetenv(name);
        SettingsFixture::SetUp();
        // The lambda returns whichever instance is current when it is called, so the registration
        // still holds after resetShared has replaced the manager.
        SettingsStoreRegistry::shared().registerOwner(QStringLiteral("oscStore"), [] { return &MOSCManager::shared(); });
    }
};

TEST_F(OscStoreRoundTripTest, SendPortSetInTheSettingsSurvivesQuitAndRestart)
{
    MOSCPersistenceManager::setShared(manager);
    SettingsDocument::loadAtStartUp();
    auto& osc = MOSCManager::shared();
    osc.settings().setEnabled(false); // no endpoint needed here
    osc.settings().setTxPort(45678);
    osc.settings().setHost(QStringLiteral("192.0.2.7"));
    SettingsDocument::saveAtShutDown();
    ASSERT_TRUE(QFileInfo::exists(defaultPath()));

    // The next run of the program.
    MOSCManager::resetShared();
    MOSCPersistenceManager::setShared(makeManager());
    // The new instance shows 1234 before the load, which proves that the 45678 read afterwards
    // came from the document.
    EXPECT_EQ(MOSCManager::shared().settings().txPort(), 1234);
    ASSERT_TRUE(SettingsDocument::loadAtStartUp());
    EXPECT_EQ(MOSCManager::shared().settings().txPort(), 45678);
    EXPECT_EQ(MOSCManager::shared().settings().host(), QStringLiteral("192.0.2.7"));
    EXPECT_FALSE(MOSCManager::shared().settings().enabled());
    MOSCPersistenceManager::resetShared();
}

TEST_F(OscStoreRoundTripTest, AChangeReachesTheFileAtTheNextAutosaveTick)
{
    manager->load();
    // The first tick passes before the change, so only the second one can write it.
    advance(std::chrono::seconds(20));
    MOSCManager::shared().settings().setTxPort(5555);
    advance(std::chrono::seconds(20));
    // Each store is a JSON string inside the document, so its quotes appear escaped in the file.
    EXPECT_TRUE(readFile(defaultPath()).contains(R"(\"txPort\":5555)"));
}
