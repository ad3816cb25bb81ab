// The disk-recording store across a real run of the program: loaded, cleaned
// where the program cleans on load, kept where a start must refuse it, and
// saved again at quit, after the quit step that stops recordings.

#include "ProgramSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mivo::test;

TEST(RecordingStoreE2E, TheStoreIsLoadedCleanedAndSavedAgainAtQuit)
{
    Program program;
    const QString folder = program.home() + QStringLiteral("/data/MivoISO/MivoISO");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString document = folder + QStringLiteral("/cachedData.json");
    const QString target = program.home() + QStringLiteral("/recordings/show");
    const QJsonObject store{{"outputDirectory", target},     {"format", 1},           {"videoCodec", 2},
                            {"videoBitrateMbps", 250},       {"fileNamePrefix", "  a/b  "},
                            {"fileNameSuffix", "end"},       {"selectedStreamNames", QJsonArray{"Cam A"}},
                            {"lowDiskWarningPercent", 0.5},  {"selectNewOutputsByDefault", false},
                            {"pipelineDepth", 7.9}};
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The selection names an output of the stored list.
    const QJsonObject streams{{"streams", QJsonArray{QJsonObject{{"name", "Cam A"}, {"mode", 0}, {"enabled", true}}}}};
    f.write(QJsonDocument(QJsonArray{QStringLiteral("streamStore"),
                                     QString::fromUtf8(QJsonDocument(streams).toJson(QJsonDocument::Compact)),
                                     QStringLiteral("diskRecordingStore"),
                                     QString::fromUtf8(QJsonDocument(store).toJson(QJsonDocument::Compact))})
                .toJson(QJsonDocument::Compact));
    f.close();

    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "))) << program.output().toStdString();
    ASSERT_EQ(program.terminate(), 0) << program.output().toStdString();
    const QStringList lines = program.output().split(QLatin1Char('\n'));
    const auto stop = lines.indexOf(QStringLiteral("MivoISO: quit step: stop recordings"));
    const auto prepare = lines.indexOf(QStringLiteral("MivoISO: quit step: MISOLib prepareForShutdown"));
    EXPECT_GE(stop, 0) << program.output().toStdString();
    EXPECT_LT(stop, prepare);
    EXPECT_FALSE(program.output().contains(QStringLiteral("Failed to load disk recording settings")));
    EXPECT_TRUE(QDir(target).exists()); // the folder is made when the store is read

    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray saved = QJsonDocument::fromJson(f.readAll()).array();
    QJsonObject again;
    for (qsizetype i = 0; i + 1 < saved.size(); i += 2)
        if (saved.at(i).toString() == QLatin1String("diskRecordingStore"))
            again = QJsonDocument::fromJson(saved.at(i + 1).toString().toUtf8()).object();
    ASSERT_FALSE(again.isEmpty()) << program.output().toStdString();
    EXPECT_EQ(again.value(QStringLiteral("format")).toInt(), 1);
    EXPECT_EQ(again.value(QStringLiteral("videoCodec")).toInt(), 2); // kept: the start refuses mp4 with ProRes
    EXPECT_EQ(again.value(QStringLiteral("videoBitrateMbps")).toDouble(), 100.0);
    EXPECT_EQ(again.value(QStringLiteral("fileNamePrefix")).toString(), QStringLiteral("a_b"));
    EXPECT_EQ(again.value(QStringLiteral("lowDiskWarningPercent")).toDouble(), 1.0);
    EXPECT_EQ(again.value(QStringLiteral("pipelineDepth")).toInt(), 7);
    EXPECT_EQ(again.value(QStringLiteral("selectNewOutputsByDefault")).toBool(), false);
    EXPECT_EQ(again.value(QStringLiteral("outputDirectory")).toString(), target);
    // The selection by name is written back as it was read.
    EXPECT_EQ(again.value(QStringLiteral("selectedStreamNames")).toArray(), QJsonArray{QStringLiteral("Cam A")});
}
