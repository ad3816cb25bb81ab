/*
 * Gives settings tests a temporary folder, a persistence manager whose paths point into it, and
 * fake store owners that note encode and load calls in one shared list. SetUp fixes the paths
 * first because the manager is built from them; TearDown drops the manager and the owners before
 * the folder. SetUp registers no owners, so a test that needs them calls registerAllOwners itself.
 * The static helpers treat the document as ordered key/text pairs.
 */
#include "SettingsTestSupport.h"

#include "misolib/SRTManager.h"
#include "misolib/SRTStore.h"

#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace mivo::test {

std::optional<QJsonObject> FakeStoreOwner::encodeSettings(QString* error) const
{
    // Noted before the failure check, so a refused encode still appears in the order of calls.
    calls_->append(QStringLiteral("encode ") + key_);
    if (failEncode) {
        *error = QStringLiteral("encode refused");
        return std::nullopt;
    }
    return state;
}

bool FakeStoreOwner::loadSettings(const QJsonObject& settings, QString* error)
{
    calls_->append(QStringLiteral("load ") + key_);
    // Counts refused loads too; state keeps its earlier value when the load fails.
    ++loads;
    if (failLoad) {
        *error = QStringLiteral("load refused");
        return false;
    }
    state = settings;
    return true;
}

void SettingsFixture::SetUp()
{
    CoreFixture::SetUp();
    dir = std::make_unique<QTemporaryDir>(testRoot() + QStringLiteral("/settings-XXXXXX"));
    locations.defaultStoreDirectory = dir->path() + QStringLiteral("/data/MivoISO");
    locations.legacyStoreURL = dir->path() + QStringLiteral("/Documents/cachedData.json");
    QDir().mkpath(dir->path() + QStringLiteral("/Documents"));
    manager = makeManager();
    logTap_ = LogTap{};
}

void SettingsFixture::TearDown()
{
    manager.reset();
    owners.clear();
    resetAllServices(); // before the folder goes
    dir.reset();
    CoreFixture::TearDown();
}

std::shared_ptr<MOSCPersistenceManager> SettingsFixture::makeManager()
{
    auto m = std::make_shared<MOSCPersistenceManager>(locations);
    // Files are checked right after the clock moves: the periodic save writes in place.
    m->setBackgroundWrites(false);
    return m;
}

void SettingsFixture::registerAllOwners()
{
    // The SRT store by its real owner, the SRT manager.
    EXPECT_TRUE(registerSRTSettingsStore());
    for (const auto& info : settingsStores()) {
        const QString key = QLatin1String(info.key);
        // Already registered above, so owners has no entry for it and owner("srtStore") would
        // throw from at().
        if (key == QLatin1String("srtStore"))
            continue;
        auto o = std::make_unique<FakeStoreOwner>(key, &calls);
        o->state = QJsonObject{{"zeta", 1}, {"alpha", key}};
        // The registry is given the object itself; moving the unique_ptr into the map afterwards
        // leaves its address unchanged.
        EXPECT_TRUE(SettingsStoreRegistry::shared().registerOwner(*o));
        owners[key] = std::move(o);
    }
}

FakeStoreOwner& SettingsFixture::owner(const QString& key) { return *owners.at(key); }

std::vector<std::pair<int, QString>> SettingsFixture::takeLog() { return logTap_.take(); }

bool SettingsFixture::hasLine(const std::vector<std::pair<int, QString>>& lines, int level, const QString& text)
{
    for (const auto& [l, t] : lines)
        if (l == level && t == text)
            return true;
    return false;
}

QByteArray SettingsFixture::readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void SettingsFixture::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failure here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray SettingsFixture::document(const std::vector<std::pair<QString, QString>>& pairs)
{
    // A flat array keeps the order and the duplicates that a JSON object would lose: {a, 1}, {b,
    // 2} becomes ["a","1","b","2"].
    QJsonArray array;
    for (const auto& [k, v] : pairs) {
        array.append(k);
        array.append(v);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::vector<std::pair<QString, QString>> SettingsFixture::pairsOf(const QByteArray& bytes)
{
    std::vector<std::pair<QString, QString>> out;
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    // A last key without a text is dropped: five elements give two pairs. Bytes that do not parse
    // give none.
    for (qsizetype i = 0; i + 1 < array.size(); i += 2)
        out.emplace_back(array.at(i).toString(), array.at(i + 1).toString());
    return out;
}

} // namespace mivo::test
