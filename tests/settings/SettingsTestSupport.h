#pragma once
// Fixture and fake store owners for the settings document tests.

#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsStores.h"

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace mivo::test {

// A store owner whose state is a JSON object; it can be told to fail.
class FakeStoreOwner : public SettingsStoreOwner {
public:
    FakeStoreOwner(QString key, QStringList* calls) : key_(std::move(key)), calls_(calls) {}
    QString storeKey() const override { return key_; }
    std::optional<QJsonObject> encodeSettings(QString* error) const override;
    bool loadSettings(const QJsonObject& settings, QString* error) override;

    QJsonObject state;
    bool failEncode = false;
    bool failLoad = false;
    int loads = 0;

private:
    QString key_;
    QStringList* calls_;
};

class SettingsFixture : public CoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Owners for every store, registered: fakes, and the SRT manager for the SRT store.
    void registerAllOwners();
    FakeStoreOwner& owner(const QString& key);
    std::shared_ptr<MOSCPersistenceManager> makeManager();

    // Lines logged since the last call: (level, text).
    std::vector<std::pair<int, QString>> takeLog();
    static bool hasLine(const std::vector<std::pair<int, QString>>& lines, int level, const QString& text);

    QString defaultPath() const { return locations.defaultStoreURL(); }
    static QByteArray readFile(const QString& path);
    static void writeFile(const QString& path, const QByteArray& bytes);
    // A document of the given key/text pairs, in that order.
    static QByteArray document(const std::vector<std::pair<QString, QString>>& pairs);
    // The document's pairs as written in a file.
    static std::vector<std::pair<QString, QString>> pairsOf(const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> dir;
    SettingsLocations locations;
    QStringList calls;
    std::map<QString, std::unique_ptr<FakeStoreOwner>> owners;
    std::shared_ptr<MOSCPersistenceManager> manager;
    LogTap logTap_;
};

} // namespace mivo::test
