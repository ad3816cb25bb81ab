// The audio inputs at start-up, in the real program: a user of an earlier
// version chose an AJA channel as the camera, with its sound as the meeting
// microphone. The first start carries that channel into the audio inputs
// and routes it to the meeting microphone; the inputs model reads the
// camera's choices from the video-input side (the decision line shows the
// AJA source, code 4). A second start keeps the input and does not move it
// again.

#include "ProgramSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QString kDocument = QStringLiteral("/data/MivoISO/MivoISO/cachedData.json");
const QString kDefaults = QStringLiteral("/config/MivoISO/MivoISO.ini");
const QString kMoved = QStringLiteral("[AudioInputsVM] AJA camera channel 2 of ");
// The camera is channel 2 of the AJA card "AJ1", its sound feeding the meeting.
const QByteArray kEarlierDefaults = "[General]\najaInputEnabled=true\najaInputDevicePersistentID=AJ1\n"
                                    "ajaInputDeviceChannelIndex=2\nvirtualInputMicSourceMode=0\n";

QByteArray documentInMode(const QString& mode)
{
    const QJsonObject inputs{{"audioManagementMode", mode}, {"selectedInputDevices", QJsonArray{}}};
    return QJsonDocument(QJsonArray{QStringLiteral("audioInputStore"), compact(inputs)}).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(AudioInputsStartupE2E, AnEarlierAJACameraChannelBecomesTheMeetingMicrophonesInputOnce)
{
    Program program;
    ASSERT_FALSE(writeFile(program.home() + kDefaults, kEarlierDefaults).isEmpty());
    ASSERT_FALSE(writeFile(program.home() + kDocument, documentInMode(QStringLiteral("mivoIsoManaged"))).isEmpty());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(kMoved, 60s)) << program.output().right(4000).toStdString();
    // The re-sync after the move: the AJA input feeds the microphone, read as the card's source.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("source=4 micSourceMode=0 inputSourceMode="), 30s))
        << program.output().right(4000).toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("role=virtualAJA ch=0"), 30s)) << program.output().right(4000).toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Welcome to MivoISO"), 60s));
    ASSERT_EQ(program.terminate(), 0) << program.output().right(4000).toStdString();

    // Stored: the input and its route to the meeting microphone.
    const QString document = program.home() + kDocument;
    const QJsonArray inputs = storeOf(document, QStringLiteral("audioInputStore")).value(QStringLiteral("selectedInputDevices")).toArray();
    ASSERT_EQ(inputs.size(), 1) << QJsonDocument(inputs).toJson().toStdString();
    const QJsonObject aja = inputs[0].toObject().value(QStringLiteral("cachedAudioDeviceID")).toObject().value(QStringLiteral("aja")).toObject();
    EXPECT_EQ(aja.value(QStringLiteral("channelIndex")).toInteger(), 2) << QJsonDocument(inputs).toJson().toStdString();
    const QJsonArray matrices =
        storeOf(document, QStringLiteral("meetingMicrophoneRoutingStore")).value(QStringLiteral("deviceMatrices")).toArray();
    ASSERT_EQ(matrices.size(), 1);
    EXPECT_TRUE(matrices[0].toObject().value(QStringLiteral("matrix")).toArray()[0].toArray()[0].toBool());

    // The next start: the input is back from the store and is not moved again.
    Program again(program.home());
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForOutput(QStringLiteral("role=virtualAJA ch=0"), 60s)) << again.output().right(4000).toStdString();
    ASSERT_TRUE(again.waitForOutput(QStringLiteral("Welcome to MivoISO"), 60s));
    EXPECT_EQ(again.terminate(), 0);
    EXPECT_FALSE(again.output().contains(kMoved)) << again.output().right(4000).toStdString();
    EXPECT_EQ(storeOf(document, QStringLiteral("audioInputStore")).value(QStringLiteral("selectedInputDevices")).toArray().size(), 1);
}
