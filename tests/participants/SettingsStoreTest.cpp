/*
 * Checks that the participant subscribe mode, once saved to disk, is read back after a simulated
 * program restart. Each test gets its own folder and a fresh store registry. A test saves through
 * one persistence manager, then restart() swaps in a new participant manager and loads the same
 * document, so the value checked comes from the file and not from memory.
 */
#include "SimHarness.h"

#include "participants/ParticipantsStartup.h"

#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsStores.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace mivo;
using namespace mivo::test;

namespace {

class SettingsStoreTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        SettingsStoreRegistry::setShared(std::make_shared<SettingsStoreRegistry>());
        folder_ = testRoot() + QStringLiteral("/participant-store-") + QString::number(++counter_);
        // The counter begins again at 1 in each process, so a folder with this name could remain
        // from an earlier run, and its old document would be loaded.
        QDir(folder_).removeRecursively();
        QDir().mkpath(folder_);
        locations_.defaultStoreDirectory = folder_;
        locations_.legacyStoreURL = folder_ + QStringLiteral("/legacy.json");
        registerParticipantSettingsStore();
    }
    void TearDown() override
    {
        SettingsStoreRegistry::resetShared();
        SimFixture::TearDown();
    }
    // A new program run: a fresh registry, the document loaded from disk.
    void restart()
    {
        registry_ = std::make_shared<MOSCParticipantManager>();
        MOSCParticipantManager::setShared(registry_);
        MOSCPersistenceManager document(locations_);
        ASSERT_TRUE(document.load());
    }

    static inline int counter_ = 0;
    QString folder_;
    SettingsLocations locations_;
};

TEST_F(SettingsStoreTest, SubscribeModeSurvivesARestart)
{
    {
        MOSCPersistenceManager document(locations_);
        // The folder is still empty here, so the result is not asserted, unlike the later loads.
        document.load();
        model().setSubscribeMode(MOSCSubscribeMode::panelists);
        document.saveAndStopAutoSave();
    }
    QFile file(locations_.defaultStoreURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("participantStore"));
    file.close();

    restart();
    EXPECT_EQ(model().subscribeMode.get(), 3);
    EXPECT_EQ(model().galTrackMode.get(), 1) << "the gallery tracking form is not stored";

    // And back to None, which also survives.
    {
        MOSCPersistenceManager document(locations_);
        ASSERT_TRUE(document.load());
        model().setSubscribeMode(MOSCSubscribeMode::none);
        document.saveAndStopAutoSave();
    }
    restart();
    EXPECT_EQ(model().subscribeMode.get(), 0);
}

} // namespace
