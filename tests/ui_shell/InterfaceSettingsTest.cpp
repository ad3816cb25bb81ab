// The interface settings store: its format, its load rules and its round trip.

#include "ShellTestSupport.h"

#include "ui/shell/InterfaceSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace mivo;
using namespace mivo::ui;

// The tests drive the one shared settings object through its text and JSON forms and read the
// values back, watching observers where notification matters. They count on that object holding
// its initial values when a test starts, and the restart test replaces it halfway to show that the
// stored text alone carries the state. Guide files are made on disk because a path to a missing
// file is dropped on load.
class InterfaceSettingsTest : public test::ShellFixture {
protected:
    QString makeFile(const QString& name)
    {
        const QString path = QDir(test::testRoot()).filePath(name);
        QFile f(path);
        // A failed open marks the test as failed but does not end it, so the path is returned
        // either way. The three bytes written are no real image; the file only has to exist.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
        return path;
    }
};

TEST_F(InterfaceSettingsTest, NewInstallationStoresThreeKeys)
{
    const QJsonObject o = InterfaceSettings::shared().encode();
    // QJsonObject gives its keys in sorted order, so the list can be compared as a whole. No guide
    // is set, so its key is absent.
    EXPECT_EQ(o.keys(), (QStringList{"compactMode", "showSystemPerformanceSummary", "tempTablePadding"}));
    EXPECT_EQ(o.value("showSystemPerformanceSummary").toBool(), true);
    EXPECT_EQ(o.value("compactMode").toBool(), false);
    EXPECT_EQ(o.value("tempTablePadding").toDouble(), 0.0);
    // Sorted keys in the stored text.
    EXPECT_EQ(InterfaceSettings::shared().encodeToText(),
              QStringLiteral(R"({"compactMode":false,"showSystemPerformanceSummary":true,"tempTablePadding":0})"));
}

TEST_F(InterfaceSettingsTest, SurvivesARestartThroughTheStore)
{
    const QString guide = makeFile(QStringLiteral("guide.png"));
    auto& s = InterfaceSettings::shared();
    s.showSystemPerformanceSummary = false;
    s.compactMode = true;
    s.tempTablePadding = 4.5;
    s.customFramingGuideURL = QUrl::fromLocalFile(guide);
    // The text is taken before the reset, and `s` is not used after it, because it refers to the
    // object from before the restart.
    const QString stored = s.encodeToText();
    // The three keys of a new installation, plus the guide's path now that one is set.
    EXPECT_EQ(s.encode().size(), 4);

    InterfaceSettings::resetShared(); // restart
    auto& fresh = InterfaceSettings::shared();
    ASSERT_TRUE(fresh.loadFromText(stored));
    EXPECT_FALSE(fresh.showSystemPerformanceSummary.get());
    EXPECT_TRUE(fresh.compactMode.get());
    EXPECT_EQ(fresh.tempTablePadding.get(), 4.5);
    // Ends the test when no guide came back, since the next check dereferences the optional.
    ASSERT_TRUE(fresh.customFramingGuideURL.get().has_value());
    EXPECT_EQ(fresh.customFramingGuideURL.get()->toLocalFile(), QFileInfo(guide).absoluteFilePath());
}

TEST_F(InterfaceSettingsTest, MissingOrWrongTypedKeysGiveInitialValuesAndNotify)
{
    auto& s = InterfaceSettings::shared();
    // All four values are moved off their initial ones first, so that each fallback below is a
    // real change and is counted.
    s.showSystemPerformanceSummary = false;
    s.compactMode = true;
    s.tempTablePadding = 3;
    s.customFramingGuideURL = QUrl::fromLocalFile(makeFile(QStringLiteral("g.png")));
    int changes = 0;
    auto a = s.showSystemPerformanceSummary.observe([&](bool, bool) { ++changes; });
    auto b = s.compactMode.observe([&](bool, bool) { ++changes; });
    auto c = s.tempTablePadding.observe([&](double, double) { ++changes; });
    auto d = s.customFramingGuideURL.observe([&](auto, auto) { ++changes; });

    // No value is converted: 1 is not taken as true for compactMode, and "7" does not become a
    // padding of 7 but falls back to 0.
    s.loadSettings(QJsonDocument::fromJson(
                       R"({"showSystemPerformanceSummary":"yes","compactMode":1,"tempTablePadding":"7","customFramingGuidePath":5})")
                       .object());
    EXPECT_TRUE(s.showSystemPerformanceSummary.get());
    EXPECT_FALSE(s.compactMode.get());
    EXPECT_EQ(s.tempTablePadding.get(), 0.0);
    EXPECT_FALSE(s.customFramingGuideURL.get().has_value());
    // One notification for each setting: false to true, true to false, 3 to 0, and a guide to
    // none.
    EXPECT_EQ(changes, 4);

    // Loading the empty store again changes nothing and tells nobody.
    s.loadSettings({});
    EXPECT_EQ(changes, 4);
}

TEST_F(InterfaceSettingsTest, MissingGuideFileIsDroppedAndNotSavedAgain)
{
    auto& s = InterfaceSettings::shared();
    // The path has the right type here, so it is the absent file alone that makes the load drop
    // it.
    s.loadSettings(QJsonDocument::fromJson(R"({"customFramingGuidePath":"/no/such/guide.png"})").object());
    EXPECT_FALSE(s.customFramingGuideURL.get().has_value());
    EXPECT_FALSE(s.encode().contains(QStringLiteral("customFramingGuidePath")));
}

TEST_F(InterfaceSettingsTest, UnreadableTextLeavesTheValuesAsTheyWere)
{
    auto& s = InterfaceSettings::shared();
    // True differs from the initial false, so a failed load that reset the values would show up
    // below.
    s.compactMode = true;
    QString error;
    EXPECT_FALSE(s.loadFromText(QStringLiteral("{broken"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(s.compactMode.get());
    // A JSON value that is not an object is skipped without an error.
    EXPECT_TRUE(s.loadFromText(QStringLiteral("[1,2]"), &error));
    // Skipping an array is not the same as loading an object without the key, which would put
    // compactMode back to false.
    EXPECT_TRUE(s.compactMode.get());
}

TEST_F(InterfaceSettingsTest, SameValueTellsNobody)
{
    auto& s = InterfaceSettings::shared();
    int changes = 0;
    auto a = s.showSystemPerformanceSummary.observe([&](bool, bool) { ++changes; });
    auto b = s.customFramingGuideURL.observe([&](auto, auto) { ++changes; });
    // Both assignments repeat the initial values, true and no guide, so neither observer may be
    // called.
    s.showSystemPerformanceSummary = true;
    s.customFramingGuideURL = std::nullopt;
    EXPECT_EQ(changes, 0);
}
