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

// Takes the two audio input stores through a real load and save of a settings document: a case
// writes stored data, usually with one value spoiled, loads it, then checks the log, the stores in
// memory and the file saved next. The fixture owns one routing manager and one inputs model built
// on it, and registers both under the keys their data has in the document. The test bodies call
// TearDown and SetUp themselves at the top of each case, so that no input or route is carried over
// from the case before.
class AudioInputsStoreDocumentTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so both stores live entirely within
        // its lifetime.
        SettingsFixture::SetUp();
        routing = std::make_unique<MeetingMicrophoneRoutingManager>();
        // The model is built on the routing manager, which therefore has to exist first and be
        // destroyed last.
        model = std::make_unique<AudioInputsViewModel>(*routing);
        model->connectRouting({});
        auto& registry = SettingsStoreRegistry::shared();
        // Both lambdas capture the fixture and read its pointer when they are called, so after a
        // SetUp in the middle of a test they give the new stores, and after the resets in TearDown
        // they give null.
        registry.registerOwner(QStringLiteral("audioInputStore"), [this] { return model.get(); });
        registry.registerOwner(QStringLiteral("meetingMicrophoneRoutingStore"), [this] { return routing.get(); });
    }
    void TearDown() override
    {
        // Reverse of the order in SetUp: the model goes before the routing manager it was built
        // on.
        model.reset();
        routing.reset();
        SettingsFixture::TearDown();
    }
    QStringList names() const
    {
        // Keeps the order of the selected inputs, so comparing the result with a list checks their
        // order and number as well as their names.
        QStringList out;
        for (const auto& d : model->selectedInputDevices.get())
            out << d->cachedName.get();
        return out;
    }
    // One line of JSON, the form in which the tests put a store's value beside its key in the
    // document.
    static QString text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

    std::unique_ptr<MeetingMicrophoneRoutingManager> routing;
    std::unique_ptr<AudioInputsViewModel> model;
};

} // namespace

// Covers a store that is refused as a whole, unlike the later tests where single entries are
// dropped. The refused data must come back from the next save in full, although none of it was
// taken into memory.
TEST_F(AudioInputsStoreDocumentTest, BadStoresAreReportedKeptInMemoryAndSavedBackWhole)
{
    // Encoding a real device gives the cases the stored form the code itself writes, so the one
    // thing wrong in a case is what that case spoils.
    const QJsonObject usb = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(9, "usb", "USB", 2))->encode();
    const QJsonObject usbID = usb.value(QStringLiteral("cachedAudioDeviceID")).toObject();
    const QJsonObject goodInputs{{"selectedInputDevices", QJsonArray{usb}}};
    // The key names the store under test: it decides whether the inputs in memory are checked, and
    // which pair is looked up in the saved file. The words and the reason are the two parts of the
    // log line that has to appear.
    struct Case {
        const char* what;
        const char* key;
        const char* words;
        QJsonObject inputs;  // the document's audioInputStore
        QJsonObject routes;  // its meetingMicrophoneRoutingStore (empty: none)
        QString reason;
    };
    // The first case stores a string where the list of inputs belongs. The second has readable
    // inputs, and an object where the list of matrices belongs; the id inside it is a real one, so
    // the missing list is what gets it refused.
    const Case cases[] = {
        {"inputs that cannot be read", "audioInputStore", "audio input",
         QJsonObject{{"selectedInputDevices", "USB"}}, {}, QStringLiteral("array")},
        {"routes that are not a list", "meetingMicrophoneRoutingStore", "meeting microphone routing", goodInputs,
         QJsonObject{{"deviceMatrices", QJsonObject{{"id", usbID}}}}, QStringLiteral("is not a list")},
    };
    // Checked before the loop because the second case is built from this id: were the encoded form
    // to change, the test would stop here with the encoded input printed, not fail later for an
    // unclear reason.
    ASSERT_TRUE(usbID.contains(QStringLiteral("coreAudio"))) << text(usb).toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already run SetUp once and will run TearDown at the end, so each pass
        // tears down first and then sets up; the calls stay paired.
        TearDown();
        SetUp();
        // An input that is in memory but not in the document. If the refused store cleared or
        // replaced the list, Desk would be gone after the load.
        auto desk = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(7, "desk", "Desk", 8));
        model->addAndConfigureInputDevice(desk);
        std::vector<std::pair<QString, QString>> pairs{{"audioInputStore", text(c.inputs)}};
        if (!c.routes.isEmpty())
            pairs.emplace_back("meetingMicrophoneRoutingStore", text(c.routes));
        writeFile(defaultPath(), document(pairs));
        // Empties the log, so that the lines read after the load come from the load alone.
        takeLog();
        ASSERT_TRUE(manager->load()) << "the document loads on";

        // One line must have both the opening with the store's words and the reason. For the first
        // case that is a line starting "Failed to load audio input settings with error " that also
        // contains "array".
        bool reported = false;
        for (const auto& [level, line] : takeLog())
            reported |= line.startsWith(QStringLiteral("Failed to load %1 settings with error ").arg(QLatin1String(c.words)))
                        && line.contains(c.reason);
        EXPECT_TRUE(reported);
        EXPECT_FALSE(routing->hasAnyMeetingMicRoute());
        // In the routing case the stored inputs are readable and may replace Desk, so this check
        // is kept to the case whose inputs are refused.
        if (QLatin1String(c.key) == QLatin1String("audioInputStore")) {
            EXPECT_EQ(names(), QStringList{"Desk"}) << "the inputs in memory stay";
        }

        const QString saved = dir->path() + QStringLiteral("/saved.miso");
        ASSERT_TRUE(manager->save(saved));
        // Picks the text of the spoiled store: the case without routes spoils the inputs, the
        // other one the routes, which agrees with the key in each case.
        const QString stored = c.routes.isEmpty() ? text(c.inputs) : text(c.routes);
        // Stays false when the saved file has no pair with this key, so a store left out of the
        // save fails as well as a shortened one. Both sides are parsed and compared as objects, so
        // spacing and the order of keys don't matter.
        bool whole = false;
        for (const auto& [key, value] : pairsOf(readFile(saved)))
            if (key == QLatin1String(c.key))
                whole = QJsonDocument::fromJson(value.toUtf8()).object() == QJsonDocument::fromJson(stored.toUtf8()).object();
        EXPECT_TRUE(whole) << "not shortened at the next save";
    }
}

// A stored channel count no input can have sized the routing tables at start:
// the program ran out of memory, stalled for minutes, or saved megabytes back.
TEST_F(AudioInputsStoreDocumentTest, ImpossibleStoredChannelCountsDropThatInputOnly)
{
    // The device is made with 2 channels and the count is overwritten afterwards in the JSON, so
    // the impossible number exists in the stored data alone. USB gets index 9 and Odd index 11,
    // since no case stores a count of 2 for Odd. JSON numbers are doubles, which hold all these
    // counts exactly.
    const auto encoded = [](const char* name, std::int64_t channels) {
        QJsonObject o = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(channels == 2 ? 9 : 11, name, name, 2))->encode();
        o[QStringLiteral("cachedInputChannelCount")] = double(channels);
        return o;
    };
    struct Case {
        std::int64_t channels;
        bool kept;
    };
    // The limit lies between 64, which is kept, and 65, which is dropped. A stored count of 0 is
    // no reason to drop an input.
    const Case cases[] = {{2147483647, false}, {100000000, false}, {100000, false}, {65, false}, {64, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        TearDown();
        SetUp();
        const QJsonObject inputs{{"selectedInputDevices", QJsonArray{encoded("USB", 2), encoded("Odd", c.channels)}}};
        writeFile(defaultPath(), document({{"audioInputStore", text(inputs)}}));
        takeLog();
        ASSERT_TRUE(manager->load());

        // The line has to give both the input's name and the refused count, such as "Odd" with 65,
        // and an input that is kept must not be reported in this way.
        bool named = false;
        for (const auto& [level, line] : takeLog())
            named |= line.contains(QStringLiteral("\"Odd\"")) && line.contains(QString::number(c.channels));
        EXPECT_EQ(named, !c.kept);
        EXPECT_TRUE(names().contains(QStringLiteral("USB"))) << "the other input is kept";
        EXPECT_EQ(names().contains(QStringLiteral("Odd")), c.kept);

        const QString saved = dir->path() + QStringLiteral("/saved.miso");
        ASSERT_TRUE(manager->save(saved));
        // Applies to the kept cases too: even an input with 64 channels has to leave a small file.
        EXPECT_LT(readFile(saved).size(), 20000) << "no table sized from the stored count";
    }
}

// Stored inputs spoiled one at a time, each started once: the document loads,
// the log names what was dropped or refused, the rest is kept and saved.
TEST_F(AudioInputsStoreDocumentTest, SpoiledStoredInputsAreDroppedOneByOneAndTheRestKept)
{
    const QJsonObject usb = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(9, "usb", "USB", 2))->encode();
    const QJsonObject odd = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(11, "odd", "Odd", 2))->encode();
    // Copies the readable Odd input and replaces one field, so each case has a single fault.
    const auto spoilt = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = odd;
        o[QLatin1String(key)] = value;
        return o;
    };
    // A missing name is a different case from a name of the wrong type, which spoilt produces; the
    // log calls both inputs "unnamed".
    QJsonObject unnamed = odd;
    unnamed.remove(QStringLiteral("cachedName"));
    struct Case {
        const char* what;
        QJsonObject inputs;
        QString logged; // a line that says what was dropped or refused
    };
    const QJsonArray both{usb, odd};
    // Entries are counted from 0 in the log. The number as a name comes first in its list, which
    // shows that loading goes on past a dropped entry to the USB input after it. In the last three
    // cases the list of inputs is good and one field beside it is refused, without costing the
    // store its inputs.
    const Case cases[] = {
        {"a count that is not a number", {{"selectedInputDevices", QJsonArray{usb, spoilt("cachedInputChannelCount", "8")}}},
         QStringLiteral("dropped the stored input \"Odd\" (entry 1)")},
        {"a negative count", {{"selectedInputDevices", QJsonArray{usb, spoilt("cachedInputChannelCount", -2)}}},
         QStringLiteral("dropped the stored input \"Odd\" (entry 1)")},
        {"a name that is a number", {{"selectedInputDevices", QJsonArray{spoilt("cachedName", 3), usb}}},
         QStringLiteral("dropped the stored input \"unnamed\" (entry 0)")},
        {"no name", {{"selectedInputDevices", QJsonArray{usb, unnamed}}}, QStringLiteral("\"unnamed\" (entry 1)")},
        {"an unknown role", {{"selectedInputDevices", QJsonArray{usb, spoilt("deviceRole", "virtualUSB")}}},
         QStringLiteral("\"Odd\" (entry 1)")},
        {"visibility of numbers", {{"selectedInputDevices", QJsonArray{usb, spoilt("channelVisibility", QJsonArray{1, 0})}}},
         QStringLiteral("\"Odd\" (entry 1)")},
        {"an entry that is not an object", {{"selectedInputDevices", QJsonArray{usb, "Odd"}}}, QStringLiteral("(entry 1)")},
        {"an input named twice", {{"selectedInputDevices", QJsonArray{usb, usb}}},
         QStringLiteral("dropped the stored input \"USB\": it names the input")},
        {"an unknown mode", {{"selectedInputDevices", QJsonArray{usb}}, {"audioManagementMode", "sometimes"}},
         QStringLiteral("audioInputStore: stored \"audioManagementMode\" cannot be read")},
        {"a sort order that is a number", {{"selectedInputDevices", QJsonArray{usb}}, {"sortOrder", 2}},
         QStringLiteral("audioInputStore: stored \"sortOrder\" cannot be read")},
        {"a manual order that is a list", {{"selectedInputDevices", QJsonArray{usb}}, {"manualDeviceOrderByCategory", both}},
         QStringLiteral("audioInputStore: stored \"manualDeviceOrderByCategory\" cannot be read")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        writeFile(defaultPath(), document({{"audioInputStore", text(c.inputs)}}));
        takeLog();
        ASSERT_TRUE(manager->load()) << "the document loads on";
        bool said = false;
        // Collected so that a failure prints what was logged in place of the expected line.
        QStringList lines;
        for (const auto& [level, line] : takeLog()) {
            said |= line.contains(c.logged);
            lines << line;
        }
        EXPECT_TRUE(said) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(names(), QStringList{"USB"}) << "the readable input is kept";

        const QString saved = dir->path() + QStringLiteral("/saved.miso");
        ASSERT_TRUE(manager->save(saved));
        // Starts at -1 to tell a store missing from the saved file from one saved with an empty
        // list, which would give 0.
        int kept = -1;
        for (const auto& [key, value] : pairsOf(readFile(saved)))
            if (key == QLatin1String("audioInputStore"))
                kept = int(QJsonDocument::fromJson(value.toUtf8()).object().value(QStringLiteral("selectedInputDevices")).toArray().size());
        // A dropped entry is not written back, unlike a store refused as a whole.
        EXPECT_EQ(kept, 1) << "saved with the readable input";
    }
}

// The meeting microphone's stored routes spoiled one entry at a time, each
// loaded once: that entry is dropped and named, every other input keeps its
// routes, and the next save has them.
TEST_F(AudioInputsStoreDocumentTest, SpoiledStoredMicrophoneRoutesDropThatEntryOnly)
{
    const auto encoded = [](int index, const char* name) {
        return AudioInputDevice::fromDevice(MISOLibAudioDevice::input(index, name, name, 2))->encode();
    };
    const QJsonObject usb = encoded(9, "USB"), desk = encoded(7, "Desk");
    const QJsonValue usbID = usb.value(QStringLiteral("cachedAudioDeviceID"));
    const QJsonValue deskID = desk.value(QStringLiteral("cachedAudioDeviceID"));
    const QJsonObject inputs{{"selectedInputDevices", QJsonArray{usb, desk}}};
    // Two rows of two cells, each channel of Desk routed straight across. This is the readable
    // entry that must survive in each case.
    const QJsonObject deskRoute{{"id", deskID}, {"matrix", QJsonArray{QJsonArray{true, false}, QJsonArray{false, true}}}};
    const auto usbEntry = [&](const QJsonValue& matrix) { return QJsonObject{{"id", usbID}, {"matrix", matrix}}; };
    // The loops run to 64 inclusive and so make 65 rows and 65 cells, one over the limit. The
    // cells are all false, so it is the size that is refused and not a route.
    QJsonArray manyRows;
    for (int r = 0; r <= 64; ++r)
        manyRows.append(QJsonArray{false});
    QJsonArray wideRow;
    for (int c = 0; c <= 64; ++c)
        wideRow.append(false);
    struct Case {
        const char* what;
        QJsonValue entry;
        QString logged;
    };
    // Rows stand for the input's channels, which the log counts from 1: the true cell in the third
    // row asks for channel 3 of USB, which has 2. A matrix with a single row is wrapped in
    // QJsonValue because a brace list holding just one QJsonArray can be taken as a copy of it,
    // which would lose the outer list.
    const Case cases[] = {
        {"not an object", "USB", QStringLiteral("not an object")},
        {"an id that cannot be read", QJsonObject{{"id", 3}, {"matrix", QJsonArray{}}}, QString()},
        {"a matrix that is not a list", usbEntry(true), QStringLiteral("is not a list")},
        {"a row that is not a list", usbEntry(QJsonArray{true}), QStringLiteral("a row of")},
        {"a cell that is a number", usbEntry(QJsonArray{QJsonValue(QJsonArray{1, 0})}), QStringLiteral("a cell of")},
        {"more rows than any input has", usbEntry(manyRows), QStringLiteral("no input has more than 64")},
        {"a row wider than any input", usbEntry(QJsonArray{QJsonValue(wideRow)}), QStringLiteral("no input has more than 64")},
        {"a channel beyond the input's", usbEntry(QJsonArray{QJsonArray{false, false}, QJsonArray{false, false},
                                                             QJsonArray{true, false}}),
         QStringLiteral("routes channel 3")},
        {"the other input named twice", deskRoute, QStringLiteral("names the input")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The good route is entry 0 and the spoiled one entry 1, the number the log line has to
        // give. When Desk is named twice, the second entry is the one dropped.
        const QJsonObject routes{{"deviceMatrices", QJsonArray{deskRoute, c.entry}}};
        writeFile(defaultPath(), document({{"audioInputStore", text(inputs)}, {"meetingMicrophoneRoutingStore", text(routes)}}));
        takeLog();
        ASSERT_TRUE(manager->load()) << "the document loads on";
        bool said = false;
        QStringList lines;
        for (const auto& [level, line] : takeLog()) {
            // The opening, the reason and the closing words must all be on the same line, so that
            // the entry, the fault and its consequence are told together.
            said |= level == 2 && line.startsWith(QStringLiteral("Meeting microphone routing: stored entry 1 dropped ("))
                    && line.contains(c.logged) && line.endsWith(QStringLiteral("it is left out of the next save"));
            lines << line;
        }
        EXPECT_TRUE(said) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(routing->hasAnyMeetingMicRoute()) << "the readable entry is kept";

        const QString saved = dir->path() + QStringLiteral("/saved.miso");
        ASSERT_TRUE(manager->save(saved));
        QJsonArray kept;
        for (const auto& [key, value] : pairsOf(readFile(saved)))
            if (key == QLatin1String("meetingMicrophoneRoutingStore"))
                kept = QJsonDocument::fromJson(value.toUtf8()).object().value(QStringLiteral("deviceMatrices")).toArray();
        // Looks for Desk's id among the saved entries; an empty or missing store leaves this
        // false.
        bool deskKept = false;
        for (const QJsonValue& e : kept)
            deskKept |= e.toObject().value(QStringLiteral("id")) == deskID;
        EXPECT_TRUE(deskKept) << "saved with the readable entry";
    }
}
