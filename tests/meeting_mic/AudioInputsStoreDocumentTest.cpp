// The inputs' two stores in a real settings document: bad stored data is
// reported, changes nothing in memory, and is saved back whole.

#include "../settings/SettingsTestSupport.h"

#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using audioin::AudioInputDevice;
using meetingmic::AudioInputsViewModel;
using meetingmic::MeetingMicrophoneRoutingManager;

namespace {

class AudioInputsStoreDocumentTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        routing = std::make_unique<MeetingMicrophoneRoutingManager>();
        model = std::make_unique<AudioInputsViewModel>(*routing);
        model->connectRouting({});
        auto& registry = SettingsStoreRegistry::shared();
        registry.registerOwner(QStringLiteral("audioInputStore"), [this] { return model.get(); });
        registry.registerOwner(QStringLiteral("meetingMicrophoneRoutingStore"), [this] { return routing.get(); });
    }
    void TearDown() override
    {
        model.reset();
        routing.reset();
        SettingsFixture::TearDown();
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& d : model->selectedInputDevices.get())
            out << d->cachedName.get();
        return out;
    }
    static QString text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

    std::unique_ptr<MeetingMicrophoneRoutingManager> routing;
    std::unique_ptr<AudioInputsViewModel> model;
};

} // namespace

TEST_F(AudioInputsStoreDocumentTest, BadStoresAreReportedKeptInMemoryAndSavedBackWhole)
{
    const QJsonObject usb = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(9, "usb", "USB", 2))->encode();
    const QJsonObject usbID = usb.value(QStringLiteral("cachedAudioDeviceID")).toObject();
    const QJsonObject goodInputs{{"selectedInputDevices", QJsonArray{usb}}};
    struct Case {
        const char* what;
        const char* key;
        const char* words;
        QJsonObject inputs;  // the document's audioInputStore
        QJsonObject routes;  // its meetingMicrophoneRoutingStore (empty: none)
        QString reason;
    };
    const Case cases[] = {
        {"inputs that cannot be read", "audioInputStore", "audio input",
         QJsonObject{{"selectedInputDevices", "USB"}}, {}, QStringLiteral("array")},
        {"an input named twice", "audioInputStore", "audio input", QJsonObject{{"selectedInputDevices", QJsonArray{usb, usb}}},
         {}, QStringLiteral("twice")},
        {"a channel beyond the input's rows", "meetingMicrophoneRoutingStore", "meeting microphone routing", goodInputs,
         QJsonObject{{"deviceMatrices",
                      QJsonArray{QJsonObject{{"id", usbID},
                                             {"matrix", QJsonArray{QJsonArray{false, false}, QJsonArray{false, false},
                                                                   QJsonArray{false, false}, QJsonArray{true, false}}}}}}},
         QStringLiteral("routes channel 4")},
    };
    ASSERT_TRUE(usbID.contains(QStringLiteral("coreAudio"))) << text(usb).toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto desk = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(7, "desk", "Desk", 8));
        model->addAndConfigureInputDevice(desk);
        std::vector<std::pair<QString, QString>> pairs{{"audioInputStore", text(c.inputs)}};
        if (!c.routes.isEmpty())
            pairs.emplace_back("meetingMicrophoneRoutingStore", text(c.routes));
        writeFile(defaultPath(), document(pairs));
        takeLog();
        ASSERT_TRUE(manager->load()) << "the document loads on";

        bool reported = false;
        for (const auto& [level, line] : takeLog())
            reported |= line.startsWith(QStringLiteral("Failed to load %1 settings with error ").arg(QLatin1String(c.words)))
                        && line.contains(c.reason);
        EXPECT_TRUE(reported);
        EXPECT_FALSE(routing->hasAnyMeetingMicRoute());
        if (QLatin1String(c.key) == QLatin1String("audioInputStore")) {
            EXPECT_EQ(names(), QStringList{"Desk"}) << "the inputs in memory stay";
        }

        const QString saved = dir->path() + QStringLiteral("/saved.miso");
        ASSERT_TRUE(manager->save(saved));
        const QString stored = c.routes.isEmpty() ? text(c.inputs) : text(c.routes);
        bool whole = false;
        for (const auto& [key, value] : pairsOf(readFile(saved)))
            if (key == QLatin1String(c.key))
                whole = QJsonDocument::fromJson(value.toUtf8()).object() == QJsonDocument::fromJson(stored.toUtf8()).object();
        EXPECT_TRUE(whole) << "not shortened at the next save";
    }
}
