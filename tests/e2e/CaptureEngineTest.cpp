// The capture engine in the real program: with auto-start stored in the
// settings document, the operator starts a meeting as host and the engine
// runs; the quit stops it and keeps the stored preference.

#include "ProgramSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace mivo::test;

namespace {

// Creates the settings folder but not the file, so a test can write the document before the
// program's first start. Calling it again after a run is harmless, since mkpath accepts a folder
// that exists.
QString documentPath(const Program& program)
{
    const QString folder = program.home() + QStringLiteral("/data/MivoISO/MivoISO");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/cachedData.json");
}

// The document is a flat array in which a key is followed by its store, and the store is itself
// JSON text held in a string, not a nested object: ["captureEngineStore",
// "{\"autoStartOnMeetingJoin\":true}"].
QByteArray documentWith(const QString& key, const QJsonObject& store)
{
    return QJsonDocument(QJsonArray{key, QString::fromUtf8(QJsonDocument(store).toJson(QJsonDocument::Compact))})
        .toJson(QJsonDocument::Compact);
}

} // namespace

TEST(CaptureEngineE2E, AutoStartFromTheStoredDocumentRunsTheEngineWhenTheOperatorStartsAMeeting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Program program;
    const QString document = documentPath(program);
    {
        // The inner block closes the file, which flushes it to disk before the program starts and
        // reads it.
        QFile f(document);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(documentWith(QStringLiteral("captureEngineStore"), QJsonObject{{"autoStartOnMeetingJoin", true}}));
    }
    const QString scenario = dir.filePath(QStringLiteral("show.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"meeting": {"number": "123456789", "passcode": "pw", "topic": "Show"},
                    "localUser": {"name": "Control", "role": "host"},
                    "events": [{"time": 0, "event": "join", "user": "ann", "name": "Ann"},
                               {"time": 1, "event": "operator", "action": "start", "displayName": "Control"}]})");
    }

    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), scenario}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] onMeetingJoin: auto-starting capture engine"),
                                      std::chrono::seconds(60)))
        << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] startRawRecording succeeded, transitioning to RUNNING")))
        << program.output().toStdString();
    // Looked up without a wait, so both lines must already be in the output when the wait above
    // returns.
    EXPECT_TRUE(program.output().contains(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING")));
    EXPECT_TRUE(program.output().contains(QStringLiteral("[CaptureEngine] startRawRecording succeeded (mode: record)")));

    // The quit stops the engine before the settings are saved, and they keep the preference.
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("[CaptureEngine] setState: RUNNING -> OFF"))) << program.output().toStdString();
    // The document is read only after the exit, because the quit writes it. Whole objects are
    // compared, so a missing or additional key fails too; the permission key was not in the seeded
    // document and comes back as false.
    EXPECT_EQ(storeOf(document, QStringLiteral("captureEngineStore")),
              (QJsonObject{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}}));
    // This store was not seeded either: the program adds it on its own.
    EXPECT_EQ(storeOf(document, QStringLiteral("recordingStore")), (QJsonObject{{"captureMode", 0}}));
}

TEST(CaptureEngineE2E, TheOlderPermissionDefaultIsCarriedOverToTheNewKey)
{
    Program program;
    const QString conf = program.home() + QStringLiteral("/config/MivoISO/MivoISO.ini");
    QDir().mkpath(program.home() + QStringLiteral("/config/MivoISO"));
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the older key is written, and before the start, so a value under the new key can
        // only come from the program.
        f.write("[General]\nALWAYS_REQUEST_STREAM_PERMISSION=true\n");
    }
    ASSERT_TRUE(program.start());
    // Waits until the program is up, so that the quit does not cut its start-up short.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Welcome to MivoISO"))) << program.output().toStdString();
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();

    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The older line cannot satisfy this by accident, as it lacks the _FROM_HOST part before the
    // equals sign.
    EXPECT_TRUE(text.contains("ALWAYS_REQUEST_STREAM_PERMISSION_FROM_HOST=true")) << text.toStdString();
    // No document was seeded in this test, so true here stems from the ini file; an absent key
    // would give an undefined value and fail.
    EXPECT_EQ(storeOf(documentPath(program), QStringLiteral("captureEngineStore"))
                  .value(QStringLiteral("alwaysRequestStreamPermissionFromHost")),
              QJsonValue(true));
}
