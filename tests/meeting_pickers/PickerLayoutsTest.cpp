// The pickers' entries as the operator reads them: a compact text per
// entry ("[Machine]" for a header, "(x)" for a disabled entry, "*" on the
// selected one) and, last, a choice in force that no entry offers
// ("missing: x"), one table per picker.

#include "videoin/pickers/SourcePickerLayouts.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;

namespace {

// Flattens a layout to one string per entry, so each table below can compare the order, the
// titles, the disabled state and the selection in a single list comparison.
QStringList shown(const PickerLayout& layout)
{
    QStringList out;
    for (int i = 0; i < int(layout.entries.size()); ++i) {
        const PickerEntry& e = layout.entries[std::size_t(i)];
        QString text = e.isSectionHeader ? QStringLiteral("[%1]").arg(e.title) : e.title;
        // A header always reads "[A]", even when it is disabled, so these texts cannot show a
        // header's enabled state.
        if (!e.isEnabled && !e.isSectionHeader)
            text = QStringLiteral("(%1)").arg(text);
        // The star goes on after the parentheses, which is why a selected disabled entry reads
        // "(Scanning…)*". A selected index of -1 matches no entry and leaves every text unstarred.
        if (i == layout.selected)
            text += QLatin1Char('*');
        out << text;
    }
    // Added after the loop, so a missing choice takes up no entry index and can stand beside a
    // list with nothing starred.
    if (!layout.missing.isEmpty())
        out << QStringLiteral("missing: ") + layout.missing;
    return out;
}

// Every source gets the same address, so the cases differ by full name and by place in the list,
// never by address.
MISOLibNDISourceInfoPtr ndi(const char* fullName)
{
    return std::make_shared<MISOLibNDISourceInfo>(QString::fromUtf8(fullName), QStringLiteral("10.0.0.1:5961"));
}

} // namespace

TEST(PickerLayoutsTest, NDISourcesUnderTheirMachines)
{
    // The source named gone sits in machine B's group but in no case's available list, so it must
    // never show up as an entry.
    const auto a1 = ndi("A (A1)"), b1 = ndi("B (B1)"), b2 = ndi("B (B2)"), gone = ndi("B (Gone)");
    const std::map<QString, std::vector<MISOLibNDISourceInfoPtr>> grouped{{"A", {a1}}, {"B", {b1, gone, b2}}};
    struct Case {
        const char* name;
        std::vector<MISOLibNDISourceInfoPtr> available;
        QStringList machines;
        QString selected;
        QStringList expected;
        std::vector<int> keys; // of the choosable entries, in order
    };
    // Display order comes from the machines and their groups, while a key is the source's index in
    // the available list. With {b2, a1, b1} available, A1 has key 1, B1 key 2 and B2 key 0, and
    // "None" has -1, giving {-1, 1, 2, 0} from top to bottom. "None" is listed beside the scanning
    // entry only when a source is saved.
    const std::vector<Case> cases{
        {"nothing discovered", {}, {}, "", {"(Scanning…)*"}, {}},
        {"nothing saved", {b2, a1, b1}, {"A", "B"}, "", {"None*", "[A]", "A1", "[B]", "B1", "B2"}, {-1, 1, 2, 0}},
        {"a saved source", {b2, a1, b1}, {"A", "B"}, "B (B2)", {"None", "[A]", "A1", "[B]", "B1", "B2*"}, {-1, 1, 2, 0}},
        {"saved but not discovered", {a1}, {"A"}, "B (B2)", {"None", "[A]", "A1", "missing: B (B2)"}, {-1, 0}},
        {"saved, nothing discovered yet", {}, {}, "B (B2)", {"None", "(Scanning…)", "missing: B (B2)"}, {-1}},
        {"a machine without a group", {a1}, {"A", "C"}, "", {"None*", "[A]", "A1", "[C]"}, {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PickerLayout layout = ndiSourceLayout(c.available, c.machines, grouped, c.selected);
        EXPECT_EQ(shown(layout), c.expected);
        // Machine headers and the scanning entry carry no valid key and drop out here; "None"
        // stays in because its -1 is a valid value.
        std::vector<int> keys;
        for (const auto& e : layout.entries)
            if (e.key.isValid())
                keys.push_back(e.key.toInt());
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(PickerLayoutsTest, CardChannelsListUnavailableOnesDisabled)
{
    const std::vector<MISOLibBMDInputSourceInfo> bmd{{"DeckLink 1", 11, 2, true}, {"DeckLink 2", 22, 2, false}};
    // Both AJA channels sit on this one card, so the id alone cannot pick an entry and the channel
    // number has to match too.
    const QVariant card(QStringLiteral("card-A"));
    const std::vector<MISOLibAJAInputSourceInfo> aja{{"Corvid In 1", card, 1, true}, {"Corvid In 2", card, 2, false}};
    struct Case {
        const char* name;
        PickerLayout layout;
        QStringList expected;
    };
    // A saved id that matches no device, such as 33, is named by the last known name if one is
    // passed, otherwise by "Device 33" or "card-B, channel 1". For AJA, channel 0 counts as
    // nothing chosen even with a card saved, so "None" is starred, or just the scanning entry is
    // shown when no card is present.
    const std::vector<Case> cases{
        {"no Blackmagic devices, none saved", sdiSourceLayout({}, 0), {"(Scanning…)*"}},
        {"Blackmagic, none chosen", sdiSourceLayout(bmd, 0), {"None*", "DeckLink 1", "(DeckLink 2)"}},
        {"Blackmagic chosen", sdiSourceLayout(bmd, 11), {"None", "DeckLink 1*", "(DeckLink 2)"}},
        {"Blackmagic saved, unplugged", sdiSourceLayout(bmd, 33), {"None", "DeckLink 1", "(DeckLink 2)", "missing: Device 33"}},
        {"Blackmagic saved, unplugged, its name known", sdiSourceLayout(bmd, 33, "DeckLink 4K"),
         {"None", "DeckLink 1", "(DeckLink 2)", "missing: DeckLink 4K"}},
        {"Blackmagic saved, no device plugged in", sdiSourceLayout({}, 33, "DeckLink 4K"),
         {"None", "(Scanning…)", "missing: DeckLink 4K"}},
        {"no AJA channels", ajaSourceLayout({}, {}, 0), {"(Scanning…)*"}},
        {"AJA, none chosen", ajaSourceLayout(aja, {}, 0), {"None*", "Corvid In 1", "(Corvid In 2)"}},
        {"AJA chosen", ajaSourceLayout(aja, card, 1), {"None", "Corvid In 1*", "(Corvid In 2)"}},
        {"AJA card saved without a channel", ajaSourceLayout(aja, card, 0), {"None*", "Corvid In 1", "(Corvid In 2)"}},
        {"AJA saved, other card", ajaSourceLayout(aja, QVariant(QStringLiteral("card-B")), 1),
         {"None", "Corvid In 1", "(Corvid In 2)", "missing: card-B, channel 1"}},
        {"AJA saved, no card plugged in", ajaSourceLayout({}, card, 2, "Corvid In 2"), {"None", "(Scanning…)", "missing: Corvid In 2"}},
        {"AJA card saved without a channel, no card plugged in", ajaSourceLayout({}, card, 0), {"(Scanning…)*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.layout), c.expected);
    }
}

TEST(PickerLayoutsTest, MeetingDevicesAndTheMicrophoneWhoeverFeedsIt)
{
    const SDKDeviceInfoStruct cam{"c1", "FaceTime", false}, deck{"c2", "Blackmagic Deck", false};
    // The microphone with the empty id stands for a current device that the list does not contain.
    const SDKDeviceInfoStruct mic{"m1", "Desk Mic", false}, noId{"", "Default", false};
    struct Case {
        const char* name;
        PickerLayout layout;
        QStringList expected;
    };
    // Cameras match by id as well as name: "FaceTime" with id c9 is reported missing although a
    // "FaceTime" with id c1 is listed. The placeholder yields neither a star nor a missing line.
    // The unlisted microphone gets a selected, disabled dash entry at the top instead of a missing
    // line.
    const std::vector<Case> cases{
        {"no cameras", devicePickerLayout({}, cam), {"(No devices found)*"}},
        {"camera selected", devicePickerLayout({cam, deck}, deck), {"FaceTime", "Blackmagic Deck*"}},
        {"selected camera not listed", devicePickerLayout({cam}, deck), {"FaceTime", "missing: Blackmagic Deck"}},
        {"same name, other id", devicePickerLayout({cam}, {"c9", "FaceTime", true}), {"FaceTime", "missing: FaceTime"}},
        {"no camera selected (the placeholder)", devicePickerLayout({cam}, SDKDeviceInfoStruct::placeholder()), {"FaceTime"}},
        {"no microphones", managedMicLayout({}, mic), {"(No devices found)*"}},
        {"microphone selected", managedMicLayout({mic}, mic), {"Desk Mic*"}},
        {"microphone not listed", managedMicLayout({mic}, noId), {"(—)*", "Desk Mic"}},
        {"fed by the program", isoManagedMicLayout(), {"(mivo_virtual_mic)*"}},
        {"input sources", inputSourceLayout(InputSourceMode::SDI), {"Webcam", "NDI", "Blackmagic Desktop Video*", "AJA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.layout), c.expected);
    }
    // The text form leaves out whether the whole control is enabled, so that is checked
    // separately.
    EXPECT_FALSE(isoManagedMicLayout().controlEnabled);
}

TEST(PickerLayoutsTest, CaptionWarnings)
{
    const QString blackmagic = QStringLiteral("Recommend using Blackmagic Desktop Video Input Source instead and selecting a device directly");
    const QString ndiText = QStringLiteral("Recommend using NDI Input Source instead and selecting an NDI stream directly");
    const QString managed = QStringLiteral("Recommend using MivoISO Managed Audio mode in Settings instead");
    struct CameraCase {
        InputSourceMode mode;
        const char* camera;
        QString warning;
    };
    // Only the webcam mode warns. "Blackmagic" matches in any letter case and "NDI" only in
    // capitals, and a name holding both gets the Blackmagic text.
    const std::vector<CameraCase> cameras{
        {InputSourceMode::Hardware, "FaceTime HD", {}},
        {InputSourceMode::Hardware, "BLACKMAGIC UltraStudio", blackmagic},
        {InputSourceMode::Hardware, "NDI Virtual Input", ndiText},
        {InputSourceMode::Hardware, "ndi virtual input", {}},
        {InputSourceMode::Hardware, "Blackmagic NDI bridge", blackmagic},
        {InputSourceMode::NDI, "Blackmagic UltraStudio", {}},
        {InputSourceMode::AJA, "NDI Virtual Input", {}},
    };
    // No warning is compared as an empty string, so an absent warning and an empty one pass alike.
    for (const auto& c : cameras)
        EXPECT_EQ(cameraLabelWarning(c.mode, QString::fromUtf8(c.camera)).value_or(QString()), c.warning) << c.camera;

    struct MicCase {
        bool isoManaged;
        const char* mic;
        QString warning;
    };
    // The card makers' names match in any letter case, as "aja io 4k" shows, and managed audio
    // silences the warning for the same kind of name.
    const std::vector<MicCase> mics{
        {false, "Desk Mic", {}},      {false, "aja io 4k", managed},  {false, "DeltaCast In", managed},
        {false, "Blackmagic", managed}, {true, "AJA io 4K", {}},      {false, "", {}},
    };
    for (const auto& c : mics)
        EXPECT_EQ(microphoneLabelWarning(c.isoManaged, {"id", QString::fromUtf8(c.mic), false}).value_or(QString()), c.warning)
            << c.mic;
    // The extra parentheses keep the commas inside the braces from being split into separate macro
    // arguments.
    EXPECT_EQ((SDKDeviceInfoStruct{"a", "Mic", true}), (SDKDeviceInfoStruct{"a", "Mic", false})) << "the flag takes no part";
}
